#include "RawHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

// Waits until `fd` is readable; false when the server is being stopped.
bool waitReadable(int fd, int wake)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0)
            return false;
        // The stop is looked at first, so a server being stopped takes no further connection or
        // data even when some is ready.
        if (fds[1].revents)
            return false;
        if (fds[0].revents)
            return true;
    }
}

// False when the client went away (it may stop reading on purpose).
bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the test program.
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// A pause between two pieces of an answer; false when the server is being stopped.
bool pause(int wake, int ms)
{
    pollfd fd = {wake, POLLIN, 0};
    // poll gives 0 only when the whole time passed with nothing on the pipe, so a stop cuts the
    // pause short.
    return ::poll(&fd, 1, ms) == 0;
}

} // namespace

QList<QByteArray> RawHttpServer::Request::headerNames() const
{
    QList<QByteArray> names;
    for (const QByteArray& line : headerLines)
        names.append(line.left(line.indexOf(':')));
    return names;
}

QList<QByteArray> RawHttpServer::Request::headerValues(const QByteArray& name) const
{
    QList<QByteArray> values;
    for (const QByteArray& line : headerLines) {
        const qsizetype colon = line.indexOf(':');
        if (colon >= 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            values.append(line.mid(colon + 1).trimmed());
    }
    return values;
}

RawHttpServer::RawHttpServer(Responder responder, quint16 port) : m_responder(std::move(responder))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    // Lets a test bind a port again while connections of an earlier listener on it still linger in
    // TIME_WAIT.
    if (m_listener >= 0)
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the system choose a free port; getsockname below reads back which one it was.
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("loopback test server could not start");
    m_port = ntohs(address.sin_port);
    // Started last, because serve needs the listening socket and the pipe from its first poll on.
    m_thread = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer()
{
    const char stop = 's';
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &stop, 1);
    // The descriptors may be closed only after the thread has ended, since it polls them until
    // then.
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

quint16 RawHttpServer::port() const
{
    return m_port;
}

QString RawHttpServer::hostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

void RawHttpServer::setPacing(int pieces, int gapMs)
{
    std::lock_guard lock(m_mutex);
    // At least one piece, because handle divides by this number.
    m_pieces = std::max(1, pieces);
    m_gapMs = gapMs;
}

void RawHttpServer::setDrip(int gapMs)
{
    std::lock_guard lock(m_mutex);
    m_dripMs = gapMs;
}

std::vector<RawHttpServer::Request> RawHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QByteArray RawHttpServer::answer(int status, const QList<QByteArray>& headerLines, const QByteArray& body)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    for (const QByteArray& line : headerLines)
        bytes += line + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return bytes + body;
}

void RawHttpServer::serve()
{
    while (waitReadable(m_listener, m_wake[0])) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        handle(connection);
        ::close(connection);
    }
}

void RawHttpServer::handle(int connection)
{
    QByteArray received;
    qsizetype headerEnd = -1;
    qsizetype contentLength = 0;
    char buffer[16384];
    for (;;) {
        // Four is the length of the blank line's "\r\n\r\n". With headerEnd at 60 and a
        // Content-Length of 10, the request is complete at 60 + 4 + 10 = 74 bytes.
        if (headerEnd >= 0 && received.size() >= headerEnd + 4 + contentLength)
            break;
        if (!waitReadable(connection, m_wake[0]))
            return;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        // A client that leaves before its request is complete is neither recorded nor answered.
        if (n <= 0)
            return;
        received.append(buffer, n);
        // The search covers all bytes so far, so a blank line split between two reads is still
        // found. Once found, the header lines are not parsed again.
        if (headerEnd < 0 && (headerEnd = received.indexOf("\r\n\r\n")) >= 0) {
            for (const QByteArray& line : received.left(headerEnd).split('\n')) {
                const QByteArray trimmed = line.trimmed();
                if (trimmed.toLower().startsWith("content-length:"))
                    contentLength = trimmed.mid(15).trimmed().toLongLong();
            }
        }
    }
    Request request;
    const QList<QByteArray> lines = received.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    request.version = requestLine.value(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // Only the line end's '\r' goes; trimming would also lose blanks that the client really
        // sent.
        if (line.endsWith('\r'))
            line.chop(1);
        request.headerLines.append(line);
    }
    request.body = received.mid(headerEnd + 4, contentLength);
    {
        // Recorded before the responder runs, so a client that has its answer finds its request in
        // requests(). The lock is released first, which lets a responder call requests() itself.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    const std::optional<QByteArray> reply = m_responder(request);
    if (!reply) {
        // Silent: hold the connection until the client gives up (or the server stops).
        while (waitReadable(connection, m_wake[0])) {
            if (::recv(connection, buffer, sizeof buffer, 0) <= 0)
                return;
        }
        return;
    }
    int pieces = 1;
    int gapMs = 0;
    int dripMs = 0;
    {
        // Copied once per answer: a change made while one is being sent applies from the next.
        std::lock_guard lock(m_mutex);
        pieces = m_pieces;
        gapMs = m_gapMs;
        dripMs = m_dripMs;
    }
    if (dripMs > 0) {
        const qsizetype headerSize = reply->indexOf("\r\n\r\n") + 4;
        if (!sendAll(connection, reply->left(headerSize)))
            return;
        for (qsizetype i = headerSize; i < reply->size(); ++i) {
            if (!pause(m_wake[0], dripMs) || !sendAll(connection, reply->mid(i, 1)))
                return;
        }
    } else {
        // Rounded up so that the pieces cover the whole answer: 10 bytes in 4 pieces give a size
        // of 3 and parts of 3, 3, 3 and 1. With more pieces than bytes the last parts are empty
        // and send nothing.
        const qsizetype size = (reply->size() + pieces - 1) / pieces;
        for (int i = 0; i < pieces; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            sendAll(connection, reply->mid(i * size, size));
        }
    }
    ::shutdown(connection, SHUT_WR);
}
