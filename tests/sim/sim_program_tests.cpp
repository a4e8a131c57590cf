// tallo-sim as a user runs it: flags, what it prints, the hosts file, a clean stop on SIGTERM.
#include "SimClient.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

// Starts the built simulator as a separate process and checks what a user can see of it: exit
// codes, printed text, the hosts file, and its answers over HTTP. The serving tests read standard
// output until a known phrase shows that the program is ready, take the admin address from that
// output and the login host from the hosts file, and then send requests to both. They end the
// program with terminate() and expect it to exit by itself with code 0.
const QString kExe = QStringLiteral(TALLO_SIM_EXE);

TEST(TalloSimProgram, HelpNamesTheFlags)
{
    QProcess p;
    p.start(kExe, {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* flag : {"--speed", "--friends", "--scenario", "--program", "--hosts", "--hold-clock", "--outage",
                             "--outage-after", "--outage-every", "--signin-lifetime", "--latency-ms"})
        EXPECT_TRUE(out.contains(QLatin1String(flag))) << flag;
}

TEST(TalloSimProgram, RefusesBadNumbers)
{
    // Besides texts that are no valid number, the list has values out of range and flags that do
    // not fit together: an outage of 3600 repeating every 60 would overlap itself, and
    // --outage-after is given without an outage.
    const QStringList badArgs[] = {
        {QStringLiteral("--speed"), QStringLiteral("-1")},
        {QStringLiteral("--friends"), QStringLiteral("many")},
        {QStringLiteral("--outage"), QStringLiteral("0")},
        {QStringLiteral("--outage"), QStringLiteral("3600"), QStringLiteral("--outage-every"), QStringLiteral("60")},
        {QStringLiteral("--outage-after"), QStringLiteral("60")},
        {QStringLiteral("--signin-lifetime"), QStringLiteral("-5")},
        {QStringLiteral("--latency-ms"), QStringLiteral("-1")},
        {QStringLiteral("--latency-ms"), QStringLiteral("60001")},
        {QStringLiteral("--latency-ms"), QStringLiteral("0.5")},
    };
    for (const QStringList& args : badArgs) {
        QProcess p;
        p.start(kExe, args);
        // A program that accepted the bad arguments would start serving and not exit, so it is
        // this wait that would fail, after 30 seconds.
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(u' ').toStdString();
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
    }
}

TEST(TalloSimProgram, ServesUntilTerminated)
{
    QTemporaryDir dir;
    const QString hosts = dir.filePath(QStringLiteral("hosts.xml"));
    QProcess p;
    p.start(kExe,
            {QStringLiteral("--hosts"), hosts, QStringLiteral("--hold-clock"), QStringLiteral("--signin-lifetime"),
             QStringLiteral("86400"), QStringLiteral("--latency-ms"), QStringLiteral("250")});
    QByteArray out;
    // Output arrives in pieces of any size, so it is gathered until the phrase appears.
    // waitForReadyRead returns false on a timeout or when the program ends, and the check below
    // then prints what did arrive.
    while (!out.contains("Demo account") && p.waitForReadyRead(30000))
        out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("Demo account")) << out.constData();
    EXPECT_TRUE(out.contains(hosts.toUtf8()));
    EXPECT_TRUE(out.contains("10001"));
    EXPECT_TRUE(out.contains("tallo123"));

    pugi::xml_document doc;
    // The file is read as soon as the phrase has been seen, so the program has to write it before
    // printing that part.
    ASSERT_TRUE(doc.load_file(hosts.toUtf8().constData()));
    const QString login = QString::fromUtf8(doc.document_element().child("QQLoginHost").text().get());
    const auto t0 = std::chrono::steady_clock::now();
    const SimResponse check = simGet(QStringLiteral("http://%1/check?uin=10001&appid=15000101&r=0.1").arg(login));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250)) << "held for the latency";
    EXPECT_TRUE(check.body.startsWith("ptui_checkVC('0'")) << check.body.constData();

    // The sign-in lifetime given on the command line, and changed through the admin endpoint.
    const qsizetype at = out.indexOf("Admin:        http://");
    ASSERT_GE(at, 0) << out.constData();
    const QString admin = QString::fromUtf8(out.mid(at + 14, out.indexOf('/', at + 21) - at - 14));
    EXPECT_EQ(simGet(admin + QStringLiteral("/signin")).json().value(QLatin1String("lifetime")).toInt(), 86400);
    EXPECT_EQ(simPost(admin + QStringLiteral("/signin"), "lifetime=600", QString())
                  .json()
                  .value(QLatin1String("lifetime"))
                  .toInt(),
              600);
    // The latency given on the command line, and changed (within its range) through the admin endpoint.
    EXPECT_EQ(simGet(admin + QStringLiteral("/latency")).json().value(QLatin1String("ms")).toInt(), 250);
    // One above the highest latency allowed. The admin endpoint refuses the same value that the
    // command line does.
    EXPECT_EQ(simPost(admin + QStringLiteral("/latency"), "ms=60001", QString()).status, 400);
    EXPECT_EQ(simPost(admin + QStringLiteral("/latency"), "ms=0", QString()).json().value(QLatin1String("ms")).toInt(),
              0);

    // Sends SIGTERM. A program that did not handle it would be killed by the signal and show up as
    // CrashExit, so NormalExit proves that it shut itself down.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // Earlier output was already taken out of the buffer, so this reads what was printed after the
    // last read.
    EXPECT_TRUE(p.readAllStandardOutput().contains("stopped"));
}

TEST(TalloSimProgram, OutageOptionTakesTheNetworkDownFromTheStart)
{
    QTemporaryDir dir;
    const QString hosts = dir.filePath(QStringLiteral("hosts.xml"));
    QProcess p;
    // The held clock keeps the outage from running out during the test: it lasts until the clock
    // is stepped below.
    p.start(kExe, {QStringLiteral("--hosts"), hosts, QStringLiteral("--hold-clock"), QStringLiteral("--outage"),
                   QStringLiteral("3600"), QStringLiteral("--outage-every"), QStringLiteral("86400")});
    QByteArray out;
    while (!out.contains("Run the program") && p.waitForReadyRead(30000))
        out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("Run the program")) << out.constData();
    // Searches from the "Admin:" label on, so an address printed earlier is not taken by mistake.
    const qsizetype at = out.indexOf("http://", out.indexOf("Admin:"));
    ASSERT_GE(at, 0) << out.constData();
    const QString admin = QString::fromUtf8(out.mid(at, out.indexOf('/', at + 7) - at));

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(hosts.toUtf8().constData()));
    const QString login = QString::fromUtf8(doc.document_element().child("QQLoginHost").text().get());
    const SimResponse check = simGet(QStringLiteral("http://%1/check?uin=10001&appid=15000101&r=0.1").arg(login));
    // Status 0 with a curl error means that no HTTP answer came at all, which is how a dead
    // network differs from a server reporting an error.
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.curlCode, 0);

    const QJsonObject outage = simGet(admin + QStringLiteral("/outage")).json();
    EXPECT_TRUE(outage.value(QLatin1String("down")).toBool()) << admin.toStdString();
    // Counts the one login request refused above. The admin listener still answers during the
    // outage, and requests to it are not counted.
    EXPECT_EQ(outage.value(QLatin1String("connections")).toInteger(), 1);
    // Under way, and the next day's to come.
    EXPECT_EQ(outage.value(QLatin1String("spans")).toArray().size(), 2);
    // The outage covers 3600 seconds from the start, so a step of exactly that length reaches its
    // end and the login host must answer again. The next one is due only at 86400.
    simPost(admin + QStringLiteral("/clock"), "advance=3600", QString());
    EXPECT_EQ(simGet(QStringLiteral("http://%1/check?uin=10001&appid=15000101&r=0.1").arg(login)).status, 200);

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
}

} // namespace
