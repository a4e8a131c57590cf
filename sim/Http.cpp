/*
 * Answers HTTP/1.x requests on a loopback port and can spoil an answer on purpose with faults. The
 * accept thread queues connections; a worker takes one, parses it into an HttpRequest, journals
 * it, fetches the faults for its endpoint, runs the handler and writes the reply. The queue, the
 * open descriptors and the stopping flag are shared by these threads under one mutex. A reply may
 * carry its JSON beside its bytes, so that a fault can alter one member and print the body again.
 * Stopping joins the threads before it closes the sockets they wait on.
 */
#include "Http.h"

#include "Faults.h"
#include "Journal.h"

#include <QStringList>

#include <algorithm>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <set>

namespace tallosim {

// Splits at the first '=' of each part, so later ones stay in the value. "a=1&b&=2&x=y=z" gives
// (a, 1), (b, empty) and (x, y=z); "=2" is dropped because it has no name. Order and duplicates
// are kept, and percent escapes are left as sent. Only names can be trimmed here, values never
// are.
Pairs splitPairs(const QString& text, QChar separator, bool trimNames)
{
    Pairs out;
    for (const QString& part : text.split(separator, Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        QString name = eq < 0 ? part : part.left(eq);
        QString value = eq < 0 ? QString() : part.mid(eq + 1);
        if (trimNames)
            name = name.trimmed();
        if (!name.isEmpty())
            out.emplace_back(name, value);
    }
    return out;
}

// Names match without regard to case, and the first match wins when a header is repeated. A
// missing header and one with an empty value both give an empty string.
QString HttpRequest::header(const QString& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// Unlike header names, cookie names must match in case. The value is trimmed here because
// splitPairs trims names only.
QString HttpRequest::cookie(const QString& name) const
{
    for (const auto& c : cookies) {
        if (c.first == name)
            return c.second.trimmed();
    }
    return {};
}

// A form field hides a query field of the same name. nullopt means the name is in neither place,
// which lets a caller tell it from a field sent empty.
std::optional<QString> HttpRequest::field(const QString& name) const
{
    for (const auto& f : form) {
        if (f.first == name)
            return f.second;
    }
    for (const auto& q : query) {
        if (q.first == name)
            return q.second;
    }
    return std::nullopt;
}

QString HttpRequest::queryValue(const QString& name) const
{
    for (const auto& q : query) {
        if (q.first == name)
            return q.second;
    }
    return {};
}

// "/index.php?c=store&a=enterStore" gives "store.enterStore"; with either value missing or empty
// the path is used. Only the query counts, so form fields named c or a do not change the name
// under which faults are looked up.
QString HttpRequest::endpoint() const
{
    const QString c = queryValue(QStringLiteral("c"));
    const QString a = queryValue(QStringLiteral("a"));
    if (!c.isEmpty() && !a.isEmpty())
        return c + QLatin1Char('.') + a;
    return path;
}

HttpReply HttpReply::ofJson(const Json& value)
{
    HttpReply r;
    // The game's servers label their JSON as HTML; the program does not look at the type.
    r.contentType = "text/html; charset=utf-8";
    r.body = value.dump();
    // Kept beside the printed body so that a WrongType fault can alter a member and print it
    // again.
    r.json = value;
    return r;
}

// For JSON wrapped in other text. Prefix and suffix are stored as well as joined into the body,
// because serve() must rebuild the same wrapping after it has changed the JSON.
HttpReply HttpReply::embedding(const Json& value, QByteArray prefix, QByteArray suffix, QByteArray contentType)
{
    HttpReply r;
    r.contentType = std::move(contentType);
    r.json = value;
    r.jsonPrefix = std::move(prefix);
    r.jsonSuffix = std::move(suffix);
    r.body = r.jsonPrefix + value.dump() + r.jsonSuffix;
    return r;
}

HttpReply HttpReply::ofText(QByteArray body, QByteArray contentType)
{
    HttpReply r;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

// domainPath is glued straight onto the value, so it must bring its own leading "; ". Each call
// adds a separate header line, which lets one reply set several cookies.
void HttpReply::setCookie(const QByteArray& name, const QByteArray& value, const QByteArray& domainPath)
{
    headers.emplace_back("Set-Cookie", name + '=' + value + domainPath);
}

// True when the whole time passed, false when the signal was raised. The predicate is tested
// before waiting, so a signal already raised returns at once, and a spurious wake-up does not end
// the sleep early.
bool StopSignal::sleepFor(int seconds)
{
    std::unique_lock lock(m_mutex);
    return !m_cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_raised; });
}

void StopSignal::raise()
{
    {
        // The flag changes under the mutex so that a sleeper between its test and its wait cannot
        // miss the notification.
        std::lock_guard lock(m_mutex);
        m_raised = true;
    }
    m_cv.notify_all();
}

// Until this is called, a raised signal makes every later sleepFor() return at once.
void StopSignal::reset()
{
    std::lock_guard lock(m_mutex);
    m_raised = false;
}

namespace {

// windowBits picks the wrapping: 15 gives a zlib stream, 15 + 16 a gzip one. An empty result means
// that zlib failed, since even empty input yields a header and a trailer.
QByteArray zlibCompress(const QByteArray& data, int windowBits)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    // deflateBound gives an upper limit for the output, so a single deflate call with Z_FINISH can
    // complete without a loop that grows the buffer. The array is cut to the real length
    // afterwards.
    out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

const char kHtmlErrorPage[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>502 Bad Gateway</title></head>"
    "<body><h1>服务器繁忙</h1><p>请稍后再试。</p></body></html>\n";

// Turns the member at `path` into a value of another JSON type: a number or a boolean becomes text,
// text becomes a number, an object or array becomes text.
// Turns the member into another JSON type; false when the answer has no such member.
bool breakMemberType(Json& root, const QString& path)
{
    Json* m = path.isEmpty() ? nullptr : root.at(path);
    // Without a path the fault aims at the answer's own result code: "errno" if present, else
    // "error".
    if (path.isEmpty()) {
        m = root.find("errno");
        if (!m)
            m = root.find("error");
    }
    if (!m)
        return false;
    switch (m->type()) {
    // The trailing letter keeps the text from reading as a plain number: 250 becomes "250x".
    case Json::Type::Number:
        *m = Json(QString::number(m->toInt()) + QStringLiteral("x"));
        break;
    case Json::Type::String:
        *m = Json(qint64(7));
        break;
    // A boolean becomes the number 1, whatever it was before.
    case Json::Type::Bool:
        *m = Json(qint64(1));
        break;
    case Json::Type::Null:
    case Json::Type::Object:
    case Json::Type::Array:
        *m = Json("broken");
        break;
    }
    return true;
}

} // namespace

QByteArray gzipBytes(const QByteArray& data)
{
    return zlibCompress(data, 15 + 16);
}
// The HTTP coding named "deflate" is the zlib format, header and checksum included, hence 15 and
// not a raw stream.
QByteArray deflateBytes(const QByteArray& data)
{
    return zlibCompress(data, 15);
}
QByteArray badGzipBytes(const QByteArray& data)
{
    // A gzip head, then the deflate data with every byte flipped: no inflater reads the whole of it.
    QByteArray bytes = zlibCompress(data, 15 + 16);
    // The first ten bytes are the fixed gzip header that zlib writes by default. They stay intact
    // so the data is still recognised as gzip and fails only once it is being unpacked; the
    // trailer is flipped too.
    for (qsizetype i = 10; i < bytes.size(); ++i)
        bytes[i] = char(~bytes[i]);
    return bytes;
}

namespace {

constexpr qsizetype MaxHeadBytes = 256 * 1024;
// The limit itself is still accepted: a Content-Length of 8388608 is read, 8388609 is answered
// with 413.
constexpr qsizetype MaxBodyBytes = 8 * 1024 * 1024;
constexpr int ReadTimeoutMs = 10000;

// send() may take only part of the data, so the loop moves on by what was accepted. MSG_NOSIGNAL
// turns a write to a closed peer into an error return; without it SIGPIPE could end the whole
// process.
bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The socket is bound to port 0, so the kernel chooses the number and it has to be asked for
// afterwards. -1 on failure.
int localPortOf(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    return ntohs(addr.sin_port);
}

// Also supplies the body text of a refusal in serve(). An unlisted status still gets a word, so
// the status line keeps its usual three parts.
const char* reasonOf(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// One connection's bytes, read as they come, each wait bounded by the read time-out.
class Connection {
public:
    explicit Connection(int fd) : m_fd(fd) {}

    // Reads until at least `wanted` bytes are buffered; false on close, error or time-out.
    bool fill(qsizetype wanted)
    {
        char chunk[16384];
        while (m_buffer.size() < wanted) {
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, ReadTimeoutMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            // A read may bring more than was wanted. The surplus stays in the buffer for the next
            // take, which is how body bytes that arrive together with the head are not lost.
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_buffer.append(chunk, n);
        }
        return true;
    }

    // The bytes up to (not including) `mark`, which is consumed too; nullopt when the peer closes
    // first or more than `limit` bytes come without it (`tooLong` says which).
    std::optional<QByteArray> takeUntil(const QByteArray& mark, qsizetype limit, bool* tooLong)
    {
        qsizetype searched = 0;
        for (;;) {
            // Steps back by the mark's length so that a mark split over two reads is found without
            // scanning everything again. With 100 bytes searched, the last three being the start
            // of "\r\n\r\n", the next search begins at 96 and finds the mark at 97.
            const qsizetype at = m_buffer.indexOf(mark, std::max<qsizetype>(0, searched - mark.size()));
            if (at >= 0) {
                QByteArray out = m_buffer.left(at);
                m_buffer.remove(0, at + mark.size());
                return out;
            }
            searched = m_buffer.size();
            // Tested after the search, so a mark that is already buffered is accepted even when
            // the buffer holds more than the limit.
            if (searched > limit) {
                *tooLong = true;
                return std::nullopt;
            }
            // Asking for one byte more than is buffered means waiting for whatever comes next.
            if (!fill(m_buffer.size() + 1))
                return std::nullopt;
        }
    }

    // Exactly `size` bytes, or nullopt if the peer stops short. Size 0 gives an empty array
    // without touching the socket.
    std::optional<QByteArray> take(qsizetype size)
    {
        if (!fill(size))
            return std::nullopt;
        QByteArray out = m_buffer.left(size);
        m_buffer.remove(0, size);
        return out;
    }

private:
    int m_fd;
    QByteArray m_buffer;
};

struct ReadRequest {
    QString method, target, version;
    Pairs headers; // in arrival order, empty values kept
    QByteArray body;
    int refusal = 0; // a status to answer with instead of serving, when the request cannot be read
};

// Header lookup for the reader, which needs it before an HttpRequest exists. Same rules as
// HttpRequest::header: the first match wins, and missing looks like empty.
QString headerValue(const Pairs& headers, QLatin1String name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// A chunked body: sizes in hex, each chunk followed by CRLF, ended by a chunk of size 0 and trailers.
std::optional<QByteArray> readChunked(Connection& in, int* refusal)
{
    QByteArray body;
    bool tooLong = false;
    for (;;) {
        std::optional<QByteArray> sizeLine = in.takeUntil("\r\n", 1024, &tooLong);
        if (!sizeLine)
            return std::nullopt;
        bool ok = false;
        // Anything after ';' is a chunk extension and is ignored: "1A;x=y" is a chunk of 26 bytes.
        const qlonglong size = sizeLine->split(';').front().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            *refusal = 400;
            return std::nullopt;
        }
        if (size == 0)
            break;
        if (body.size() + size > MaxBodyBytes) {
            *refusal = 413;
            return std::nullopt;
        }
        // The two extra bytes are the CRLF behind the chunk. They are checked and then left out of
        // the body; a chunk without them is refused with 400, while a peer that went away leaves
        // the refusal at 0.
        std::optional<QByteArray> chunk = in.take(size + 2);
        if (!chunk || !chunk->endsWith("\r\n")) {
            *refusal = chunk ? 400 : 0;
            return std::nullopt;
        }
        body.append(chunk->constData(), size);
    }
    // Trailers are read and dropped, and the body counts as complete only once the empty line has
    // come.
    for (;;) { // trailer lines up to the empty one
        std::optional<QByteArray> line = in.takeUntil("\r\n", MaxHeadBytes, &tooLong);
        if (!line)
            return std::nullopt;
        if (line->isEmpty())
            return body;
    }
}

// The request as it crossed the wire; nullopt when the peer went away before a whole one came.
std::optional<ReadRequest> readRequest(int fd, Connection& in)
{
    ReadRequest r;
    bool tooLong = false;
    std::optional<QByteArray> head = in.takeUntil("\r\n\r\n", MaxHeadBytes, &tooLong);
    // Two failures are told apart here: an oversized head still gets a 431 answer, while a peer
    // that closed or timed out gets none.
    if (!head) {
        if (!tooLong)
            return std::nullopt;
        r.refusal = 431;
        return r;
    }
    const QList<QByteArray> lines = head->split('\n');
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    // Exactly three parts are required, so a target with a bare space in it is refused with 400.
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[2].startsWith("HTTP/")) {
        r.refusal = 400;
        return r;
    }
    r.method = QString::fromLatin1(requestLine[0]);
    r.target = QString::fromUtf8(requestLine[1]);
    r.version = QString::fromLatin1(requestLine[2]);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        r.headers.emplace_back(QString::fromUtf8(line.left(colon)), QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }

    // Such a client holds its body back until it is told to go on, so this must be sent before any
    // body is read; otherwise both sides would wait.
    if (headerValue(r.headers, QLatin1String("Expect")).compare(QLatin1String("100-continue"), Qt::CaseInsensitive) ==
            0 &&
        r.version == QLatin1String("HTTP/1.1")) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        // Minus one leaves out the literal's terminating zero.
        sendAll(fd, kContinue, sizeof kContinue - 1);
    }
    // Looked at before Content-Length, so a chunked request ignores any length it also declares.
    if (headerValue(r.headers, QLatin1String("Transfer-Encoding"))
            .contains(QLatin1String("chunked"), Qt::CaseInsensitive)) {
        std::optional<QByteArray> body = readChunked(in, &r.refusal);
        if (!body) {
            if (!r.refusal)
                return std::nullopt;
            return r;
        }
        r.body = std::move(*body);
        return r;
    }
    const QString length = headerValue(r.headers, QLatin1String("Content-Length"));
    // With neither chunked coding nor a length, the body stays empty and nothing more is read.
    // Waiting for more would stall until the time-out, because the client keeps the connection
    // open for its answer.
    if (!length.isEmpty()) {
        bool ok = false;
        const qlonglong size = length.toLongLong(&ok);
        if (!ok || size < 0) {
            r.refusal = 400;
            return r;
        }
        if (size > MaxBodyBytes) {
            r.refusal = 413;
            return r;
        }
        std::optional<QByteArray> body = in.take(size);
        if (!body)
            return std::nullopt;
        r.body = std::move(*body);
    }
    return r;
}

// `body` must already be in its final, encoded form, since Content-Length is counted from it. For
// HEAD the head still states that length but no body follows.
void writeAnswer(int fd, const QString& method, int status, const QByteArray& contentType,
                 const std::vector<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& encoding,
                 const QByteArray& body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& h : headers)
        head += h.first + ": " + h.second + "\r\n";
    if (!encoding.isEmpty())
        head += "Content-Encoding: " + encoding + "\r\n";
    // Matches the one-request rule: the worker closes the socket after serve() returns.
    head += "Connection: close\r\n\r\n";
    // Small answers go out in one segment with their head.
    if (method != QLatin1String("HEAD") && body.size() <= 64 * 1024) {
        head += body;
        sendAll(fd, head.constData(), size_t(head.size()));
        return;
    }
    if (!sendAll(fd, head.constData(), size_t(head.size())))
        return;
    if (method != QLatin1String("HEAD"))
        sendAll(fd, body.constData(), size_t(body.size()));
}

} // namespace

// The listener's own small HTTP/1.x server: one thread accepts, a fixed set of threads answers, one
// request per connection. Headers reach the services exactly as they crossed the wire (in arrival
// order, empty values kept), which a test must be able to see.
struct Listener::Impl {
    int listenFd = -1;
    // A pipe that interrupts the accept thread's poll: stop() writes to [1], acceptLoop() watches
    // [0].
    int wake[2] = {-1, -1};
    std::thread acceptThread;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable ready;
    // Accepted connections that no worker has taken yet.
    std::deque<int> waiting;
    // Queued connections and those being served. stop() goes through it to reach sockets that
    // workers are blocked on.
    std::set<int> openFds;
    // Guarded by `mutex`, as are `waiting` and `openFds`. Once set, no connection is queued or
    // taken.
    bool stopping = false;

    void acceptLoop()
    {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            // Tested before the listening socket, so a stop wins over a connection that arrived at
            // the same moment.
            if (fds[1].revents)
                break;
            const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            {
                std::lock_guard lock(mutex);
                // Covers a connection accepted just after stop() emptied the queue: no worker
                // would ever take it, so it is closed here.
                if (stopping) {
                    ::close(client);
                    break;
                }
                openFds.insert(client);
                waiting.push_back(client);
            }
            ready.notify_one();
        }
    }

    void workLoop(const std::function<void(int)>& serve)
    {
        for (;;) {
            int fd = -1;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [this] { return stopping || !waiting.empty(); });
                // Stopping comes before the queue: workers leave even if connections wait, and
                // stop() closes those itself.
                if (stopping)
                    return;
                fd = waiting.front();
                waiting.pop_front();
            }
            // Runs without the lock, so the other workers and the accept thread go on while this
            // request is read and answered.
            serve(fd);
            {
                // Forget the descriptor before it is closed. Once closed, its number can be handed
                // out by the next accept, and a late erase would drop that new connection from the
                // set.
                std::lock_guard lock(mutex);
                openFds.erase(fd);
            }
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }
};

// A thread count of zero or less becomes one, since without a worker no connection would ever be
// answered.
Listener::Listener(QString name, Handler handler, Journal& journal, Faults& faults, StopSignal& stop, int threads)
    : m_name(std::move(name)), m_handler(std::move(handler)), m_journal(journal), m_faults(faults), m_stop(stop),
      m_threads(std::max(1, threads))
{}

Listener::~Listener()
{
    stop();
}

// A running listener must be stopped first: replacing Impl destroys its threads, and destroying a
// joinable std::thread ends the process. On failure everything opened so far is released and no
// thread has been started.
bool Listener::start(QString* error)
{
    m_impl = std::make_unique<Impl>();
    Impl* impl = m_impl.get();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The pipe comes last in the chain, so when any step fails only `fd` can be open and needs
    // closing.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::listen(fd, 128) == 0 && ::pipe2(impl->wake, O_CLOEXEC) == 0;
    if (!bound) {
        if (error)
            *error = QStringLiteral("cannot listen for %1 on 127.0.0.1").arg(m_name);
        if (fd >= 0)
            ::close(fd);
        m_impl.reset();
        return false;
    }
    impl->listenFd = fd;
    // Set before the threads start, so the port is known before any request is served.
    m_port = localPortOf(fd);
    // The threads hold a plain pointer to Impl, which is valid because stop() joins them before it
    // frees the object.
    for (int i = 0; i < m_threads; ++i)
        impl->workers.emplace_back([this, impl] { impl->workLoop([this](int client) { serve(client); }); });
    impl->acceptThread = std::thread([impl] { impl->acceptLoop(); });
    return true;
}

void Listener::serve(int fd)
{
    Connection in(fd);
    std::optional<ReadRequest> read = readRequest(fd, in);
    if (!read)
        return;
    // A refused request reaches neither the journal, the faults nor the handler. It is answered as
    // if it were a GET so that the reason goes out as a body.
    if (read->refusal) {
        writeAnswer(fd, QStringLiteral("GET"), read->refusal, "text/plain; charset=utf-8", {}, {},
                    reasonOf(read->refusal));
        return;
    }

    HttpRequest r;
    r.listener = m_name;
    r.method = std::move(read->method);
    r.version = std::move(read->version);
    r.target = std::move(read->target);
    // Only the first '?' separates: "/index.php?c=store" gives the path "/index.php" and one pair,
    // while the target keeps the full text for the journal.
    const qsizetype q = r.target.indexOf(QLatin1Char('?'));
    r.path = q < 0 ? r.target : r.target.left(q);
    if (q >= 0)
        r.query = splitPairs(r.target.mid(q + 1), QLatin1Char('&'), false);
    r.body = std::move(read->body);
    r.headers = std::move(read->headers);
    // Cookies from several Cookie headers are gathered into one list in arrival order.
    for (const auto& h : r.headers) {
        if (h.first.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0) {
            const Pairs c = splitPairs(h.second, QLatin1Char(';'), true);
            r.cookies.insert(r.cookies.end(), c.begin(), c.end());
        }
    }
    // Any POST body is split as a form, whatever its Content-Type says. The raw bytes stay in
    // `body` for handlers that want something else.
    if (!r.body.isEmpty() && r.method == QLatin1String("POST")) {
        QString text = QString::fromUtf8(r.body).trimmed();
        r.form = splitPairs(text, QLatin1Char('&'), false);
    }

    JournalEntry entry;
    entry.listener = m_name;
    entry.method = r.method;
    entry.version = r.version;
    entry.target = r.target;
    entry.endpoint = r.endpoint();
    entry.headers = r.headers;
    entry.body = r.body;
    entry.worldTime = m_now ? m_now() : 0;
    // Added before any silence and before the handler, so the request can be seen in the journal
    // while its answer is still pending. `seq` ties the later complete() to this entry.
    const qint64 seq = m_journal.add(std::move(entry));

    const std::vector<Fault> faults = m_faults.take(m_name, r.endpoint());
    QStringList applied;
    // Silence is applied first, wherever it stands in the list, so the handler runs after the wait
    // and acts on the world as it is then. Several silences add up. A raised stop signal cuts the
    // wait short.
    for (const Fault& f : faults) {
        if (f.kind == FaultKind::Silence) {
            applied << faultKindName(f.kind);
            m_stop.sleepFor(f.seconds);
        }
    }

    HttpReply reply;
    try {
        reply = m_handler(r);
    } catch (const std::exception& e) {
        reply = HttpReply::ofText(QByteArray("internal error: ") + e.what(), "text/plain; charset=utf-8");
        reply.status = 500;
    }
    // The answer before any fault touches it. The journal gets this text, together with the status
    // that is really sent.
    const QByteArray plainAnswer = reply.body;

    QByteArray encoding;
    // Faults act in list order on the same reply. Status500 followed by CutJson sends half of the
    // error page; CutJson followed by WrongType prints the JSON anew and so undoes the cut.
    for (const Fault& f : faults) {
        switch (f.kind) {
        case FaultKind::Silence:
            // Already waited for and noted in the loop above.
            continue;
        case FaultKind::Status500:
            reply.status = 500;
            reply.contentType = "text/html; charset=utf-8";
            reply.body = kHtmlErrorPage;
            break;
        case FaultKind::HtmlPage:
            reply.status = 200;
            reply.contentType = "text/html; charset=utf-8";
            reply.body = kHtmlErrorPage;
            break;
        case FaultKind::CutJson:
            reply.body.truncate(reply.body.size() / 2);
            break;
        case FaultKind::WrongType:
            // This `continue` belongs to the for loop, so a fault that found nothing to break is
            // not listed as applied.
            if (!reply.json || !breakMemberType(*reply.json, f.member))
                continue; // nothing to break: the answer goes out as it is
            reply.body = reply.jsonPrefix + reply.json->dump() + reply.jsonSuffix;
            break;
        case FaultKind::Gzip:
            // Only noted here. Packing waits until the loop is over, so that it covers the changes
            // of all body faults; with several encodings in the list the last one counts.
            encoding = "gzip";
            break;
        case FaultKind::Deflate:
            encoding = "deflate";
            break;
        case FaultKind::BadGzip:
            encoding = "badgzip";
            break;
        }
        applied << faultKindName(f.kind);
    }
    QByteArray wire = reply.body;
    if (encoding == "gzip")
        wire = gzipBytes(reply.body);
    else if (encoding == "deflate")
        wire = deflateBytes(reply.body);
    else if (encoding == "badgzip")
        wire = badGzipBytes(reply.body);

    // Complete in the journal before the caller can have the answer and look.
    m_journal.complete(seq, reply.status, plainAnswer, applied.join(QLatin1Char(',')));
    // The damaged variant is announced as plain gzip, so the client tries to unpack it.
    writeAnswer(fd, r.method, reply.status, reply.contentType, reply.headers, encoding == "badgzip" ? "gzip" : encoding,
                wire);
}

// Does nothing when not running, so an explicit stop followed by the destructor is fine. It must
// not be called from a handler, as a worker cannot join itself. It does not raise the StopSignal:
// if the owner has not done so, the join waits until a running silence is over.
void Listener::stop()
{
    if (!m_impl)
        return;
    {
        // Sockets in use are shut down, not closed: that wakes a worker blocked in poll or send,
        // and the worker still closes its own descriptor. The queued ones have no worker, so they
        // are closed here.
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
        // A connection being read or answered ends at once; one still waiting is closed unanswered.
        for (int fd : m_impl->openFds)
            ::shutdown(fd, SHUT_RDWR);
        for (int fd : m_impl->waiting)
            ::close(fd);
        m_impl->waiting.clear();
    }
    // One byte is enough. Nobody reads it, so the pipe stays readable and the accept thread sees
    // it even if it polls later.
    const char c = 1;
    [[maybe_unused]] const ssize_t w = ::write(m_impl->wake[1], &c, 1);
    m_impl->ready.notify_all();
    if (m_impl->acceptThread.joinable())
        m_impl->acceptThread.join();
    // All threads must be gone before the descriptors are closed and Impl is freed, because both
    // loops use them until they return.
    for (std::thread& worker : m_impl->workers)
        worker.join();
    ::close(m_impl->listenFd);
    ::close(m_impl->wake[0]);
    ::close(m_impl->wake[1]);
    m_impl.reset();
}

} // namespace tallosim
