#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A loopback HTTP server on a plain socket that keeps every request exactly as it crossed the
// wire: header lines in arrival order, the request line's version, the body byte for byte. One
// connection at a time, every answer closes its connection.
class RawHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QByteArray version;
        QList<QByteArray> headerLines; // "Name: value" exactly as sent, in order
        QByteArray body;

        QList<QByteArray> headerNames() const;
        // Values of every line with that name (letter case ignored), in order.
        QList<QByteArray> headerValues(const QByteArray& name) const;
    };
    // The raw answer to send; nullopt keeps the connection open and silent until the client leaves.
    using Responder = std::function<std::optional<QByteArray>(const Request&)>;

    // On a free port, or on `port` (a listener of a test that stopped one and serves there again).
    explicit RawHttpServer(Responder responder, quint16 port = 0);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    QString hostPort() const; // "127.0.0.1:PORT"
    quint16 port() const;
    // Sends each later answer in `pieces` parts with a pause of gapMs between them: a slow but
    // never silent server.
    void setPacing(int pieces, int gapMs);
    // Sends each later answer's header lines at once and then its body one byte every gapMs (0: as
    // paced above): a server that is never silent for long but takes for ever. It stops when the
    // client leaves.
    void setDrip(int gapMs);
    std::vector<Request> requests() const;

    // A complete answer with Content-Length and "Connection: close".
    static QByteArray answer(int status, const QList<QByteArray>& headerLines, const QByteArray& body);

private:
    void serve();
    void handle(int connection);

    Responder m_responder;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    int m_pieces = 1;
    int m_gapMs = 0;
    int m_dripMs = 0;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};
