// The dashboard's metrics as Prometheus itself reads them: Debian's prometheus scrapes /metrics with the
// start link's token as its bearer, and its query API gives back each account's figures and state.
#include "DashboardFixture.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Runs the real Prometheus binary against a dashboard process and compares what its query API
// returns with two status records written beforehand. The order matters: the records exist before
// the dashboard starts, and the dashboard's link and port go into the configuration before
// Prometheus starts. Queries about the figures wait until a scrape has succeeded. freePort gets
// its number by binding to port 0, which makes the system choose one, and the probe socket closes
// on return so that Prometheus can bind the port itself.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

TEST(PrometheusScrape, PrometheusReadsEveryAccountsFiguresAndState)
{
    const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    ASSERT_FALSE(prometheus.isEmpty()) << "prometheus (Debian package) is not installed";
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    StandInProgram program;
    writeStatus(data, QStringLiteral("10001"),
                statusJson(QStringLiteral("10001"), program.pid(), QStringLiteral("sleeping")));
    // Pid 0 and the state "stopped" describe an account with no program, which must come back
    // below under the state label "not-running".
    writeStatus(data, QStringLiteral("10002"), statusJson(QStringLiteral("10002"), 0, QStringLiteral("stopped")));
    DashboardProcess dashboard;
    ASSERT_TRUE(dashboard.start(data));
    const QByteArray token = QUrlQuery(QUrl(dashboard.link())).queryItemValue(QStringLiteral("token")).toLatin1();
    const QString tokenFile = dir.filePath(QStringLiteral("token"));
    ASSERT_TRUE(writeFileBytes(tokenFile, token));
    const QString config = dir.filePath(QStringLiteral("prometheus.yml"));
    // Prometheus refuses a scrape timeout longer than the interval, so both are 1 s. No
    // metrics_path is given because /metrics is its default.
    ASSERT_TRUE(writeFileBytes(config, QStringLiteral("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                                      "scrape_configs:\n  - job_name: tallo\n"
                                                      "    authorization:\n      type: Bearer\n"
                                                      "      credentials_file: %1\n"
                                                      "    static_configs:\n      - targets: ['127.0.0.1:%2']\n")
                                           .arg(tokenFile)
                                           .arg(dashboard.port())
                                           .toUtf8()));
    const quint16 port = freePort();
    QProcess server;
    // Prometheus logs to standard error, while readAll below reads standard output; merging them
    // puts the log into the failure message.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(prometheus, {QStringLiteral("--config.file=") + config,
                              QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("tsdb")),
                              QStringLiteral("--web.listen-address=127.0.0.1:") + QString::number(port)});
    ASSERT_TRUE(server.waitForStarted(TestWaitLimitMs));
    const QString api = QStringLiteral("http://127.0.0.1:%1/api/v1/query?query=").arg(port);

    // Asks Prometheus for one series; the value as text, empty while it has none.
    auto value = [&](const QString& query) {
        // The braces, quotes and equals signs of a selector must be percent-encoded to pass as one
        // query parameter.
        const HttpReply reply = httpGet(api + QString::fromLatin1(QUrl::toPercentEncoding(query)));
        const QJsonArray result = QJsonDocument::fromJson(reply.body).object()[u"data"][u"result"].toArray();
        // A sample is a pair of time and text, such as [1800000000, "101"], so index 1 is the
        // figure. A failed reply or one that is not JSON gives an empty array, and so an empty
        // string.
        return result.size() == 1 ? result[0][u"value"][1].toString() : QString();
    };
    QString up;
    QTimer ask;
    // The timer does the asking and the wait below only looks at the last answer. A refused token
    // would leave up at 0, so 1 also proves that the bearer was accepted.
    QObject::connect(&ask, &QTimer::timeout, [&] { up = value(QStringLiteral("up{job=\"tallo\"}")); });
    ask.start(250);
    const bool scraped = processEventsUntil([&] { return up == QStringLiteral("1"); },
                                            "Prometheus to scrape the dashboard with success (up == 1)", 60000);
    ask.stop();
    // ADD_FAILURE lets the test go on, so the log is printed before the assertion below ends it.
    if (!scraped)
        ADD_FAILURE() << server.readAll().toStdString();
    ASSERT_TRUE(scraped);
    EXPECT_EQ(value(QStringLiteral("tallo_today_coins{account=\"10001\"}")), QStringLiteral("101"));
    EXPECT_EQ(value(QStringLiteral("tallo_today_guests{account=\"10002\"}")), QStringLiteral("7"));
    EXPECT_EQ(value(QStringLiteral("tallo_today_failures{account=\"10001\"}")), QStringLiteral("1"));
    EXPECT_EQ(value(QStringLiteral("tallo_account_running{account=\"10001\"}")), QStringLiteral("1"));
    EXPECT_EQ(value(QStringLiteral("tallo_account_state{account=\"10001\",state=\"sleeping\"}")), QStringLiteral("1"));
    EXPECT_EQ(value(QStringLiteral("tallo_account_state{account=\"10002\",state=\"not-running\"}")),
              QStringLiteral("1"));
    // Only the presence of the series is checked, not its time.
    EXPECT_FALSE(value(QStringLiteral("tallo_last_pass_timestamp_seconds{account=\"10001\"}")).isEmpty());
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(TestWaitLimitMs));
}

} // namespace
