// tallo-sim as a user runs it: flags, what it prints, the hosts file, a clean stop on SIGTERM.
#include "SimClient.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

const QString kExe = QStringLiteral(TALLO_SIM_EXE);

TEST(TalloSimProgram, HelpNamesTheFlags)
{
    QProcess p;
    p.start(kExe, {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* flag :
         {"--speed", "--friends", "--scenario", "--program", "--hosts", "--hold-clock", "--signin-lifetime"})
        EXPECT_TRUE(out.contains(QLatin1String(flag))) << flag;
}

TEST(TalloSimProgram, RefusesBadNumbers)
{
    for (const QStringList& args : {QStringList{QStringLiteral("--speed"), QStringLiteral("-1")},
                                    QStringList{QStringLiteral("--friends"), QStringLiteral("many")},
                                    QStringList{QStringLiteral("--signin-lifetime"), QStringLiteral("-5")}}) {
        QProcess p;
        p.start(kExe, args);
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
    p.start(kExe, {QStringLiteral("--hosts"), hosts, QStringLiteral("--hold-clock"),
                   QStringLiteral("--signin-lifetime"), QStringLiteral("86400")});
    QByteArray out;
    while (!out.contains("Demo account") && p.waitForReadyRead(30000))
        out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("Demo account")) << out.constData();
    EXPECT_TRUE(out.contains(hosts.toUtf8()));
    EXPECT_TRUE(out.contains("10001"));
    EXPECT_TRUE(out.contains("tallo123"));

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(hosts.toUtf8().constData()));
    const QString login = QString::fromUtf8(doc.document_element().child("QQLoginHost").text().get());
    const SimResponse check = simGet(QStringLiteral("http://%1/check?uin=10001&appid=15000101&r=0.1").arg(login));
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

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardOutput().contains("stopped"));
}

} // namespace
