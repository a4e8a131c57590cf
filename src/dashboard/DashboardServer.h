#pragma once

#include "dashboard/AccountRecords.h"
#include "dashboard/DashboardAccess.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpServer;

// How the dashboard is reached: where it listens and what guards it.
struct DashboardConfig {
    QString dataRoot;
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8765;
    QByteArray passwordHash; // argon2id, libsodium's text form
    QString certFile, keyFile;
    QStringList hostNames; // the names the server is reached by, besides its address

    bool loopback() const { return address.isLoopback(); }
    // Why the server must not start like this; empty when it may.
    QString refusal() const;
};

// The dashboard's web server: every request passes the same checks (size, Host, Origin, session,
// CSRF for a change) in one place before it reaches a page.
class DashboardServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    DashboardServer(DashboardConfig config, std::function<qint64()> now, QObject* parent = nullptr);

    // Listens; returns the port (0 on failure, with `error` set).
    quint16 start(QString* error);
    // The link that signs a browser in (loopback), or the login page's address.
    QString link() const;

    DashboardAccess& access() { return m_access; }
    AccountRecords& reader() { return m_reader; }

    // A request larger than this (line, headers and body together) closes its connection.
    static constexpr qint64 MaxRequestBytes = 64 * 1024;
    static constexpr qint64 MaxBodyBytes = 8 * 1024;
    static constexpr int MaxConnections = 128;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Answer;
    class ConnectionGuard;
    Answer answer(const QHttpServerRequest& request);
    Answer route(const QHttpServerRequest& request, const QByteArray& session);
    Answer accountRoute(const QHttpServerRequest& request, const QByteArray& session, const QString& account,
                        const QString& rest);
    Answer submitCode(const QHttpServerRequest& request, const AccountStatus& s);
    Answer logLines(const QHttpServerRequest& request, const QString& account);
    Answer ledger(const QString& account);
    void guard(QTcpSocket* socket);
    QString scheme() const;

    DashboardConfig m_config;
    std::function<qint64()> m_now;
    DashboardAccess m_access;
    AccountRecords m_reader;
    quint16 m_port = 0;
    int m_connections = 0;
    QHash<const QObject*, ConnectionGuard*> m_guards; // per socket, owned by it
};
