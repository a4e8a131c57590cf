#include "Http.h"

#include "Faults.h"
#include "Journal.h"

#include <QStringList>

#include <algorithm>
#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>

namespace tallosim {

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

QString HttpRequest::header(const QString& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QString HttpRequest::cookie(const QString& name) const
{
    for (const auto& c : cookies) {
        if (c.first == name)
            return c.second.trimmed();
    }
    return {};
}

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

void HttpReply::setCookie(const QByteArray& name, const QByteArray& value, const QByteArray& domainPath)
{
    headers.emplace_back("Set-Cookie", name + '=' + value + domainPath);
}

bool StopSignal::sleepFor(int seconds)
{
    std::unique_lock lock(m_mutex);
    return !m_cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_raised; });
}

void StopSignal::raise()
{
    {
        std::lock_guard lock(m_mutex);
        m_raised = true;
    }
    m_cv.notify_all();
}

void StopSignal::reset()
{
    std::lock_guard lock(m_mutex);
    m_raised = false;
}

namespace {

QByteArray zlibCompress(const QByteArray& data, int windowBits)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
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
    if (path.isEmpty()) {
        m = root.find("errno");
        if (!m)
            m = root.find("error");
    }
    if (!m)
        return false;
    switch (m->type()) {
    case Json::Type::Number:
        *m = Json(QString::number(m->toInt()) + QStringLiteral("x"));
        break;
    case Json::Type::String:
        *m = Json(qint64(7));
        break;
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
QByteArray deflateBytes(const QByteArray& data)
{
    return zlibCompress(data, 15);
}
QByteArray badGzipBytes(const QByteArray& data)
{
    // A gzip head, then the deflate data with every byte flipped: no inflater reads the whole of it.
    QByteArray bytes = zlibCompress(data, 15 + 16);
    for (qsizetype i = 10; i < bytes.size(); ++i)
        bytes[i] = char(~bytes[i]);
    return bytes;
}

// The request head as it crossed the wire: header lines in arrival order, empty values kept.
struct RawHead {
    QString version;
    Pairs headers;
};

namespace {
std::optional<RawHead> parseHead(const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    RawHead h;
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    h.version = QString::fromLatin1(requestLine.value(2));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        h.headers.emplace_back(QString::fromUtf8(line.left(colon)), QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    return h;
}

bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int localPortOf(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    return ntohs(addr.sin_port);
}
} // namespace

// The HTTP server sorts headers by name and drops empty ones, yet a test must see exactly what the
// program sent. So the public port is a thin relay: it notes each connection's request head on its
// way through, then the HTTP server behind it (on a loopback port of its own) does the rest.
struct Listener::Impl {
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> threadDone{false};
    int innerPort = 0;

    int publicFd = -1;
    int wake[2] = {-1, -1};
    std::thread acceptThread;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable idle;
    int activeConnections = 0;
    std::set<int> openFds;
    std::map<int, RawHead> heads; // by the relay's port toward the inner server

    std::optional<RawHead> takeHead(int relayPort)
    {
        std::lock_guard lock(mutex);
        auto it = heads.find(relayPort);
        if (it == heads.end())
            return std::nullopt;
        RawHead h = std::move(it->second);
        heads.erase(it);
        return h;
    }

    void acceptLoop()
    {
        while (!stopping) {
            pollfd fds[2] = {{publicFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents || stopping)
                break;
            const int client = ::accept4(publicFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            {
                std::lock_guard lock(mutex);
                ++activeConnections;
                openFds.insert(client);
            }
            std::thread([this, client] { relay(client); }).detach();
        }
    }

    void relay(int client)
    {
        const int inner = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(innerPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = inner >= 0 && ::connect(inner, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        const int port = ok ? localPortOf(inner) : -1;
        if (inner >= 0) {
            std::lock_guard lock(mutex);
            openFds.insert(inner);
        }
        QByteArray head;
        bool headDone = false;
        bool clientOpen = true;
        char buf[16384];
        while (ok && !stopping) {
            // A closed client side is left out (-1), or its hang-up would wake poll() over and over.
            pollfd fds[2] = {{clientOpen ? client : -1, POLLIN, 0}, {inner, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (clientOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0) {
                    clientOpen = false;
                    ::shutdown(inner, SHUT_WR);
                } else {
                    if (!headDone) {
                        head.append(buf, n);
                        const qsizetype end = head.indexOf("\r\n\r\n");
                        if (end >= 0 || head.size() > 256 * 1024) {
                            headDone = true;
                            if (auto h = parseHead(head.left(end < 0 ? head.size() : end + 2))) {
                                std::lock_guard lock(mutex);
                                heads[port] = std::move(*h);
                            }
                        }
                    }
                    if (!sendAll(inner, buf, static_cast<size_t>(n)))
                        break;
                }
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(inner, buf, sizeof buf, 0);
                if (n <= 0 || !sendAll(client, buf, static_cast<size_t>(n)))
                    break; // the answer is complete: the server closes after each one
            }
        }
        {
            std::lock_guard lock(mutex);
            openFds.erase(client);
            openFds.erase(inner);
            heads.erase(port);
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        if (inner >= 0)
            ::close(inner);
        std::lock_guard lock(mutex);
        if (--activeConnections == 0)
            idle.notify_all();
    }
};

Listener::Listener(QString name, Handler handler, Journal& journal, Faults& faults, StopSignal& stop, int threads)
    : m_name(std::move(name)), m_handler(std::move(handler)), m_journal(journal), m_faults(faults), m_stop(stop),
      m_threads(std::max(1, threads))
{}

Listener::~Listener()
{
    stop();
}

bool Listener::start(QString* error)
{
    m_impl = std::make_unique<Impl>();
    auto& svr = m_impl->server;
    // Every call of the program is a fresh connection; closing after each answer frees the pool thread.
    svr.set_keep_alive_max_count(1);
    svr.set_read_timeout(10, 0);
    svr.set_payload_max_length(8 * 1024 * 1024);
    const size_t threads = size_t(m_threads);
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };

    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        HttpRequest r;
        r.listener = m_name;
        r.method = QString::fromStdString(req.method);
        r.version = QString::fromStdString(req.version);
        r.target = QString::fromUtf8(req.target.data(), static_cast<qsizetype>(req.target.size()));
        const qsizetype q = r.target.indexOf(QLatin1Char('?'));
        r.path = q < 0 ? r.target : r.target.left(q);
        if (q >= 0)
            r.query = splitPairs(r.target.mid(q + 1), QLatin1Char('&'), false);
        r.body = QByteArray(req.body.data(), static_cast<qsizetype>(req.body.size()));
        if (std::optional<RawHead> raw = m_impl->takeHead(req.remote_port)) {
            r.headers = std::move(raw->headers);
        } else {
            for (const auto& h : req.headers)
                r.headers.emplace_back(QString::fromStdString(h.first), QString::fromUtf8(h.second.c_str()));
        }
        for (const auto& h : r.headers) {
            if (h.first.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0) {
                const Pairs c = splitPairs(h.second, QLatin1Char(';'), true);
                r.cookies.insert(r.cookies.end(), c.begin(), c.end());
            }
        }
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
        const qint64 seq = m_journal.add(entry);

        const std::vector<Fault> faults = m_faults.take(m_name, entry.endpoint);
        QStringList applied;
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
        const QByteArray plainAnswer = reply.body;

        QByteArray encoding;
        for (const Fault& f : faults) {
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
                reply.body = reply.jsonPrefix + reply.json->dump() + reply.jsonSuffix;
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
            applied << faultKindName(f.kind);
        }
        QByteArray wire = reply.body;
        if (encoding == "gzip")
            wire = gzipBytes(reply.body);
        else if (encoding == "deflate")
            wire = deflateBytes(reply.body);
        else if (encoding == "badgzip")
            wire = badGzipBytes(reply.body);

        res.status = reply.status;
        for (const auto& h : reply.headers)
            res.headers.emplace(h.first.toStdString(), h.second.toStdString());
        if (!encoding.isEmpty())
            res.set_header("Content-Encoding", encoding == "badgzip" ? std::string("gzip") : encoding.toStdString());
        // A sized content provider is sent exactly as given: the server compresses plain bodies of
        // text types on its own whenever the client accepts gzip, and the program must see what we mean.
        auto data = std::make_shared<std::string>(wire.constData(), static_cast<size_t>(wire.size()));
        if (data->empty()) {
            res.set_header("Content-Type", reply.contentType.toStdString());
            res.set_header("Content-Length", "0");
        } else {
            res.set_content_provider(data->size(), reply.contentType.toStdString(),
                                     [data](size_t offset, size_t length, httplib::DataSink& sink) {
                                         sink.write(data->data() + offset, length);
                                         return true;
                                     });
        }
        m_journal.complete(seq, reply.status, plainAnswer, applied.join(QLatin1Char(',')));
    };
    svr.Get(".*", serve);
    svr.Post(".*", serve);
    svr.Put(".*", serve);
    svr.Delete(".*", serve);

    Impl* impl = m_impl.get();
    impl->innerPort = svr.bind_to_any_port("127.0.0.1");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = impl->innerPort > 0 && fd >= 0 &&
                       ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 128) == 0 &&
                       ::pipe2(impl->wake, O_CLOEXEC) == 0;
    if (!bound) {
        if (error)
            *error = QStringLiteral("cannot listen for %1 on 127.0.0.1").arg(m_name);
        if (fd >= 0)
            ::close(fd);
        m_impl.reset();
        return false;
    }
    impl->publicFd = fd;
    m_port = localPortOf(fd);
    impl->thread = std::thread([impl] {
        impl->server.listen_after_bind();
        impl->threadDone = true;
    });
    impl->acceptThread = std::thread([impl] { impl->acceptLoop(); });
    return true;
}

void Listener::stop()
{
    if (!m_impl)
        return;
    m_impl->stopping = true;
    const char c = 1;
    [[maybe_unused]] const ssize_t w = ::write(m_impl->wake[1], &c, 1);
    if (m_impl->acceptThread.joinable())
        m_impl->acceptThread.join();
    ::close(m_impl->publicFd);
    {
        std::unique_lock lock(m_impl->mutex);
        for (int fd : m_impl->openFds)
            ::shutdown(fd, SHUT_RDWR);
        m_impl->idle.wait(lock, [this] { return m_impl->activeConnections == 0; });
    }
    ::close(m_impl->wake[0]);
    ::close(m_impl->wake[1]);
    // stop() only takes effect once the accept loop runs; the socket already listens, so this wait is short.
    while (!m_impl->server.is_running() && !m_impl->threadDone)
        std::this_thread::yield();
    m_impl->server.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    m_impl.reset();
}

} // namespace tallosim
