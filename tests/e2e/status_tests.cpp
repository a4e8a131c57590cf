// `tallo-headless status` (and `tallo status`) over a data folder that two real programs play from, against
// the bundled world: one asleep between passes, one that has ended; then the sleeping one killed, which
// must read as not running. The status records are all these readers go by.
#include "TestSupport.h"

#include "settings/SettingsFiles.h"
#include "state/StatusRecord.h"

#include "GameWorld.h"
#include "TestWorld.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const char* const Scenario = R"({"seed": 3, "arrivals": false,
  "accounts": [ {"uin": "10001", "password": "secret1", "uid": 1}, {"uin": "10003", "password": "secret3", "uid": 3} ],
  "users": [ {"uid": 1, "nickname": "<script>alert(1)</script>\u001b[2J楼主", "networks": ["qzone"], "hire": 0,
              "milk": 0, "cards": 0,
              "floors": [ {"id": 11, "kind": 1, "name": "一楼", "chairs": [ {"id": 101, "x": 2}, {"id": 201, "x": 1} ]} ]},
             {"uid": 3, "nickname": "三号", "networks": ["qzone"], "hire": 0, "milk": 0, "cards": 0,
              "floors": [ {"id": 31, "kind": 1, "name": "一楼", "chairs": [ {"id": 301, "x": 2}, {"id": 302, "x": 1} ]} ]} ]
})";

// Holds one world and up to two real programs that share a data folder and a hosts file. The tests
// start the programs with play(), wait for them to reach the wanted state, and then look at them
// only through status().
class StatusCommandRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        tallosim::WorldOptions options;
        options.programFile = QStringLiteral(TALLO_HEADLESS_BINARY);
        // This has to come before play(): the programs are given hostsFile on their command line
        // and find the world through it.
        world = startTestWorld(options, hostsFile);
        ASSERT_TRUE(world);
        QString error;
        ASSERT_TRUE(world->loadScenarioText(Scenario, &error)) << error.toStdString();
        for (const char* qq : {"10001", "10003"})
            ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QString::fromLatin1(qq), quickTimings()));
    }
    // A failed ASSERT leaves the test body early, and the sleeper has no pass limit that would end
    // it. Both programs are therefore ended here, while the world they talk to still exists, since
    // members are destroyed only after TearDown.
    void TearDown() override
    {
        for (QProcess* p : {&sleeper, &oncer}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    // Starts the program and returns without waiting; the caller waits for what it needs. The
    // password goes through the environment, not the arguments. An inherited TALLO_DATA_DIR is
    // taken out so that --data-dir alone names the folder.
    void play(QProcess& p, const QString& qq, const QString& password, const QStringList& more)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TALLO_PASSWORD"), password);
        environment.remove(QStringLiteral("TALLO_DATA_DIR"));
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral(TALLO_HEADLESS_BINARY),
                QStringList{QStringLiteral("--qq"), qq, QStringLiteral("--hosts"), hostsFile,
                            QStringLiteral("--data-dir"), dataRoot.path()} +
                    more);
    }

    // The status command's standard output; a test failure when it does not end well.
    static QByteArray status(const QString& program, const QStringList& arguments)
    {
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without the display variables the window's program has to answer as it would on a
        // machine with no screen. Here too the data folder can come only from the arguments.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TALLO_DATA_DIR"})
            environment.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(environment);
        p.start(program, arguments);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a
        // failure the caller still gets whatever was printed.
        EXPECT_TRUE(p.waitForFinished(30000)) << "the status command did not end";
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }
    QJsonObject accountIn(const QByteArray& json, const QString& qq)
    {
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
            if (v.toObject().value(QStringLiteral("account")).toString() == qq)
                return v.toObject();
        }
        // The failure has to be raised here: in the empty object returned next, "running" and
        // "needsUser" read as false, which some callers expect. Text that is not a JSON array ends
        // here as well, since it parses to an empty one.
        ADD_FAILURE() << qq.toStdString() << " is not listed: " << json.toStdString();
        return {};
    }
    QString lineOf(const QString& text, const QString& qq)
    {
        for (const QString& line : text.split(u'\n')) {
            // The space after the number keeps 10001 from matching a longer number that begins
            // with the same digits.
            if (line.startsWith(qq + u' '))
                return line;
        }
        ADD_FAILURE() << qq.toStdString() << " has no line: " << text.toStdString();
        return {};
    }

    ScopedDataRoot dataRoot;
    // Built from dataRoot, so it must stay declared after it.
    const QString hostsFile = dataRoot.file(QStringLiteral("hosts.xml"));
    std::unique_ptr<tallosim::GameWorld> world;
    QProcess sleeper;
    QProcess oncer;
};

TEST_F(StatusCommandRun, RunningEndedAndKilledProgramsEachReadAsTheyAre)
{
    play(sleeper, QStringLiteral("10001"), QStringLiteral("secret1"), {});
    play(oncer, QStringLiteral("10003"), QStringLiteral("secret3"), {QStringLiteral("--passes"), QStringLiteral("1")});
    // The first program has finished its pass and sleeps: it prints the plan as it goes to sleep.
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    // The output is gathered across reads because the awaited words may arrive in pieces. The loop
    // also ends when the program exits or the time runs out, and the ASSERT after it tells these
    // apart from success.
    while (!out.contains("sleeping until") && sleeper.state() != QProcess::NotRunning &&
           waited.elapsed() < TestWaitLimitMs) {
        sleeper.waitForReadyRead(200);
        out += sleeper.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("sleeping until")) << out.toStdString() << sleeper.readAllStandardError().toStdString();
    ASSERT_TRUE(oncer.waitForFinished(TestWaitLimitMs)) << "the one-pass program did not end";
    ASSERT_EQ(oncer.exitCode(), 0) << oncer.readAllStandardError().toStdString();

    const QStringList json{QStringLiteral("status"), QStringLiteral("--json"), QStringLiteral("--data-dir"),
                           dataRoot.path()};
    QByteArray listed = status(QStringLiteral(TALLO_HEADLESS_BINARY), json);
    const QJsonObject asleep = accountIn(listed, QStringLiteral("10001"));
    EXPECT_TRUE(asleep.value(QStringLiteral("running")).toBool());
    EXPECT_FALSE(asleep.value(QStringLiteral("needsUser")).toBool());
    const QJsonObject record = asleep.value(QStringLiteral("record")).toObject();
    EXPECT_EQ(record.value(QStringLiteral("state")).toString(), QStringLiteral("sleeping"));
    EXPECT_EQ(record.value(QStringLiteral("program")).toString(), QStringLiteral("tallo-headless"));
    EXPECT_EQ(record.value(QStringLiteral("pid")).toInteger(), sleeper.processId());
    // JSON gives the nickname back unchanged, escape character included; shortening belongs to the
    // text listing alone. In the C++ literal, \x1b stops at the bracket because that is no hex
    // digit.
    EXPECT_EQ(record.value(QStringLiteral("nickname")).toString(),
              QStringLiteral("<script>alert(1)</script>\x1b[2J楼主"));
    // Seconds on the machine's own clock, compared after status() has returned, so the sleep must
    // outlast that command.
    EXPECT_GT(record.value(QStringLiteral("until")).toInteger(), QDateTime::currentSecsSinceEpoch());
    EXPECT_FALSE(record.value(QStringLiteral("plan")).toArray().isEmpty());
    const QJsonObject ended = accountIn(listed, QStringLiteral("10003"));
    // Not running is no trouble by itself: this record says "ended", so nobody is needed. The
    // killed program below is not running either, but its record says "sleeping", and that one
    // does need the user.
    EXPECT_FALSE(ended.value(QStringLiteral("running")).toBool());
    EXPECT_FALSE(ended.value(QStringLiteral("needsUser")).toBool());
    EXPECT_EQ(ended.value(QStringLiteral("record")).toObject().value(QStringLiteral("state")).toString(),
              QStringLiteral("ended"));

    // For a person: one line each, the game's text unable to drive the terminal. The window's program says
    // the same without a display.
    const QStringList text{QStringLiteral("status"), QStringLiteral("--data-dir"), dataRoot.path()};
    const QString lines = QString::fromUtf8(status(QStringLiteral(TALLO_HEADLESS_BINARY), text));
    EXPECT_TRUE(lineOf(lines, QStringLiteral("10001")).contains(QStringLiteral("休息中"))) << lines.toStdString();
    // The name is cut after 16 characters, so the closing tag and the escape behind it do not
    // appear.
    EXPECT_TRUE(lineOf(lines, QStringLiteral("10001")).contains(QStringLiteral("<script>alert(1)…")))
        << lines.toStdString();
    EXPECT_TRUE(lineOf(lines, QStringLiteral("10003")).contains(QStringLiteral("已结束"))) << lines.toStdString();
    EXPECT_FALSE(lines.contains(QChar(0x1b)));
#ifdef TALLO_DESKTOP_BINARY
    // Compares the second and third lines of both outputs, one for each account; the first line is
    // left out.
    EXPECT_EQ(QString::fromUtf8(status(QStringLiteral(TALLO_DESKTOP_BINARY), text)).split(u'\n').mid(1, 2),
              lines.split(u'\n').mid(1, 2));
#endif

    // Killed, it cannot say so itself: its record still says it sleeps, and the reader sees the process gone.
    sleeper.kill();
    // Waiting also collects the dead child. On Unix a killed process keeps its pid until its
    // parent does so, and could still look alive to a reader that checks the pid.
    ASSERT_TRUE(sleeper.waitForFinished(10000));
    listed = status(QStringLiteral(TALLO_HEADLESS_BINARY), json);
    const QJsonObject gone = accountIn(listed, QStringLiteral("10001"));
    EXPECT_FALSE(gone.value(QStringLiteral("running")).toBool());
    EXPECT_TRUE(gone.value(QStringLiteral("needsUser")).toBool());
    EXPECT_EQ(gone.value(QStringLiteral("record")).toObject().value(QStringLiteral("state")).toString(),
              QStringLiteral("sleeping"));
    EXPECT_TRUE(lineOf(QString::fromUtf8(status(QStringLiteral(TALLO_HEADLESS_BINARY), text)), QStringLiteral("10001"))
                    .contains(QStringLiteral("未运行")))
        << QString::fromUtf8(status(QStringLiteral(TALLO_HEADLESS_BINARY), text)).toStdString();
}

} // namespace
