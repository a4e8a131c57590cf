#include "DashboardFixture.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <curl/curl.h>
#include <gtest/gtest.h>

DashboardProcess::~DashboardProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(TestWaitLimitMs)) {
            m_process.kill();
            m_process.waitForFinished(TestWaitLimitMs);
        }
    }
}

bool DashboardProcess::start(const QString& dataRoot, const QStringList& extra)
{
    m_process.setProgram(QStringLiteral(TALLO_DASHBOARD_BINARY));
    m_process.setArguments(
        QStringList{QStringLiteral("--data-dir"), dataRoot, QStringLiteral("--port"), QStringLiteral("0")} + extra);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(TestWaitLimitMs)) {
        ADD_FAILURE() << "tallo-dashboard did not start";
        return false;
    }
    QByteArray out;
    QDeadlineTimer deadline(TestWaitLimitMs);
    while (!out.contains('\n')) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            ADD_FAILURE() << "tallo-dashboard printed no link: " << out.toStdString()
                          << m_process.readAllStandardError().toStdString();
            return false;
        }
        out += m_process.readAllStandardOutput();
    }
    const QRegularExpression linkLine(QStringLiteral("^tallo-dashboard: (\\S+)"));
    const auto match = linkLine.match(QString::fromUtf8(out));
    if (!match.hasMatch()) {
        ADD_FAILURE() << "no link in " << out.toStdString();
        return false;
    }
    m_link = match.captured(1);
    return true;
}

int DashboardProcess::runToEnd(const QString& dataRoot, const QStringList& extra, QString* output)
{
    m_process.setProgram(QStringLiteral(TALLO_DASHBOARD_BINARY));
    m_process.setArguments(
        QStringList{QStringLiteral("--data-dir"), dataRoot, QStringLiteral("--port"), QStringLiteral("0")} + extra);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForFinished(TestWaitLimitMs)) {
        ADD_FAILURE() << "tallo-dashboard did not end";
        return -1;
    }
    *output = QString::fromUtf8(m_process.readAll());
    return m_process.exitCode();
}

QString DashboardProcess::base() const
{
    const QUrl url(m_link);
    return url.scheme() + QStringLiteral("://") + url.host() + u':' + QString::number(url.port());
}

quint16 DashboardProcess::port() const
{
    return static_cast<quint16>(QUrl(m_link).port());
}

StandInProgram::StandInProgram(const QString& name)
{
    const QString copy = m_dir.filePath(name);
    if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), copy))
        ADD_FAILURE() << "cannot copy sleep";
    m_process.start(copy, {QStringLiteral("600")});
    if (!m_process.waitForStarted(TestWaitLimitMs))
        ADD_FAILURE() << "the stand-in did not start";
}

StandInProgram::~StandInProgram()
{
    m_process.kill();
    m_process.waitForFinished(TestWaitLimitMs);
}

QByteArray HttpReply::header(const QByteArray& name) const
{
    for (const QByteArray& line : headers.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

namespace {
size_t collect(char* data, size_t size, size_t count, void* into)
{
    static_cast<QByteArray*>(into)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}
} // namespace

HttpReply http(const HttpRequest& request)
{
    HttpReply reply;
    CURL* curl = curl_easy_init();
    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    if (!request.body.isEmpty() || request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_slist* list = nullptr;
    std::vector<QByteArray> lines;
    for (const auto& [name, value] : request.headers)
        lines.push_back(value.isEmpty() ? QByteArray(name + ';') : QByteArray(name + ": " + value));
    lines.push_back("Expect:");
    for (const QByteArray& line : lines)
        list = curl_slist_append(list, line.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    const QByteArray ca = request.caFile.toLocal8Bit();
    if (!ca.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

QByteArray statusJson(const QString& account, qint64 pid, const QString& state, const QString& extraMembers)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return QStringLiteral(R"({"format":1,"account":"%1","nickname":"昵称%1","program":"tallo-headless","pid":%2,)"
                          R"("state":"%3","stateText":"状态 %3","since":%4,"until":0,"doing":"","why":"",%5)"
                          R"("plan":["sleeping until 15:42:10: next own care"],)"
                          R"("counters":{"visits":1,"lures":2,"collections":3,"services":4,"upgrades":5},)"
                          R"("today":{"day":"2027-01-04","coins":%6,"guests":7,"friends":8,"collections":3,)"
                          R"("failures":1},"lastPass":%4,"written":%4})")
        .arg(account)
        .arg(pid)
        .arg(state)
        .arg(now)
        .arg(extraMembers.isEmpty() ? QString() : extraMembers + u',')
        .arg(account.toLongLong() % 1000 + 100)
        .toUtf8();
}

void writeStatus(const QString& dataRoot, const QString& account, const QByteArray& json)
{
    const QString folder = dataRoot + QStringLiteral("/tallo/") + account;
    QDir().mkpath(folder);
    if (!writeFileBytes(folder + QStringLiteral("/status.json"), json))
        ADD_FAILURE() << "cannot write the record of " << account.toStdString();
}
