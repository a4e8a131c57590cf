#include "Http.h"

#include "Compression.h"
#include "Faults.h"
#include "Journal.h"

#include <QStringList>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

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
    r.body = jsonText(value);
    r.json = value;
    return r;
}

HttpReply HttpReply::embedding(const Json& value, QByteArray prefix, QByteArray suffix, QByteArray contentType)
{
    HttpReply r;
    r.contentType = std::move(contentType);
    r.json = value;
    r.jsonPrefix = std::move(prefix);
    r.jsonSuffix = std::move(suffix);
    r.body = r.jsonPrefix + jsonText(value) + r.jsonSuffix;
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

namespace {

const char kHtmlErrorPage[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>502 Bad Gateway</title></head>"
    "<body><h1>服务器繁忙</h1><p>请稍后再试。</p></body></html>\n";

// The member at a dotted path such as "result.store_info.exp" (array elements by index); null when
// the answer has none.
Json* memberAt(Json& root, const QString& path)
{
    Json* member = &root;
    for (const QString& part : path.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (member->is_object()) {
            const auto it = member->find(part.toStdString());
            member = it == member->end() ? nullptr : &*it;
        } else if (member->is_array()) {
            bool ok = false;
            const int i = part.toInt(&ok);
            member = ok && i >= 0 && size_t(i) < member->size() ? &(*member)[size_t(i)] : nullptr;
        } else {
            member = nullptr;
        }
        if (!member)
            return nullptr;
    }
    return member;
}

// Turns the member at `path` into a value of another JSON type: a number or a boolean becomes text,
// text becomes a number, anything else becomes text. An empty path names "errno", else "error".
// False when the answer has no such member.
bool breakMemberType(Json& root, const QString& path)
{
    Json* m = nullptr;
    if (!path.isEmpty()) {
        m = memberAt(root, path);
    } else {
        m = memberAt(root, QStringLiteral("errno"));
        if (!m)
            m = memberAt(root, QStringLiteral("error"));
    }
    if (!m)
        return false;
    if (m->is_number())
        *m = QString(QString::number(m->get<qint64>()) + QLatin1Char('x'));
    else if (m->is_string())
        *m = 7;
    else if (m->is_boolean())
        *m = 1;
    else
        *m = "broken";
    return true;
}

// libmicrohttpd's memory for one connection, which the request line and headers must fit in. It is
// cleared whole for every connection (and each request is a connection), so it stays small: the
// program's heads are a few hundred bytes.
constexpr size_t MaxHeadBytes = 32 * 1024;
constexpr qsizetype MaxBodyBytes = 8 * 1024 * 1024;
constexpr unsigned IdleSeconds = 10; // a connection that sends nothing for this long is closed

// One request on its way through a listener: made when its request line arrives (the target as sent,
// before MHD decodes it) and freed when MHD is done with the connection.
struct Exchange {
    enum class Stage { Reading, Held, Answering };
    QByteArray target;
    QByteArray body;
    Stage stage = Stage::Reading;
    bool headSeen = false;
    bool tooLarge = false;
    HttpRequest request;
    qint64 seq = 0;
    std::vector<Fault> faults;
    QStringList applied;
};

MHD_Result collectHeader(void* out, MHD_ValueKind, const char* name, size_t nameSize, const char* value,
                         size_t valueSize)
{
    static_cast<Pairs*>(out)->emplace_back(
        QString::fromUtf8(name, qsizetype(nameSize)),
        QString::fromUtf8(value ? value : "", value ? qsizetype(valueSize) : 0).trimmed());
    return MHD_YES;
}

void freeBytes(void* bytes)
{
    delete static_cast<QByteArray*>(bytes);
}

// The body after the end of the bytes: the reader stops and MHD drops the connection.
ssize_t readBytes(void* bytes, uint64_t offset, char* out, size_t max)
{
    const QByteArray& body = *static_cast<QByteArray*>(bytes);
    if (offset >= uint64_t(body.size()))
        return MHD_CONTENT_READER_END_WITH_ERROR;
    const size_t n = std::min<size_t>(max, size_t(uint64_t(body.size()) - offset));
    std::copy_n(body.constData() + offset, n, out);
    return ssize_t(n);
}

// Chunked: the end of the bytes is the end of the body.
ssize_t readChunks(void* bytes, uint64_t offset, char* out, size_t max)
{
    const QByteArray& body = *static_cast<QByteArray*>(bytes);
    if (offset >= uint64_t(body.size()))
        return MHD_CONTENT_READER_END_OF_STREAM;
    return readBytes(bytes, offset, out, max);
}

MHD_Result send(MHD_Connection* connection, int status, const QByteArray& contentType,
                const std::vector<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& encoding,
                QByteArray body, bool chunked = false, qint64 declaredLength = -1)
{
    auto* bytes = new QByteArray(std::move(body));
    MHD_Response* response = nullptr;
    if (chunked)
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, readChunks, bytes, freeBytes);
    else if (declaredLength > bytes->size())
        response = MHD_create_response_from_callback(uint64_t(declaredLength), 16 * 1024, readBytes, bytes, freeBytes);
    else
        response = MHD_create_response_from_buffer_with_free_callback_cls(size_t(bytes->size()), bytes->data(),
                                                                          freeBytes, bytes);
    if (!response) {
        delete bytes;
        return MHD_NO;
    }
    if (!contentType.isEmpty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.constData());
    for (const auto& h : headers)
        MHD_add_response_header(response, h.first.constData(), h.second.constData());
    if (!encoding.isEmpty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, encoding.constData());
    // One request per connection, as the game's servers answered the program.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, unsigned(status), response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result refuse(MHD_Connection* connection, int status, const char* text)
{
    return send(connection, status, "text/plain; charset=utf-8", {}, {}, QByteArray(text));
}

} // namespace

struct Listener::Impl {
    Listener& listener;
    MHD_Daemon* daemon = nullptr;

    // The listening socket is the listener's own: each accepted connection is handed to the daemon,
    // or reset at once when the gate says the network is down. Woken through `wake` to stop.
    int listenFd = -1;
    int wake = -1;
    std::thread acceptor;

    // Requests held back (silent, or on a slow network): each connection is suspended in MHD until its
    // time is up (or the listener stops), so it holds no thread while it waits.
    std::mutex mutex;
    std::condition_variable changed;
    std::multimap<std::chrono::steady_clock::time_point, MHD_Connection*> held;
    std::thread waker;
    // Guarded by `mutex`, as are `waiting` and `openFds`. Once set, no connection is queued or
    // taken.
    bool stopping = false;

    explicit Impl(Listener& l) : listener(l) {}

    static void* begin(void*, const char* uri, MHD_Connection*)
    {
        auto* exchange = new Exchange;
        exchange->target = QByteArray(uri ? uri : "");
        return exchange;
    }

    static void end(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode)
    {
        delete static_cast<Exchange*>(*context);
        *context = nullptr;
    }

    static MHD_Result access(void* self, MHD_Connection* connection, const char*, const char* method,
                             const char* version, const char* upload, size_t* uploadSize, void** context)
    {
        return static_cast<Impl*>(self)->serve(connection, method, version, upload, uploadSize,
                                               static_cast<Exchange*>(*context));
    }

    MHD_Result serve(MHD_Connection* connection, const char* method, const char* version, const char* upload,
                     size_t* uploadSize, Exchange* exchange);
    MHD_Result hold(MHD_Connection* connection, Exchange& exchange, qint64 milliseconds);
    MHD_Result answer(MHD_Connection* connection, Exchange& exchange);
    void wakeLoop();
    void acceptLoop();
    void closeSockets();
};

void Listener::Impl::acceptLoop()
{
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake, POLLIN, 0}};
    int pause = -1; // after running out of descriptors: look again a little later, not at once
    for (;;) {
        const int ready = ::poll(fds, 2, pause);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        pause = -1;
        for (;;) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd =
                ::accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    pause = 50;
                break;
            }
            if (listener.m_refuse && listener.m_refuse()) {
                // Closed with nothing read and no lingering: the peer gets a reset, never an answer.
                const linger reset{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(fd);
                continue;
            }
            // The daemon closes the socket itself when it cannot take it (at its connection limit).
            MHD_add_connection(daemon, fd, reinterpret_cast<sockaddr*>(&address), length);
        }
    }
}

void Listener::Impl::closeSockets()
{
    if (listenFd >= 0)
        ::close(listenFd);
    if (wake >= 0)
        ::close(wake);
    listenFd = wake = -1;
}

MHD_Result Listener::Impl::serve(MHD_Connection* connection, const char* method, const char* version,
                                 const char* upload, size_t* uploadSize, Exchange* exchange)
{
    if (!exchange)
        return MHD_NO;
    switch (exchange->stage) {
    case Exchange::Stage::Held: {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return MHD_NO; // the listener stops: the connection closes unanswered
        }
        exchange->stage = Exchange::Stage::Answering;
        return answer(connection, *exchange);
    }
    case Exchange::Stage::Answering:
        *uploadSize = 0; // an answer is queued already; the rest of the body is not wanted
        return MHD_YES;
    case Exchange::Stage::Reading:
        break;
    }
    if (!exchange->headSeen) {
        exchange->headSeen = true;
        // A body announced larger than any the world takes is refused before it is read.
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length && QByteArray(length).trimmed().toLongLong() > MaxBodyBytes) {
            exchange->stage = Exchange::Stage::Answering;
            return refuse(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Payload Too Large");
        }
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        if (exchange->body.size() + qsizetype(*uploadSize) > MaxBodyBytes)
            exchange->tooLarge = true;
        else
            exchange->body.append(upload, qsizetype(*uploadSize));
        *uploadSize = 0;
        return MHD_YES;
    }
    if (exchange->tooLarge) {
        exchange->stage = Exchange::Stage::Answering;
        return refuse(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Payload Too Large");
    }

    HttpRequest& r = exchange->request;
    r.listener = listener.m_name;
    r.method = QString::fromLatin1(method);
    r.version = QString::fromLatin1(version);
    r.target = QString::fromUtf8(exchange->target);
    const qsizetype q = r.target.indexOf(QLatin1Char('?'));
    r.path = q < 0 ? r.target : r.target.left(q);
    if (q >= 0)
        r.query = splitPairs(r.target.mid(q + 1), QLatin1Char('&'), false);
    r.body = std::move(exchange->body);
    // libmicrohttpd gives the header lines in the order they were received.
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, collectHeader, &r.headers);
    for (const auto& h : r.headers) {
        if (h.first.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0) {
            const Pairs c = splitPairs(h.second, QLatin1Char(';'), true);
            r.cookies.insert(r.cookies.end(), c.begin(), c.end());
        }
    }
    if (!r.body.isEmpty() && r.method == QLatin1String("POST"))
        r.form = splitPairs(QString::fromUtf8(r.body).trimmed(), QLatin1Char('&'), false);

    JournalEntry entry;
    entry.listener = r.listener;
    entry.method = r.method;
    entry.version = r.version;
    entry.target = r.target;
    entry.endpoint = r.endpoint();
    entry.headers = r.headers;
    entry.body = r.body;
    entry.worldTime = listener.m_now ? listener.m_now() : 0;
    exchange->seq = listener.m_journal.add(std::move(entry));

    exchange->faults = listener.m_faults.take(r.listener, r.endpoint());
    qint64 heldMs = 0;
    for (const Fault& f : exchange->faults) {
        if (f.kind == FaultKind::Silence) {
            exchange->applied << faultKindName(f.kind);
            heldMs += qint64(f.seconds) * 1000;
        }
    }
    // The network's latency comes on top of a silence: the answer that finally comes is slow too.
    if (listener.m_latency)
        heldMs += std::max(0, listener.m_latency());
    if (heldMs > 0)
        return hold(connection, *exchange, heldMs);
    exchange->stage = Exchange::Stage::Answering;
    return answer(connection, *exchange);
}

MHD_Result Listener::Impl::hold(MHD_Connection* connection, Exchange& exchange, qint64 milliseconds)
{
    std::lock_guard lock(mutex);
    if (stopping)
        return MHD_NO;
    exchange.stage = Exchange::Stage::Held;
    MHD_suspend_connection(connection);
    held.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds), connection);
    if (!waker.joinable())
        waker = std::thread([this] { wakeLoop(); });
    changed.notify_all();
    return MHD_YES;
}

void Listener::Impl::wakeLoop()
{
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (held.empty()) {
            changed.wait(lock);
            continue;
        }
        // A copy: the entry may be gone (the listener stopping) by the time the wait reads it again.
        const auto until = held.begin()->first;
        changed.wait_until(lock, until);
        const auto now = std::chrono::steady_clock::now();
        while (!stopping && !held.empty() && held.begin()->first <= now) {
            MHD_resume_connection(held.begin()->second);
            held.erase(held.begin());
        }
    }
}

MHD_Result Listener::Impl::answer(MHD_Connection* connection, Exchange& exchange)
{
    const HttpRequest& r = exchange.request;
    HttpReply reply;
    try {
        reply = listener.m_handler(r);
    } catch (const std::exception& e) {
        reply = HttpReply::ofText(QByteArray("internal error: ") + e.what(), "text/plain; charset=utf-8");
        reply.status = 500;
    }
    const QByteArray plainAnswer = reply.body;

    QByteArray encoding;
    for (const Fault& f : exchange.faults) {
        switch (f.kind) {
        case FaultKind::Silence:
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
            if (!reply.json || !breakMemberType(*reply.json, f.member))
                continue; // nothing to break: the answer goes out as it is
            reply.body = reply.jsonPrefix + jsonText(*reply.json) + reply.jsonSuffix;
            break;
        case FaultKind::Gzip:
            encoding = "gzip";
            break;
        case FaultKind::Deflate:
            encoding = "deflate";
            break;
        case FaultKind::BadGzip:
            encoding = "badgzip";
            break;
        }
        exchange.applied << faultKindName(f.kind);
    }
    QByteArray wire = reply.body;
    if (encoding == "gzip")
        wire = gzipBytes(reply.body);
    else if (encoding == "deflate")
        wire = deflateBytes(reply.body);
    else if (encoding == "badgzip")
        wire = badGzipBytes(reply.body);

    // Complete in the journal before the caller can have the answer and look.
    listener.m_journal.complete(exchange.seq, reply.status, plainAnswer, exchange.applied.join(QLatin1Char(',')));
    return send(connection, reply.status, reply.contentType, reply.headers,
                encoding == "badgzip" ? QByteArray("gzip") : encoding, std::move(wire), reply.chunked,
                reply.declaredLength);
}

Listener::Listener(QString name, Handler handler, Journal& journal, Faults& faults, int threads)
    : m_name(std::move(name)), m_handler(std::move(handler)), m_journal(journal), m_faults(faults),
      m_threads(std::max(1, threads))
{}

Listener::~Listener()
{
    stop();
}

bool Listener::start(QString* error)
{
    auto impl = std::make_unique<Impl>(*this);
    const auto fail = [&] {
        if (impl->daemon)
            MHD_stop_daemon(impl->daemon);
        impl->closeSockets();
        if (error)
            *error = QStringLiteral("cannot listen for %1 on 127.0.0.1").arg(m_name);
        return false;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    impl->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    impl->wake = ::eventfd(0, EFD_CLOEXEC);
    if (impl->listenFd < 0 || impl->wake < 0 ||
        ::bind(impl->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl->listenFd, SOMAXCONN) != 0 ||
        ::getsockname(impl->listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail();
    // A pool of m_threads threads, each polling its share of the connections. Not a thread per
    // connection: at its connection limit libmicrohttpd then refuses new connections instead of
    // letting them wait. poll, not epoll: with epoll (0.9.75) a client that half-closes in the middle
    // of a body was at times noticed only at the idle time-out.
    const unsigned flags = MHD_USE_POLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC |
                           MHD_USE_NO_LISTEN_SOCKET | MHD_USE_SUPPRESS_DATE_NO_CLOCK;
    impl->daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::access, impl.get(), MHD_OPTION_URI_LOG_CALLBACK, &Impl::begin, impl.get(),
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::end, impl.get(), MHD_OPTION_THREAD_POOL_SIZE, unsigned(m_threads),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, MaxHeadBytes, MHD_OPTION_CONNECTION_TIMEOUT, IdleSeconds, MHD_OPTION_END);
    if (!impl->daemon)
        return fail();
    m_port = ntohs(address.sin_port);
    Impl* raw = impl.get();
    impl->acceptor = std::thread([raw] { raw->acceptLoop(); });
    m_impl = std::move(impl);
    return true;
}

void Listener::stop()
{
    if (!m_impl)
        return;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(m_impl->wake, &one, sizeof one);
    if (m_impl->acceptor.joinable())
        m_impl->acceptor.join();
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
        for (const auto& [when, connection] : m_impl->held)
            MHD_resume_connection(connection);
        m_impl->held.clear();
    }
    m_impl->changed.notify_all();
    if (m_impl->waker.joinable())
        m_impl->waker.join();
    MHD_stop_daemon(m_impl->daemon);
    m_impl->closeSockets();
    m_impl.reset();
}

} // namespace tallosim
