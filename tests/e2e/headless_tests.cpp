// Tallo without a window, end to end against the bundled game world on loopback: the update
// check, the QQ sign-in, the timing file written with its defaults, one pass, a clean end; and the
// programs themselves, with --demo's world as their child process.
#include "ManualClock.h"
#include "TestSupport.h"

#include "app/HeadlessRunner.h"
#include "core/Clock.h"
#include "platform/DataRoot.h"
#include "settings/SettingsFiles.h"
#include "state/ShownState.h"
#include "worker/AccountPlay.h"

#include "GameWorld.h"
#include "RawHttpServer.h"
#include "SignInServices.h"
#include "TestWorld.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

bool requested(tallosim::GameWorld& world, const QString& listener, const QString& pathPrefix)
{
    for (const auto& entry : world.journal().entries()) {
        if (entry.listener == listener && entry.target.startsWith(pathPrefix))
            return true;
    }
    return false;
}

class HeadlessTest : public ::testing::Test {
protected:
    void startWorld(const QString& programFile)
    {
        tallosim::WorldOptions options;
        options.programFile = programFile;
        world = startTestWorld(options, dataRoot.file(QStringLiteral("hosts.xml")), &hosts);
        ASSERT_TRUE(world);
    }

    int runOnce(const QString& qq, const QString& password)
    {
        AccountPlay play(Clock::system(), hosts);
        HeadlessRunner::Options options;
        options.qq = qq;
        options.password = password;
        options.passes = 1;
        HeadlessRunner runner(play, options);
        return runner.run();
    }

    ScopedDataRoot dataRoot;
    HostSettings hosts;
    std::unique_ptr<tallosim::GameWorld> world;
};

TEST_F(HeadlessTest, SignsInRunsOnePassAndEnds)
{
    startWorld(DataRoot::programFile());
    // A short pass: the waits after own care and after the friend scan follow the timing file.
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world->demoAccount(), quickTimings()));

    EXPECT_EQ(runOnce(world->demoAccount(), world->demoPassword()), HeadlessRunner::Ok);
    // Its own descriptor, not the window program's.
    EXPECT_TRUE(requested(*world, QStringLiteral("UpdateHost"), HeadlessDescriptorPath));
    EXPECT_FALSE(requested(*world, QStringLiteral("UpdateHost"), WindowDescriptorPath));
    EXPECT_TRUE(requested(*world, QStringLiteral("QQLoginHost"), QStringLiteral("/check?uin=") + world->demoAccount()));
    EXPECT_TRUE(requested(*world, QStringLiteral("QQLoginHost"), QStringLiteral("/login?u=") + world->demoAccount()));
    // The password and its digest never reach a file of ours.
    const QByteArray timing = readFileBytes(SettingsFiles::TimingFile(world->demoAccount()));
    EXPECT_FALSE(timing.contains(world->demoPassword().toUtf8()));
}

// Standard output is the log without a window: every line reaches it, and the shown state keeps none of them,
// so a program that runs for days does not hold every line it ever wrote.
TEST_F(HeadlessTest, EachLineIsPrintedAndNotKept)
{
    startWorld(DataRoot::programFile());
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world->demoAccount(), quickTimings()));

    AccountPlay play(Clock::system(), hosts);
    int announced = 0;
    QObject::connect(&play.state(), &ShownState::logAppended, [&announced] { ++announced; });
    HeadlessRunner::Options options;
    options.qq = world->demoAccount();
    options.password = world->demoPassword();
    options.passes = 1;
    HeadlessRunner runner(play, options);
    EXPECT_EQ(runner.run(), HeadlessRunner::Ok);
    EXPECT_GT(announced, 10);
    EXPECT_TRUE(play.state().logLines().isEmpty());
}

TEST_F(HeadlessTest, AWrongPasswordEndsWithTheSignInExitCode)
{
    startWorld(DataRoot::programFile());
    EXPECT_EQ(runOnce(world->demoAccount(), QStringLiteral("not-the-password")), HeadlessRunner::SignInFailed);
    EXPECT_FALSE(QFileInfo::exists(SettingsFiles::TimingFile(world->demoAccount())));
}

// What the program says on standard error, read back from a file that stands in for it.
class CapturedStream {
public:
    CapturedStream() : m_file(std::tmpfile()) {}
    ~CapturedStream() { std::fclose(m_file); }
    std::FILE* stream() const { return m_file; }
    QString text() const
    {
        std::fflush(m_file);
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            bytes.append(buffer, qsizetype(n));
        return QString::fromUtf8(bytes);
    }

private:
    std::FILE* m_file;
};

// Only a newer version ends the program (exit 2, before any sign-in), with a line that says what to do
// without a window; another file of the program's own version is no update, and it plays on.
TEST_F(HeadlessTest, OnlyANewerVersionEndsTheProgramAndTheLineSaysWhatToDo)
{
    const QString other = dataRoot.file(QStringLiteral("tallo-headless"));
    ASSERT_TRUE(writeFileBytes(other, "another build"));
    struct Case {
        const char* name;
        QString version;
        int exitCode;
    };
    for (const Case& c : {Case{"a newer version", QStringLiteral("1.0.1"), HeadlessRunner::UpdateEnded},
                          Case{"another build of 1.0.0", QStringLiteral("1.0.0"), HeadlessRunner::Ok}}) {
        SCOPED_TRACE(c.name);
        tallosim::WorldOptions options;
        options.programFile = DataRoot::programFile();
        options.headlessProgramFile = other;
        options.programVersion = c.version;
        world = startTestWorld(options, dataRoot.file(QStringLiteral("hosts.xml")), &hosts);
        ASSERT_TRUE(world);
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world->demoAccount(), quickTimings()));
        CapturedStream err;
        AccountPlay play(Clock::system(), hosts);
        HeadlessRunner::Options run;
        run.qq = world->demoAccount();
        run.password = world->demoPassword();
        run.passes = 1;
        run.err = err.stream();
        HeadlessRunner runner(play, run);
        EXPECT_EQ(runner.run(), c.exitCode);

        const QString said = err.text();
        EXPECT_FALSE(said.contains(QStringLiteral("version 1.0.0 is out"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("window"), Qt::CaseInsensitive)) << said.toStdString();
        if (c.exitCode == HeadlessRunner::UpdateEnded) {
            EXPECT_TRUE(said.contains(QStringLiteral("version 1.0.1 is out (this program is 1.0.0)")))
                << said.toStdString();
            // Where the new file is, its digest, and the file it replaces.
            EXPECT_TRUE(said.contains(QStringLiteral("http://") + world->host(QStringLiteral("UpdateHost")) +
                                      QStringLiteral("/mq/tallo-headless")))
                << said.toStdString();
            EXPECT_TRUE(said.contains(world->headlessProgramFileMd5())) << said.toStdString();
            EXPECT_TRUE(said.contains(DataRoot::programFile())) << said.toStdString();
            EXPECT_FALSE(requested(*world, QStringLiteral("QQLoginHost"), QStringLiteral("/check")));
        } else {
            EXPECT_TRUE(requested(*world, QStringLiteral("QQLoginHost"), QStringLiteral("/login")));
        }
        world.reset();
    }
}

// A clock on the machine's time whose waits return at once, noted: the program waits as long as it
// would, without the test waiting with it.
class InstantWaitClock final : public Clock {
public:
    QDateTime localNow() const override { return QDateTime::currentDateTime().addMSecs(m_waited.load()); }
    qint64 monotonicMs() const override { return m_start.elapsed() + m_waited.load(); }
    void waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, qint64 deadlineMs) override
    {
        const qint64 wait = deadlineMs - monotonicMs();
        if (wait <= 0)
            return;
        m_waited += wait;
        std::function<void(qint64)> onWait;
        {
            std::lock_guard lock(m_mutex);
            m_waits.push_back(wait);
            onWait = m_onWait;
        }
        if (onWait)
            onWait(wait);
    }
    std::vector<qint64> waits() const
    {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }
    void setOnWait(std::function<void(qint64)> f)
    {
        std::lock_guard lock(m_mutex);
        m_onWait = std::move(f);
    }

private:
    QElapsedTimer m_start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    std::atomic<qint64> m_waited{0};
    mutable std::mutex m_mutex;
    std::vector<qint64> m_waits;
    std::function<void(qint64)> m_onWait;
};

// An update server that cannot be read at start (no network at all, or a server that answers with an
// error) is waited for as a gone network is: one line, probes after 30 s, then twice as long each time,
// and the program signs in and plays once it answers. Nothing is sent to the sign-in meanwhile.
// What a start on a server meets at boot: no network at all, or one of the two services it reads before
// the sign-in refusing for a while. Each is waited for with the worker's back-off and one line, then it plays.
TEST_F(HeadlessTest, AServiceThatCannotBeReadAtStartIsWaitedForAndThenItPlays)
{
    enum class Down { Network, Descriptor, AccountCheck };
    struct Case {
        const char* name;
        Down down; // the whole network, brought back in the fourth wait; or one endpoint failing 4 times
        const char* gone;
        const char* back;
    };
    const Case cases[] = {
        {"no network", Down::Network, "the update server cannot be read", "the update server answers again"},
        {"the descriptor refused", Down::Descriptor, "the update server cannot be read",
         "the update server answers again"},
        {"the account check refused", Down::AccountCheck, "the QQ sign-in service does not answer",
         "the QQ sign-in service answers again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startWorld(DataRoot::programFile());
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world->demoAccount(), quickTimings()));
        InstantWaitClock clock;
        int waitsSeen = 0;
        if (c.down == Down::Network) {
            tallosim::OutagePlan plan;
            plan.from = world->now();
            plan.seconds = 24 * 3600;
            world->outages().add(plan);
            clock.setOnWait([&](qint64) {
                if (++waitsSeen == 4)
                    world->outages().clear();
            });
        } else {
            tallosim::Fault refused;
            refused.listener =
                c.down == Down::Descriptor ? QStringLiteral("UpdateHost") : QStringLiteral("QQLoginHost");
            refused.endpoint = c.down == Down::Descriptor ? HeadlessDescriptorPath : QStringLiteral("/check");
            refused.kind = tallosim::FaultKind::Status500;
            refused.times = 4;
            world->addFault(refused);
        }
        CapturedStream err;
        AccountPlay play(clock, hosts);
        HeadlessRunner::Options run;
        run.qq = world->demoAccount();
        run.password = world->demoPassword();
        run.passes = 1;
        run.err = err.stream();
        HeadlessRunner runner(play, run);
        EXPECT_EQ(runner.run(), HeadlessRunner::Ok);

        const std::vector<qint64> waits = clock.waits();
        ASSERT_GE(waits.size(), 4u);
        EXPECT_EQ(std::vector<qint64>(waits.begin(), waits.begin() + 4),
                  (std::vector<qint64>{30000, 60000, 120000, 240000}));
        const QString said = err.text();
        EXPECT_EQ(said.count(QString::fromUtf8(c.gone)), 1) << said.toStdString();
        EXPECT_EQ(said.count(QString::fromUtf8(c.back)), 1) << said.toStdString();
        const auto descriptors = world->journal().byEndpoint(HeadlessDescriptorPath);
        const auto checks = world->journal().byEndpoint(QStringLiteral("/check"));
        if (c.down == Down::Descriptor) {
            EXPECT_EQ(descriptors.size(), 5u);
        }
        if (c.down == Down::AccountCheck) {
            EXPECT_EQ(checks.size(), 5u);
        }
        ASSERT_FALSE(descriptors.empty());
        // The sign-in came after the descriptor answered, and the pass was played.
        ASSERT_FALSE(checks.empty());
        EXPECT_GT(checks.front().seq, descriptors.back().seq);
        EXPECT_TRUE(requested(*world, QStringLiteral("QzoneGameHost"), QStringLiteral("/index.php")));
        world.reset();
    }
}

// A refused sign-in prints the service's message, and a service that sends a megabyte of it gets one
// line of sane length: the first 200 characters and "…".
TEST(HeadlessSignIn, AHugeMessageFromTheServiceIsCutOnItsLine)
{
    ScopedDataRoot dataRoot;
    const QString words = QStringLiteral("帐号或密码不正确");
    const QByteArray message = words.toUtf8().repeated(1024 * 1024 / words.toUtf8().size() + 1);
    RawHttpServer service(refuseEverySignIn(message));
    HostSettings hosts;
    hosts.set(QStringLiteral("QQLoginHost"), service.hostPort());
    AccountPlay play(Clock::system(), hosts);
    HeadlessRunner::Options options;
    options.qq = QStringLiteral("10001");
    options.password = QStringLiteral("secret");
    options.passes = 1;
    options.skipUpdateCheck = true;
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    options.err = err;
    {
        HeadlessRunner runner(play, options);
        EXPECT_EQ(runner.run(), HeadlessRunner::SignInFailed);
    }
    std::rewind(err);
    QByteArray printed;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, err)) > 0;)
        printed.append(buffer, qsizetype(n));
    std::fclose(err);
    const QString shown = QString(words.repeated(200 / words.size() + 1)).left(200) + u'…';
    EXPECT_EQ(QString::fromUtf8(printed), QStringLiteral("Tallo提醒您:") + shown + u'\n');
}

// --password-file: the password is the file's first line; a file that gives none is a clear error that
// names the file and never shows a byte of what it holds.
TEST(HeadlessPassword, TheFirstLineOfTheFileOrAClearError)
{
    ScopedDataRoot dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    struct Case {
        const char* name;
        const char* file;
        const char* content;  // nullptr: no such file
        const char* password; // nullptr: refused
        const char* message;
    };
    const Case cases[] = {
        {"first line of several, CR LF", "crlf", "pw-first-line\r\nsecond-line-text\r\n", "pw-first-line", ""},
        {"one line without its end", "plain", "pw-first-line", "pw-first-line", ""},
        {"a file that is not there", "missing", nullptr, nullptr, "cannot read the password file"},
        {"an empty file", "empty", "", nullptr, "is empty"},
        {"an empty first line", "blank", "\nsecond-line-text\n", nullptr, "is empty"},
        {"a folder", "folder", nullptr, nullptr, "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.file(QString::fromLatin1(c.file));
        if (c.content) {
            ASSERT_TRUE(writeFileBytes(file, c.content));
        }
        QString password;
        QString error;
        const bool ok = HeadlessRunner::readPassword(file, &password, &error);
        EXPECT_EQ(ok, c.password != nullptr) << error.toStdString();
        if (c.password) {
            EXPECT_EQ(password.toStdString(), c.password);
            continue;
        }
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.message))) << error.toStdString();
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("second-line"))) << error.toStdString();
    }
}

// Runs tallo-headless with these arguments to its end; false when it did not end in time.
bool runTallo(const QStringList& arguments, QProcess& tallo)
{
    tallo.setProgram(QStringLiteral(TALLO_HEADLESS_BINARY));
    tallo.setArguments(arguments);
    tallo.start();
    return tallo.waitForFinished(120000);
}

// Standard error of this process, caught in a file while the object lives.
class CaughtStandardError {
public:
    CaughtStandardError()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~CaughtStandardError() { release(); }
    QString text()
    {
        release();
        QFile read(m_file.fileName());
        return read.open(QIODevice::ReadOnly) ? QString::fromUtf8(read.readAll()) : QString();
    }

private:
    void release()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// A first run has no timing file: the sign-in's daily events wait with the default timings, then the
// defaults are written and the program says so. On a fast clock, so the defaults cost no real time.
TEST_F(HeadlessTest, AFirstRunWritesTheDefaultTimings)
{
    startWorld(DataRoot::programFile());
    ASSERT_FALSE(QFileInfo::exists(SettingsFiles::TimingFile(world->demoAccount())));
    ScaledClock clock(QDateTime::currentDateTime(), 300);
    AccountPlay play(clock, hosts);
    QStringList lines;
    QObject::connect(&play.state(), &ShownState::logAppended, [&lines](const QString& line) { lines << line; });
    HeadlessRunner::Options options;
    options.qq = world->demoAccount();
    options.password = world->demoPassword();
    options.passes = 0;
    HeadlessRunner runner(play, options);
    CaughtStandardError err;
    EXPECT_EQ(runner.run(), HeadlessRunner::Ok);
    const QString said = err.text();
    // No pass was asked for: the worker is left as the program leaves it, which the process would end.
    withinLimit("the worker to stop", [&] { play.workers().stop(); });

    EXPECT_TRUE(said.contains(QStringLiteral("已按默认值写入"))) << said.toStdString();
    ASSERT_TRUE(QFileInfo::exists(SettingsFiles::TimingFile(world->demoAccount())));
    const TimeSettings written = SettingsFiles::LoadTimeSettings(world->demoAccount());
    const TimeSettings defaults;
    EXPECT_EQ(written.TimeAction, defaults.TimeAction);
    EXPECT_EQ(written.TimeScan, defaults.TimeScan);
    EXPECT_EQ(written.ScanNum, defaults.ScanNum);
    EXPECT_EQ(written.TimeSleep, defaults.TimeSleep);
    EXPECT_EQ(written.TimeNext, defaults.TimeNext);
    const QString log = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("[系统]获取用户基本信息成功。"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[系统]删除重复好友成功。"))) << log.toStdString();
}

// The program itself with --demo: the bundled world starts, its hosts file is written, and a pass plays
// own care and the friends, whose cache holds every one of them.
TEST(HeadlessDemo, PlaysAPassOnTheBundledWorld)
{
    ScopedDataRoot dataRoot;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("10001"), quickTimings()));
    QProcess tallo;
    ASSERT_TRUE(runTallo({QStringLiteral("--demo"), QStringLiteral("--data-dir"), dataRoot.path(),
                          QStringLiteral("--passes"), QStringLiteral("1")},
                         tallo))
        << tallo.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(tallo.readAllStandardOutput());
    EXPECT_EQ(tallo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tallo.exitCode(), 0) << tallo.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(dataRoot.path() + QStringLiteral("/hosts.xml")));
    EXPECT_TRUE(out.contains(QStringLiteral("[系统]获取用户基本信息成功。"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("楼层信息成功。"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[系统]读取个人信息成功。"))) << out.toStdString();
    const QByteArray cache = readFileBytes(dataRoot.path() + QStringLiteral("/tallo/10001/Friend.xml"));
    EXPECT_TRUE(cache.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << cache.constData();
    EXPECT_GT(cache.count("<Friend "), 1) << cache.constData();
}

// A friend's nickname and a text of the game's error table are remote: a newline and a terminal escape in
// them never start a line of their own (a forged log line) nor reach the terminal or the kept log as
// control bytes. Each stays on the one line that names it, every control shown as U+FFFD, and standard
// output and the kept log hold the same lines.
TEST(HostileText, ANicknameAndAnErrorTextStayOnTheLineThatNamesThem)
{
    ScopedDataRoot dataRoot;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("10001"), quickTimings()));
    tallosim::WorldOptions options;
    options.programFile = QStringLiteral(TALLO_HEADLESS_BINARY);
    const QString hostsFile = dataRoot.file(QStringLiteral("hosts.xml"));
    const std::unique_ptr<tallosim::GameWorld> world = startTestWorld(options, hostsFile);
    ASSERT_TRUE(world);
    QString error;
    // One card left and its place already turned: the pass's card is refused with error 181, whose text
    // the world's table gives as a forged line. The one friend's nickname is another.
    ASSERT_TRUE(world->loadScenarioText(R"({"seed": 9, "arrivals": false,
      "accounts": [ {"uin": "10001", "password": "secret1", "uid": 1} ],
      "users": [ {"uid": 1, "nickname": "楼主", "networks": ["qzone"], "hire": 0, "milk": 0, "cards": 1,
                  "cardsTurned": 1, "qzoneFriends": [600001],
                  "floors": [ {"id": 11, "kind": 1, "name": "一楼", "chairs": [ {"id": 101, "x": 2}, {"id": 201, "x": 1} ]} ]},
                 {"uid": 600001, "nickname": "\u001b[2J\n2026/01/01 00:00:00 [大楼]nick", "networks": ["qzone"],
                  "floors": [ {"id": 61, "kind": 1, "chairs": [ {"id": 301, "x": 2}, {"id": 302, "x": 1} ]} ]} ],
      "errorTexts": {"181": "\u001b[2J\n2026/01/01 00:00:00 [大楼][系统]forged"} })",
                                        &error))
        << error.toStdString();

    QProcess tallo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TALLO_PASSWORD"), QStringLiteral("secret1"));
    tallo.setProcessEnvironment(environment);
    ASSERT_TRUE(
        runTallo({QStringLiteral("--qq"), QStringLiteral("10001"), QStringLiteral("--passes"), QStringLiteral("1"),
                  QStringLiteral("--hosts"), hostsFile, QStringLiteral("--data-dir"), dataRoot.path()},
                 tallo));
    const QByteArray out = tallo.readAllStandardOutput();
    ASSERT_EQ(tallo.exitCode(), HeadlessRunner::Ok) << tallo.readAllStandardError().toStdString();
    QByteArray kept;
    const QDir logs(KeptRecords::logFolderOf(QStringLiteral("10001")));
    for (const QString& file : logs.entryList({QStringLiteral("tallo-*.log")}, QDir::Files, QDir::Name))
        kept += readFileBytes(logs.filePath(file));
    EXPECT_EQ(kept, out) << "the kept log holds what was printed";

    const QString shown = QStringLiteral("\uFFFD[2J\uFFFD2026/01/01 00:00:00 [大楼]");
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}\\D\\d\\d\\D\\d\\d \\d\\d\\D\\d\\d\\D\\d\\d \\[大楼\\]"));
    for (const auto& [name, text] : {std::pair{"standard output", out}, std::pair{"the kept log", kept}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(text.contains('\x1b')) << text.toStdString();
        EXPECT_FALSE(text.contains('\r')) << text.toStdString();
        int refusals = 0;
        int visits = 0;
        for (const QString& line : QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts)) {
            EXPECT_TRUE(stamp.match(line).hasMatch()) << "a line the program did not write: " << line.toStdString();
            EXPECT_FALSE(line.startsWith(QStringLiteral("2026/01/01 00:00:00"))) << line.toStdString();
            if (line.contains(QStringLiteral("forged"))) {
                ++refusals;
                EXPECT_TRUE(line.endsWith(QStringLiteral("[系统]处理每日翻牌事件失败，错误:") + shown +
                                          QStringLiteral("[系统]forged。")))
                    << line.toStdString();
            }
            if (line.contains(QStringLiteral("nick"))) {
                ++visits;
                EXPECT_TRUE(line.contains(QStringLiteral("【") + shown + QStringLiteral("nick】")))
                    << line.toStdString();
            }
        }
        EXPECT_EQ(refusals, 1) << text.toStdString();
        EXPECT_GE(visits, 1) << text.toStdString();
    }
}

// Without a window the program never maps Qt Gui, the widgets or the browser engine: the dynamic loader's
// own account of every library the process loaded says so, for a whole start that signs in and ends.
TEST(HeadlessDemo, LoadsNoWindowLibraries)
{
    ScopedDataRoot dataRoot;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("10001"), quickTimings()));
    QProcess tallo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    tallo.setProcessEnvironment(environment);
    ASSERT_TRUE(runTallo({QStringLiteral("--demo"), QStringLiteral("--passes"), QStringLiteral("0"),
                          QStringLiteral("--data-dir"), dataRoot.path()},
                         tallo));
    const QString loaded = QString::fromUtf8(tallo.readAllStandardError());
    EXPECT_EQ(tallo.exitCode(), 0) << loaded.toStdString();
    ASSERT_TRUE(loaded.contains(QStringLiteral("file=libQt6Core.so"))) << "no account of the libraries loaded";
    for (const char* library : {"libtallo_browser", "libQt6Widgets", "libQt6Gui", "libQt6WebEngine"})
        EXPECT_FALSE(loaded.contains(QString::fromLatin1(library))) << library << " was loaded";
}

// The options are read before the window platform: with no display at all, --help, --version and
// a wrong option answer as usual in both programs, and the window asked for without a display is a clear
// refusal.
TEST(TalloWithoutDisplay, OptionsAnswerAndTheWindowIsRefusedCleanly)
{
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* output; // found in standard output or error
        bool desktopOnly = false;
    };
    const Case cases[] = {
        {"--help", {QStringLiteral("--help")}, 0, "--password-file"},
        {"--version", {QStringLiteral("--version")}, 0, TALLO_VERSION_TEXT},
        {"an unknown option", {QStringLiteral("--no-such-option")}, HeadlessRunner::Usage, "no-such-option"},
        {"a password file that is not there",
         {QStringLiteral("--headless"), QStringLiteral("--qq"), QStringLiteral("10001"),
          QStringLiteral("--password-file"), QStringLiteral("/nonexistent/tallo.password")},
         HeadlessRunner::Usage,
         "cannot read the password file /nonexistent/tallo.password"},
        {"friends for a world that is not started",
         {QStringLiteral("--headless"), QStringLiteral("--demo-friends"), QStringLiteral("10")},
         HeadlessRunner::Usage,
         "--demo-friends"},
        {"no QQ number", {QStringLiteral("--headless")}, HeadlessRunner::Usage, "needs --qq NUMBER"},
        {"the window", {}, HeadlessRunner::SetupFailed, "tallo-headless", true},
    };
    QStringList programs = {QStringLiteral(TALLO_HEADLESS_BINARY)};
#ifdef TALLO_DESKTOP_BINARY
    programs << QStringLiteral(TALLO_DESKTOP_BINARY);
#endif
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    ScopedDataRoot dataRoot;
    environment.insert(QStringLiteral("TALLO_DATA_DIR"), dataRoot.path());
    for (const QString& program : programs) {
        const bool desktop = !program.endsWith(QStringLiteral("tallo-headless"));
        for (const Case& c : cases) {
            if (c.desktopOnly && !desktop)
                continue;
            SCOPED_TRACE(program.toStdString() + ": " + c.name);
            QProcess tallo;
            tallo.setProcessEnvironment(environment);
            tallo.start(program, c.arguments);
            ASSERT_TRUE(tallo.waitForFinished(60000)) << "tallo did not end";
            const QString output = QString::fromUtf8(tallo.readAllStandardOutput() + tallo.readAllStandardError());
            EXPECT_EQ(tallo.exitStatus(), QProcess::NormalExit) << output.toStdString();
            EXPECT_EQ(tallo.exitCode(), c.exitCode) << output.toStdString();
            EXPECT_TRUE(output.contains(QString::fromLatin1(c.output))) << output.toStdString();
        }
    }
}

// The processes whose parent is `parent`, from the kernel's table.
QList<pid_t> childrenOf(pid_t parent)
{
    QList<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid)
            continue;
        // "pid (comm) state ppid …"; comm may hold spaces, so the fields are counted after its ")".
        const QByteArray stat = readFileBytes(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == int(parent))
            children << pid;
    }
    return children;
}

// Waits until the process `pid` has ended, at most limitMs: a pidfd becomes readable when it does.
bool endsWithin(pid_t pid, int limitMs)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH; // already gone
    pollfd p{fd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, limitMs) == 1;
    ::close(fd);
    return ended;
}

#ifdef TALLO_DESKTOP_BINARY
// The processes whose command line holds `text`.
QList<pid_t> processesNaming(const QByteArray& text)
{
    QList<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (isPid && readFileBytes(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline")).contains(text))
            found << pid;
    }
    return found;
}

// The window asked for where no display can be opened — none named, an empty name, a display that is not
// there (as after an ssh login without forwarding), a platform Qt cannot start — is the same one line and
// the set-up exit code, never an abort inside Qt with its own lines. With --demo the world started for the
// window ends with the program.
TEST(TalloWithoutDisplay, ADisplayThatCannotBeOpenedIsOneLineAndTheSetUpCode)
{
    // A display number no X server here listens on.
    int unused = 97;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused)))
        ++unused;
    const QString absent = QStringLiteral(":%1").arg(unused);
    struct Case {
        const char* name;
        QList<QPair<const char*, QString>> set; // the rest of DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM unset
        bool demo = false;
    };
    const Case cases[] = {
        {"nothing named", {}},
        {"DISPLAY empty", {{"DISPLAY", QString()}}},
        {"every variable empty",
         {{"DISPLAY", QString()}, {"WAYLAND_DISPLAY", QString()}, {"QT_QPA_PLATFORM", QString()}}},
        {"DISPLAY not there", {{"DISPLAY", absent}}},
        {"DISPLAY not there, xcb asked for", {{"DISPLAY", absent}, {"QT_QPA_PLATFORM", QStringLiteral("xcb")}}},
        {"a Wayland display not there",
         {{"WAYLAND_DISPLAY", QStringLiteral("tallo-no-such-display")},
          {"QT_QPA_PLATFORM", QStringLiteral("wayland")}}},
        {"DISPLAY not there, with the demo world", {{"DISPLAY", absent}}, true},
    };
    const QString line = QStringLiteral(
        "tallo: no display to show the window on; run tallo-headless or tallo --headless (see --help)\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDataRoot dataRoot;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        for (const auto& [name, value] : c.set)
            environment.insert(QString::fromLatin1(name), value);
        environment.insert(QStringLiteral("TALLO_DATA_DIR"), dataRoot.path());
        QStringList arguments;
        if (c.demo)
            arguments << QStringLiteral("--demo") << QStringLiteral("--data-dir") << dataRoot.path();
        QProcess tallo;
        tallo.setProcessEnvironment(environment);
        tallo.start(QStringLiteral(TALLO_DESKTOP_BINARY), arguments);
        ASSERT_TRUE(tallo.waitForFinished(60000)) << "tallo did not end";
        const QString out = QString::fromUtf8(tallo.readAllStandardOutput());
        const QString err = QString::fromUtf8(tallo.readAllStandardError());
        EXPECT_EQ(tallo.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(tallo.exitCode(), HeadlessRunner::SetupFailed) << err.toStdString();
        EXPECT_EQ(err, line);
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        if (c.demo) {
            for (const pid_t world : processesNaming(QFile::encodeName(dataRoot.path()))) {
                const bool ended = endsWithin(world, TestWaitLimitMs);
                EXPECT_TRUE(ended) << "the demo world outlived the program";
                if (!ended)
                    ::kill(world, SIGKILL);
            }
        }
    }
}
#endif

// --demo's world is a child process of the program, and it never outlives it: not when the program is
// stopped (Ctrl-C, SIGTERM) and not when it is killed, which no code of its own can see.
TEST(DemoWorldProcess, EndsWithTheProgramHoweverTheProgramEnds)
{
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        ScopedDataRoot dataRoot;
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("10001"), quickTimings()));
        QProcess tallo;
        tallo.start(QStringLiteral(TALLO_HEADLESS_BINARY),
                    {QStringLiteral("--demo"), QStringLiteral("--data-dir"), dataRoot.path()});
        // Playing: the world answered, and the program's own stop signals are in place (a friend's floor is
        // only visited by the worker, which starts after them).
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains("楼层信息成功。") && tallo.state() != QProcess::NotRunning &&
               waited.elapsed() < TestWaitLimitMs) {
            tallo.waitForReadyRead(100);
            out += tallo.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("楼层信息成功。")) << out.toStdString() << tallo.readAllStandardError().toStdString();
        const QList<pid_t> children = childrenOf(pid_t(tallo.processId()));
        ASSERT_EQ(children.size(), 1);
        EXPECT_TRUE(readFileBytes(QStringLiteral("/proc/%1/cmdline").arg(children[0])).contains("tallo-sim"));

        ::kill(pid_t(tallo.processId()), signal);
        ASSERT_TRUE(tallo.waitForFinished(TestWaitLimitMs));
        if (signal != SIGKILL) {
            EXPECT_EQ(tallo.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(tallo.exitCode(), HeadlessRunner::Ok) << tallo.readAllStandardError().toStdString();
        }
        const bool ended = endsWithin(children[0], TestWaitLimitMs);
        EXPECT_TRUE(ended) << "the world outlived the program";
        if (!ended)
            ::kill(children[0], SIGKILL);
    }
}

// An own floor of 100,000 chairs from a hostile world: SIGTERM once the care of that floor has begun (its
// star raise asked for) ends the program at its next pause point, cleanly, within the usual wait — not
// after hours of care on a floor no game has.
TEST(HeadlessStop, SigtermEndsTheProgramAfterAFloorOfAHundredThousandChairs)
{
    ScopedDataRoot dataRoot;
    tallosim::WorldOptions options;
    options.programFile = QStringLiteral(TALLO_HEADLESS_BINARY);
    const QString hostsFile = dataRoot.file(QStringLiteral("hosts.xml"));
    const std::unique_ptr<tallosim::GameWorld> world = startTestWorld(options, hostsFile);
    ASSERT_TRUE(world);
    QString error;
    QByteArray chairs;
    for (int i = 0; i < 100000; ++i) {
        chairs += (i ? ",{\"id\":" : "{\"id\":") + QByteArray::number(100000 + i) +
                  ",\"x\":2,\"lv\":1,\"guest\":{\"tp\":1,\"st\":3,\"endsIn\":7200}}";
    }
    const QByteArray scenario = QStringLiteral(R"({"holdClock": false, "arrivals": false,
      "accounts": [ {"uin": "%1", "password": "%2", "uid": %3} ],
      "users": [ {"uid": %3, "nickname": "楼主", "gb": 10000, "goderReadyIn": 100000, "networks": ["qzone"],
                  "autoplay": false, "hire": 0, "milk": 0, "cards": 0,
                  "floors": [ {"id": 5000011, "kind": 1, "name": "一楼", "exp": 8000, "star": 1, "chairs": [@]} ]} ]})")
                                    .arg(world->demoAccount(), world->demoPassword())
                                    .arg(world->demoUid())
                                    .toUtf8()
                                    .replace("@", chairs);
    ASSERT_TRUE(world->loadScenarioText(scenario, &error)) << error.toStdString();
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world->demoAccount(), quickTimings()));
    const QString passwordFile = dataRoot.file(QStringLiteral("password"));
    ASSERT_TRUE(writeFileBytes(passwordFile, world->demoPassword().toUtf8()));
    ASSERT_TRUE(QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner));

    QProcess tallo;
    tallo.start(QStringLiteral(TALLO_HEADLESS_BINARY),
                {QStringLiteral("--qq"), world->demoAccount(), QStringLiteral("--password-file"), passwordFile,
                 QStringLiteral("--hosts"), hostsFile, QStringLiteral("--data-dir"), dataRoot.path()});
    // Level 10 and 10000 coins: a floor laid out is first raised a star, and from that request on no pause
    // point comes before the work chairs have been gone through. A floor refused is never raised.
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    const auto careBegun = [&] {
        return out.contains("获取用户店铺信息失败。") ||
               !world->journal().byEndpoint(QStringLiteral("store.upStar")).empty();
    };
    while (!careBegun() && tallo.state() != QProcess::NotRunning && waited.elapsed() < TestWaitLimitMs) {
        tallo.waitForReadyRead(100);
        out += tallo.readAllStandardOutput();
    }
    ASSERT_TRUE(careBegun()) << out.toStdString() << tallo.readAllStandardError().toStdString();

    ::kill(pid_t(tallo.processId()), SIGTERM);
    const bool ended = tallo.waitForFinished(TestWaitLimitMs);
    if (!ended) {
        tallo.kill();
        tallo.waitForFinished(TestWaitLimitMs);
    }
    out += tallo.readAllStandardOutput();
    ASSERT_TRUE(ended) << "SIGTERM did not end the program within " << TestWaitLimitMs << " ms";
    EXPECT_EQ(tallo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tallo.exitCode(), HeadlessRunner::Ok) << tallo.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("获取用户店铺信息失败。")) << "the floor is refused as absurd" << out.toStdString();
    EXPECT_FALSE(out.contains("[系统]读取个人信息成功。"));
}

// A world that cannot start is one clear message and the set-up exit code: the world's program missing
// beside the program, or ending before it said it was ready (with what it said).
TEST(DemoWorldProcess, AWorldThatCannotStartIsOneMessageAndExitCodeFour)
{
    struct Case {
        const char* name;
        const char* world; // the script put beside the program as tallo-sim; nullptr: none
        const char* message;
    };
    const Case cases[] = {
        {"no world beside the program", nullptr, "tallo-sim is not there"},
        {"a world that ends at once", "#!/bin/sh\necho 'no port left' >&2\nexit 3\n",
         "ended with exit code 3 before it was ready: no port left"},
        {"a world that ends without a word", "#!/bin/sh\nexit 0\n", "ended with exit code 0 before it was ready"},
        {"a world that is no program", "not a program\n", "tallo-sim: Exec format error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDataRoot folder;
        // A copy of the program in a folder of its own, with the world as the case has it beside it.
        const QString program = folder.file(QStringLiteral("tallo-headless"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TALLO_HEADLESS_BINARY), program));
        if (c.world) {
            const QString world = folder.file(QStringLiteral("tallo-sim"));
            ASSERT_TRUE(writeFileBytes(world, c.world));
            ASSERT_TRUE(QFile::setPermissions(world, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        QProcess tallo;
        tallo.start(program,
                    {QStringLiteral("--demo"), QStringLiteral("--data-dir"), folder.file(QStringLiteral("data"))});
        ASSERT_TRUE(tallo.waitForFinished(TestWaitLimitMs));
        const QString said = QString::fromUtf8(tallo.readAllStandardError()).trimmed();
        EXPECT_EQ(tallo.exitCode(), HeadlessRunner::SetupFailed) << said.toStdString();
        EXPECT_EQ(said.count(u'\n'), 0) << said.toStdString();
        EXPECT_TRUE(said.startsWith(QStringLiteral("tallo-headless: cannot start the demo world: ")))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.message))) << said.toStdString();
        EXPECT_TRUE(tallo.readAllStandardOutput().isEmpty());
    }
}

} // namespace
