/*
 * Answers HTTP requests on loopback with replies that a test sets by path, and reports afterwards
 * what was asked. Each request goes from the listener to a lookup of its exact path, then to the
 * fallback, and ends as a 404 when there is neither. The replies are shared between the test's
 * thread and the listener, so a mutex guards them; the record of requests is the journal given to
 * the listener. The server listens from construction until destruction.
 */
#include "UpdateTestServer.h"

#include "Faults.h"
#include "Http.h"
#include "Journal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

struct UpdateTestServer::Impl {
    // Declared before the listener, and so destroyed after it, because both are handed to it.
    tallosim::Journal journal;
    tallosim::Faults faults;
    std::unique_ptr<tallosim::Listener> listener;
    mutable std::mutex mutex;
    std::map<std::string, TestReply> replies;
    std::unique_ptr<TestReply> fallback;

    tallosim::HttpReply answer(const tallosim::HttpRequest& request)
    {
        // The reply is copied under the lock and turned into an answer outside it, so a set()
        // meanwhile affects later requests and not this one.
        TestReply reply;
        {
            std::lock_guard lock(mutex);
            const auto it = replies.find(request.path.toStdString());
            if (it != replies.end())
                reply = it->second;
            else if (fallback)
                reply = *fallback;
            else
                reply.status = 404;
        }
        tallosim::HttpReply out = tallosim::HttpReply::ofText(reply.body, QByteArray::fromStdString(reply.contentType));
        out.status = reply.status;
        if (!reply.encoding.empty())
            out.headers.emplace_back("Content-Encoding", QByteArray::fromStdString(reply.encoding));
        out.chunked = reply.chunked;
        out.declaredLength = reply.declaredLength;
        return out;
    }
};

UpdateTestServer::UpdateTestServer() : d(std::make_unique<Impl>())
{
    d->listener = std::make_unique<tallosim::Listener>(
        QStringLiteral("UpdateHost"), [this](const tallosim::HttpRequest& r) { return d->answer(r); }, d->journal,
        d->faults, 4);
    QString error;
    if (!d->listener->start(&error))
        qFatal("%s", qPrintable(error));
}

UpdateTestServer::~UpdateTestServer()
{
    // Stopped while the replies still exist, since the listener's handler reads them through d.
    d->listener->stop();
}

QString UpdateTestServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(d->listener->port());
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
    std::vector<Seen> seen;
    for (const tallosim::JournalEntry& e : d->journal.entries()) {
        // The query is cut off, so a target of "/a?b=1" is reported as "/a". When a header name
        // comes twice, in whatever letter case, the later value replaces the earlier.
        Seen s{e.method.toStdString(), e.target.section(QLatin1Char('?'), 0, 0).toStdString(), {}};
        for (const auto& [name, value] : e.headers)
            s.headers[name.toLower().toStdString()] = value.toStdString();
        seen.push_back(std::move(s));
    }
    return seen;
}

QString UpdateTestServer::unreachableHost()
{
    // A port that was just free: bound without listening and let go again.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reads back. If a step
    // fails, the port in the result stays 0.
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
