#include "UpdateTestServer.h"

#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

struct UpdateTestServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::map<std::string, TestReply> replies;
    std::unique_ptr<TestReply> fallback;
    std::vector<Seen> seen;
};

UpdateTestServer::UpdateTestServer() : d(std::make_unique<Impl>())
{
    d->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        TestReply reply;
        {
            std::lock_guard lock(d->mutex);
            Seen s{req.method, req.path, {}};
            for (const auto& [name, value] : req.headers) {
                std::string lower = name;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return char(std::tolower(c)); });
                s.headers[lower] = value;
            }
            d->seen.push_back(std::move(s));
            const auto it = d->replies.find(req.path);
            if (it != d->replies.end())
                reply = it->second;
            else if (d->fallback)
                reply = *d->fallback;
            else
                reply.status = 404;
        }
        res.status = reply.status;
        if (!reply.encoding.empty())
            res.set_header("Content-Encoding", reply.encoding);
        auto body = std::make_shared<std::string>(reply.body.toStdString());
        if (reply.chunked) {
            res.set_chunked_content_provider(reply.contentType, [body](size_t offset, httplib::DataSink& sink) {
                if (offset < body->size())
                    sink.write(body->data() + offset, std::min<size_t>(body->size() - offset, 4096));
                else
                    sink.done();
                return true;
            });
            return;
        }
        const size_t length = reply.declaredLength >= 0 ? size_t(reply.declaredLength) : body->size();
        if (length == 0) {
            res.set_header("Content-Length", "0");
            return;
        }
        // Sized providers go out exactly as given (the server compresses nothing of its own).
        res.set_content_provider(length, reply.contentType,
                                 [body](size_t offset, size_t want, httplib::DataSink& sink) {
                                     if (offset >= body->size())
                                         return false; // promised more than there is: drop the connection
                                     sink.write(body->data() + offset, std::min(want, body->size() - offset));
                                     return true;
                                 });
    });
    d->port = d->server.bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // stop() is lost on a server whose loop has not begun yet; the loop begins at once.
    while (!d->server.is_running())
        std::this_thread::yield();
}

UpdateTestServer::~UpdateTestServer()
{
    d->server.stop();
    d->thread.join();
}

QString UpdateTestServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(d->port);
}

void UpdateTestServer::set(const std::string& path, TestReply reply)
{
    std::lock_guard lock(d->mutex);
    d->replies[path] = std::move(reply);
}

void UpdateTestServer::setFallback(TestReply reply)
{
    std::lock_guard lock(d->mutex);
    d->fallback = std::make_unique<TestReply>(std::move(reply));
}

std::vector<UpdateTestServer::Seen> UpdateTestServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->seen;
}

QString UpdateTestServer::unreachableHost()
{
    // A port that was just free: bound without listening and let go again.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

namespace {

QByteArray compress(const QByteArray& plain, int windowBits)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(plain.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

} // namespace

QByteArray GzipBytes(const QByteArray& plain)
{
    return compress(plain, 15 + 16);
}

QByteArray ZlibBytes(const QByteArray& plain)
{
    return compress(plain, 15);
}

QByteArray GzipGenerated(qint64 size, const PieceFill& fill)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    QByteArray piece;
    char buffer[64 * 1024];
    int rc = Z_OK;
    for (qint64 offset = 0; rc != Z_STREAM_END;) {
        const qint64 n = std::min<qint64>(size - offset, 1 << 20);
        piece.resize(qsizetype(n));
        if (n > 0)
            fill(offset, piece);
        offset += n;
        z.next_in = reinterpret_cast<Bytef*>(piece.data());
        z.avail_in = uInt(n);
        const int flush = offset == size ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            rc = deflate(&z, flush);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc == Z_OK));
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            deflateEnd(&z);
            return {};
        }
    }
    deflateEnd(&z);
    return out;
}
