// How the program without a window begins and ends, as a user meets it from a shell or a service: a stop
// signal at any moment (the first seconds included) ends it cleanly with one line; a data folder it cannot
// write ends it before it signs in; --demo's temporary folder goes however the program ends; the first
// sign-in takes its picture code from the data folder, as a service must; and each pass says in one line
// what it did. Each against the bundled world, with tallo-headless as a real child process.
#include "TestSupport.h"

#include "app/HeadlessRunner.h"
#include "app/PictureCodeFile.h"
#include "settings/SettingsFiles.h"
#include "state/WorkPlan.h"

#include "GameWorld.h"
#include "TestWorld.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTranslator>

#include <csignal>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

namespace {

const QString Program = QStringLiteral(TALLO_HEADLESS_BINARY);

// The program as a child, in the C locale (its own texts in English) with `extra` in its environment.
void startProgram(QProcess& tallo, const QStringList& arguments, const QStringList& extra = {},
                  const QString& program = Program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.remove(QStringLiteral("LANGUAGE"));
    for (const QString& pair : extra) {
        // "NAME=" takes NAME out.
        if (pair.section(u'=', 1).isEmpty())
            environment.remove(pair.section(u'=', 0, 0));
        else
            environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    }
    tallo.setProcessEnvironment(environment);
    tallo.start(program, arguments);
}

// What the child has written so far, gathered while waiting.
struct Output {
    QByteArray out;
    QByteArray err;
    void read(QProcess& tallo)
    {
        out += tallo.readAllStandardOutput();
        err += tallo.readAllStandardError();
    }
};

// Waits until `reached` holds or the child ended, at most TestWaitLimitMs; each round waits on the child
// (its output or its end), so nothing is slept away.
bool waitFor(QProcess& tallo, Output& output, const std::function<bool()>& reached)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        output.read(tallo);
        if (reached())
            return true;
        if (tallo.state() == QProcess::NotRunning || waited.elapsed() > TestWaitLimitMs)
            return false;
        tallo.waitForReadyRead(50);
    }
}

// Ends the child however it stands, within the limit; true when it ended by itself.
bool endsWithinLimit(QProcess& tallo, Output& output)
{
    const bool ended = tallo.waitForFinished(TestWaitLimitMs);
    if (!ended) {
        tallo.kill();
        tallo.waitForFinished(TestWaitLimitMs);
    }
    output.read(tallo);
    return ended;
}

bool journalHas(tallosim::GameWorld& world, const QString& listener, const QString& endpoint = {})
{
    for (const tallosim::JournalEntry& entry : world.journal().entries()) {
        if (entry.listener == listener && (endpoint.isEmpty() || entry.endpoint == endpoint))
            return true;
    }
    return false;
}

// The processes whose parent is `parent`.
QList<pid_t> childrenOf(pid_t parent)
{
    QList<pid_t> children;
    const QByteArray list = readFileBytes(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    for (const QByteArray& pid : list.split(' ')) {
        if (!pid.trimmed().isEmpty())
            children << pid_t(pid.trimmed().toInt());
    }
    return children;
}

bool alive(pid_t pid)
{
    // A zombie has no cmdline left: it is ended, only not yet reaped.
    return ::kill(pid, 0) == 0 && !readFileBytes(QStringLiteral("/proc/%1/cmdline").arg(pid)).isEmpty();
}

QStringList demoFolders(const QString& tempRoot)
{
    return QDir(tempRoot).entryList({QStringLiteral("tallo-demo-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// A copy of the program in a folder of its own, with a world beside it that says it starts (a file named
// by TALLO_TEST_MARKER) and then never gets ready.
QString programWithSlowWorld(const ScopedDataRoot& folder)
{
    const QString program = folder.file(QStringLiteral("tallo-headless"));
    EXPECT_TRUE(QFile::copy(Program, program));
    const QString world = folder.file(QStringLiteral("tallo-sim"));
    EXPECT_TRUE(writeFileBytes(world, "#!/bin/sh\n: > \"$TALLO_TEST_MARKER\"\nexec sleep 60\n"));
    EXPECT_TRUE(QFile::setPermissions(world, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    return program;
}

class HeadlessEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tallosim::WorldOptions options;
        options.programFile = Program;
        world = startTestWorld(options, hostsFile);
        ASSERT_TRUE(world);
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world->demoAccount(), quickTimings()));
    }

    QStringList accountArguments(const QString& account) const
    {
        return {QStringLiteral("--qq"),       account,        QStringLiteral("--hosts"), hostsFile,
                QStringLiteral("--data-dir"), dataRoot.path()};
    }

    ScopedDataRoot dataRoot;
    const QString hostsFile = dataRoot.file(QStringLiteral("hosts.xml"));
    std::unique_ptr<tallosim::GameWorld> world;
};

// Ctrl-C or SIGTERM while the program waits for the update check, the sign-in, a picture code or the
// game's opening: exit 0 at once, with one stop line (and the run's summary once the worker plays).
TEST_F(HeadlessEndTest, AStopSignalAtAnyMomentEndsTheProgramCleanlyWithOneLine)
{
    struct Moment {
        const char* name;
        bool pictureAccount;
        const char* silentListener; // the world holds its next answer here; nullptr: none
        const char* silentEndpoint;
        std::function<bool(tallosim::GameWorld&, const Output&)> reached;
    };
    const Moment moments[] = {
        {"while the update check waits", false, "UpdateHost", "",
         [](tallosim::GameWorld& w, const Output&) { return journalHas(w, QStringLiteral("UpdateHost")); }},
        {"while the account check waits", false, "QQLoginHost", "/check",
         [](tallosim::GameWorld& w, const Output&) {
             return journalHas(w, QStringLiteral("QQLoginHost"), QStringLiteral("/check"));
         }},
        {"while the sign-in waits", false, "QQLoginHost", "/login",
         [](tallosim::GameWorld& w, const Output&) {
             return journalHas(w, QStringLiteral("QQLoginHost"), QStringLiteral("/login"));
         }},
        {"while a picture code is awaited", true, nullptr, "",
         [](tallosim::GameWorld&, const Output& o) { return o.err.contains("picture code"); }},
        {"while the game opens", false, "GameResourceHost", "",
         [](tallosim::GameWorld& w, const Output&) { return journalHas(w, QStringLiteral("GameResourceHost")); }},
    };
    for (const Moment& m : moments) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(m.name) + ", " + strsignal(signal));
            world->journal().clear();
            world->clearFaults();
            if (m.silentListener) {
                tallosim::Fault fault;
                fault.listener = QString::fromLatin1(m.silentListener);
                fault.endpoint = QString::fromLatin1(m.silentEndpoint);
                fault.kind = tallosim::FaultKind::Silence;
                fault.seconds = 3;
                fault.times = 1;
                world->addFault(fault);
            }
            const QString account = m.pictureAccount ? world->codeAccount() : world->demoAccount();
            const QString password = m.pictureAccount ? world->codePassword() : world->demoPassword();
            QProcess tallo;
            Output output;
            startProgram(tallo, accountArguments(account), {QStringLiteral("TALLO_PASSWORD=") + password});
            ASSERT_TRUE(waitFor(tallo, output, [&] { return m.reached(*world, output); })) << output.err.toStdString();

            ::kill(pid_t(tallo.processId()), signal);
            ASSERT_TRUE(endsWithinLimit(tallo, output)) << "the signal did not end it" << output.err.toStdString();
            EXPECT_EQ(tallo.exitStatus(), QProcess::NormalExit) << output.err.toStdString();
            EXPECT_EQ(tallo.exitCode(), HeadlessRunner::Ok) << output.err.toStdString();
            const QByteArray line =
                QByteArray("tallo-headless: stopped (") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ")\n";
            EXPECT_EQ(output.err.count(line), 1) << output.err.toStdString();
            // After it at most the run's summary, once the passes had begun.
            const QByteArray after = output.err.mid(output.err.indexOf(line) + line.size());
            EXPECT_TRUE(after.isEmpty() || (after.startsWith("in all: ") && after.count('\n') == 1))
                << output.err.toStdString();
        }
    }
}

// A data folder the program cannot write is said with its path before anything is sent to the QQ service.
TEST_F(HeadlessEndTest, AnUnwritableDataFolderEndsTheProgramBeforeItSignsIn)
{
    const QString data = dataRoot.file(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
    // Permissions do not hold root back: the folder is made immutable then.
    const auto undo = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), data});
        QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (QFile(data + QStringLiteral("/probe")).open(QIODevice::WriteOnly)) {
        QFile::remove(data + QStringLiteral("/probe"));
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), data});
    }
    if (QFile(data + QStringLiteral("/probe")).open(QIODevice::WriteOnly))
        GTEST_SKIP() << "no folder here is closed to this user";

    const struct {
        const char* name;
        QStringList arguments;
    } cases[] = {
        {"an account",
         {QStringLiteral("--qq"), world->demoAccount(), QStringLiteral("--hosts"), hostsFile,
          QStringLiteral("--data-dir"), data}},
        {"the demo", {QStringLiteral("--demo"), QStringLiteral("--data-dir"), data}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world->journal().clear();
        QProcess tallo;
        Output output;
        startProgram(tallo, c.arguments, {QStringLiteral("TALLO_PASSWORD=") + world->demoPassword()});
        ASSERT_TRUE(endsWithinLimit(tallo, output));
        const QString said = QString::fromUtf8(output.err).trimmed();
        EXPECT_EQ(tallo.exitCode(), HeadlessRunner::SetupFailed) << said.toStdString();
        EXPECT_EQ(said.count(u'\n'), 0) << said.toStdString();
        EXPECT_TRUE(said.startsWith(QStringLiteral("tallo-headless: the data folder %1 cannot be written").arg(data)))
            << said.toStdString();
        EXPECT_FALSE(journalHas(*world, QStringLiteral("QQLoginHost"))) << "signed in all the same";
        EXPECT_TRUE(childrenOf(pid_t(tallo.processId())).isEmpty());
    }
}

// A service has no terminal: the first sign-in's picture is saved in the data folder, one line names it and
// the file its code goes into, and the code written there signs the account in.
TEST_F(HeadlessEndTest, TheFirstSignInTakesItsPictureCodeFromTheDataFolder)
{
    const QString account = world->codeAccount();
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(account, quickTimings()));
    QProcess tallo;
    Output output;
    startProgram(tallo, accountArguments(account) << QStringLiteral("--passes") << QStringLiteral("0"),
                 {QStringLiteral("TALLO_PASSWORD=") + world->codePassword()});
    const QString codeFile = PictureCodeFile::codePath(account);
    ASSERT_TRUE(waitFor(tallo, output, [&] { return output.err.contains(codeFile.toUtf8()); }))
        << output.err.toStdString();
    EXPECT_TRUE(output.err.contains(PictureCodeFile::picturePath(account).toUtf8())) << output.err.toStdString();
    EXPECT_TRUE(readFileBytes(PictureCodeFile::picturePath(account)).startsWith("\xff\xd8")) << "a JPEG";
    EXPECT_FALSE(journalHas(*world, QStringLiteral("QQLoginHost"), QStringLiteral("/login")));

    ASSERT_TRUE(writeFileBytes(codeFile, world->pictureCode(account).toUtf8() + "\n"));
    ASSERT_TRUE(endsWithinLimit(tallo, output)) << output.err.toStdString();
    EXPECT_EQ(tallo.exitCode(), HeadlessRunner::Ok) << output.err.toStdString();
    EXPECT_TRUE(journalHas(*world, QStringLiteral("QQLoginHost"), QStringLiteral("/login")));
    EXPECT_TRUE(output.out.contains("[系统]获取用户基本信息成功。")) << output.out.toStdString();
    EXPECT_FALSE(QFile::exists(codeFile)) << "a code is used once";
}

// Each pass ends with one line of what it did and when the next begins, and the run with the sum. The
// actions are the pass's log lines; the next wake is the plan's.
TEST_F(HeadlessEndTest, EachPassAndTheRunEndWithASummaryLine)
{
    QProcess tallo;
    Output output;
    startProgram(tallo, accountArguments(world->demoAccount()),
                 {QStringLiteral("TALLO_PASSWORD=") + world->demoPassword()});
    ASSERT_TRUE(waitFor(tallo, output, [&] { return output.err.contains("pass 1:"); })) << output.err.toStdString();
    ASSERT_TRUE(waitFor(tallo, output, [&] { return output.err.count('\n') > output.err.indexOf("pass 1:"); }));
    ::kill(pid_t(tallo.processId()), SIGTERM);
    ASSERT_TRUE(endsWithinLimit(tallo, output));
    EXPECT_EQ(tallo.exitCode(), HeadlessRunner::Ok) << output.err.toStdString();

    static const QRegularExpression pass(QStringLiteral(
        "^pass 1: actions (\\d+), coins (\\d+), guests served (\\d+), friends visited (\\d+); next wake (\\S+)$"));
    static const QRegularExpression total(QStringLiteral(
        "^in all: passes 1, actions (\\d+), coins (\\d+), guests served (\\d+), friends visited (\\d+)$"));
    static const QRegularExpression plan(QStringLiteral("^sleeping until (\\S+):"));
    static const QRegularExpression stamped(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    QRegularExpressionMatch passLine;
    QRegularExpressionMatch totalLine;
    for (const QString& line : QString::fromUtf8(output.err).split(u'\n')) {
        if (const auto m = pass.match(line); m.hasMatch())
            passLine = m;
        if (const auto m = total.match(line); m.hasMatch())
            totalLine = m;
    }
    ASSERT_TRUE(passLine.hasMatch()) << output.err.toStdString();
    ASSERT_TRUE(totalLine.hasMatch()) << output.err.toStdString();
    int logLines = 0;
    QString planWake;
    for (const QString& line : QString::fromUtf8(output.out).split(u'\n')) {
        logLines += stamped.match(line).hasMatch() ? 1 : 0;
        if (const auto m = plan.match(line); m.hasMatch())
            planWake = m.captured(1);
    }
    EXPECT_EQ(passLine.captured(1).toInt(), logLines) << output.out.toStdString();
    EXPECT_GT(passLine.captured(4).toInt(), 0) << "the demo account has friends to visit";
    EXPECT_EQ(passLine.captured(5), planWake) << output.out.toStdString();
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(totalLine.captured(i), passLine.captured(i)) << "one pass: the sum is the pass";
}

// --demo without a data folder of its own plays in a temporary one, which goes when the program does:
// at its end, at a stop signal while the world starts or while it plays, and when the world fails under it.
TEST(HeadlessDemoFolder, TheTemporaryFolderGoesHoweverTheProgramEnds)
{
    enum class End { Finished, SignalWhileStarting, SignalWhilePlaying, WorldFails };
    const struct {
        const char* name;
        End end;
        int exitCode;
    } cases[] = {
        {"the end of its run", End::Finished, HeadlessRunner::Ok},
        {"SIGINT while the world starts", End::SignalWhileStarting, HeadlessRunner::Ok},
        {"SIGTERM while it plays", End::SignalWhilePlaying, HeadlessRunner::Ok},
        {"the world ending under it", End::WorldFails, HeadlessRunner::SetupFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDataRoot folder;
        const QString tempRoot = folder.file(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(tempRoot));
        const QString marker = folder.file(QStringLiteral("world-started"));
        const QString program = c.end == End::SignalWhileStarting ? programWithSlowWorld(folder) : Program;
        QStringList arguments = {QStringLiteral("--demo")};
        if (c.end == End::Finished)
            arguments << QStringLiteral("--passes") << QStringLiteral("0");
        QProcess tallo;
        Output output;
        startProgram(tallo, arguments,
                     {QStringLiteral("TMPDIR=") + tempRoot, QStringLiteral("TALLO_TEST_MARKER=") + marker}, program);
        ASSERT_TRUE(tallo.waitForStarted(TestWaitLimitMs));
        QList<pid_t> worlds;
        switch (c.end) {
        case End::Finished:
            break;
        case End::SignalWhileStarting:
            ASSERT_TRUE(waitFor(tallo, output, [&] { return QFile::exists(marker); })) << output.err.toStdString();
            worlds = childrenOf(pid_t(tallo.processId()));
            ASSERT_FALSE(demoFolders(tempRoot).isEmpty()) << "the demo's folder is made before the world starts";
            ::kill(pid_t(tallo.processId()), SIGINT);
            break;
        case End::SignalWhilePlaying:
        case End::WorldFails:
            ASSERT_TRUE(waitFor(tallo, output, [&] { return output.out.contains("楼层信息成功。"); }))
                << output.err.toStdString();
            worlds = childrenOf(pid_t(tallo.processId()));
            ASSERT_EQ(worlds.size(), 1);
            if (c.end == End::WorldFails)
                ::kill(worlds[0], SIGKILL);
            else
                ::kill(pid_t(tallo.processId()), SIGTERM);
            break;
        }
        ASSERT_TRUE(endsWithinLimit(tallo, output)) << output.err.toStdString();
        EXPECT_EQ(tallo.exitStatus(), QProcess::NormalExit) << output.err.toStdString();
        EXPECT_EQ(tallo.exitCode(), c.exitCode) << output.err.toStdString();
        EXPECT_EQ(demoFolders(tempRoot), QStringList()) << output.err.toStdString();
        for (const pid_t world : worlds)
            EXPECT_FALSE(alive(world)) << "the world outlived the program";
        if (c.end == End::WorldFails) {
            EXPECT_TRUE(output.err.contains("tallo-headless: the demo world was ended by a signal; the program ends\n"))
                << output.err.toStdString();
        }
    }
}

// --demo without a timing file of its own plays at a demo's pace, says so in one line and keeps it in the
// timing file; a timing file of its own is left as it is.
TEST(HeadlessDemoPace, ADemoWithoutATimingFileOfItsOwnPlaysWithShortWaits)
{
    for (const bool ownTimings : {false, true}) {
        SCOPED_TRACE(ownTimings ? "a timing file of its own" : "no timing file");
        ScopedDataRoot dataRoot;
        if (ownTimings) {
            ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("10001"), quickTimings()));
        }
        QProcess tallo;
        Output output;
        startProgram(tallo, {QStringLiteral("--demo"), QStringLiteral("--data-dir"), dataRoot.path(),
                             QStringLiteral("--passes"), QStringLiteral("0")});
        ASSERT_TRUE(endsWithinLimit(tallo, output)) << output.err.toStdString();
        EXPECT_EQ(tallo.exitCode(), HeadlessRunner::Ok) << output.err.toStdString();
        const TimeSettings kept = SettingsFiles::LoadTimeSettings(QStringLiteral("10001"));
        const TimeSettings expected = ownTimings ? quickTimings() : HeadlessRunner::demoTimings();
        EXPECT_EQ(kept.TimeAction, expected.TimeAction);
        EXPECT_EQ(kept.TimeScan, expected.TimeScan);
        EXPECT_EQ(output.err.count("demo pace: 1 s after each action, 2 s after each friend"), ownTimings ? 0 : 1)
            << output.err.toStdString();
        EXPECT_FALSE(output.err.contains("默认值")) << "the defaults are not what a demo plays with";
    }
}

// The program's own texts follow the locale: Chinese under a zh_CN one (LC_ALL before LANG), English
// under any other; what the game says is not the program's to translate.
TEST(HeadlessTexts, TheProgramsOwnTextsFollowTheLocale)
{
    ScopedDataRoot folder;
    const QString blocked = folder.file(QStringLiteral("file"));
    ASSERT_TRUE(writeFileBytes(blocked, "a file, not a folder"));
    const QString data = blocked + QStringLiteral("/data");
    const struct {
        const char* name;
        QStringList environment;
        QString said;
    } cases[] = {
        {"LC_ALL zh_CN", {QStringLiteral("LC_ALL=zh_CN.UTF-8")}, QStringLiteral("无法创建数据文件夹 ") + data},
        {"LANG zh_CN",
         {QStringLiteral("LC_ALL="), QStringLiteral("LANG=zh_CN.UTF-8")},
         QStringLiteral("无法创建数据文件夹 ") + data},
        {"LC_ALL C over LANG zh_CN",
         {QStringLiteral("LANG=zh_CN.UTF-8")},
         QStringLiteral("cannot create the data folder ") + data},
        {"LANG en_US",
         {QStringLiteral("LC_ALL="), QStringLiteral("LANG=en_US.UTF-8")},
         QStringLiteral("cannot create the data folder ") + data},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess tallo;
        Output output;
        startProgram(tallo, {QStringLiteral("--qq"), QStringLiteral("10001"), QStringLiteral("--data-dir"), data},
                     c.environment);
        ASSERT_TRUE(endsWithinLimit(tallo, output));
        EXPECT_EQ(tallo.exitCode(), HeadlessRunner::SetupFailed);
        EXPECT_EQ(QString::fromUtf8(output.err), QStringLiteral("tallo-headless: ") + c.said + u'\n');
    }

    // The plan at each sleep, the headless program's own line, in Chinese with the translation it carries.
    WorkPlan plan;
    plan.plannedAt = 1000;
    plan.wakeTime = plan.careTime = 1000 + 3600;
    plan.care.kind = CareDue::Kind::EmptyChair;
    plan.care.floorId = QStringLiteral("101");
    plan.care.chair = 3;
    plan.care.rest = 300;
    // The clock time is left out: which clock the plan shows is not the translation's business.
    static const QRegularExpression clock(QStringLiteral("\\d\\d:\\d\\d:\\d\\d"));
    const QString english = planLine(plan).replace(clock, QStringLiteral("T"));
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral(":/i18n/tallo_zh_CN.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&chinese));
    const QString translated = planLine(plan).replace(clock, QStringLiteral("T"));
    QCoreApplication::removeTranslator(&chinese);
    EXPECT_EQ(english, QStringLiteral("sleeping until T: next own care, floor 101 chair 3 empty, tried again after a "
                                      "300 s rest\n  friends due: none"));
    EXPECT_EQ(translated,
              QStringLiteral("休眠到 T：下次护理自己，楼层 101 椅子 3 空着，休息 300 秒后再试\n  待访问好友：无"));
}

} // namespace
