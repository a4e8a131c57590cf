#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>
#include <vector>

// tallo-dashboard started as the user starts it, on a fresh data folder, its link read from its output.
class DashboardProcess {
public:
    ~DashboardProcess();
    // False (with a test failure) when it did not print its link in time.
    bool start(const QString& dataRoot, const QStringList& extra = {});
    // Runs it to its end: for the starts it must refuse.
    int runToEnd(const QString& dataRoot, const QStringList& extra, QString* output);
    const QString& link() const { return m_link; }
    QString base() const; // scheme://host:port
    quint16 port() const;
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_link;
};

// A process whose executable is named like one of ours (a copy of sleep), for records that must read
// as running.
class StandInProgram {
public:
    explicit StandInProgram(const QString& name = QStringLiteral("tallo-headless"));
    ~StandInProgram();
    qint64 pid() const { return m_process.processId(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

struct HttpReply {
    long status = 0; // 0: no answer (the connection was closed)
    QByteArray headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
};

struct HttpRequest {
    QByteArray method = "GET";
    QString url;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString caFile; // HTTPS: the certificate to trust
};

HttpReply http(const HttpRequest& request);
inline HttpReply httpGet(const QString& url, std::vector<std::pair<QByteArray, QByteArray>> headers = {})
{
    return http(HttpRequest{"GET", url, std::move(headers), {}, {}});
}

// A record as the running programs write it, with the given members replacing the defaults.
QByteArray statusJson(const QString& account, qint64 pid, const QString& state, const QString& extraMembers = {});
void writeStatus(const QString& dataRoot, const QString& account, const QByteArray& json);
