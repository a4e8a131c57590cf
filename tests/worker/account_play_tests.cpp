// The flows behind the Start/Stop button and a sign-in, without a window.
#include "ManualClock.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "core/BeijingTime.h"
#include "notify/Message.h"
#include "settings/SettingsFiles.h"
#include "state/EarningsLedger.h"
#include "worker/AccountMessages.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"
#include "worker/MessageWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using StartAction = AccountPlay::StartAction;

class AccountPlayTest : public ::testing::Test {
protected:
    AccountPlayTest() : play(clock, HostSettings{}) { clock.setOnChange(wakeEventLoop); }
    ~AccountPlayTest() override
    {
        play.workers().stop();
        clock.setOnChange({});
    }

    void writeTimingFile()
    {
        QString error;
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(play.CurrentQQ(), TimeSettings{}, &error)) << error.toStdString();
    }

    ScopedDataRoot dataRoot;
    ManualClock clock;
    AccountPlay play;
};

TEST_F(AccountPlayTest, StartBeforeSignInDoesNothing)
{
    EXPECT_EQ(play.startOrStop(), StartAction::NotSignedIn);
    EXPECT_EQ(play.state().startCaption(), QStringLiteral("开始"));
    EXPECT_FALSE(play.SignedIn());
}

TEST_F(AccountPlayTest, StartWithoutTimingFileAsksForTheTimingDialog)
{
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), true));
    EXPECT_EQ(play.startOrStop(), StartAction::OpenTimingDialog);
    EXPECT_EQ(play.state().startCaption(), QStringLiteral("开始"));
    EXPECT_FALSE(play.workers().current()->hasStarted());
}

TEST_F(AccountPlayTest, SignInWithoutTheGameBoxHasNoWorkerToStart)
{
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), false));
    writeTimingFile();
    EXPECT_EQ(play.workers().current(), nullptr);
    EXPECT_EQ(play.startOrStop(), StartAction::NoWorker);
}

TEST_F(AccountPlayTest, SignInLoadsTheAccountsSettings)
{
    TimeSettings timing;
    timing.TimeScan = 33;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("10002"), timing));
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10002"), QString(), false));
    EXPECT_EQ(play.CurrentQQ(), QStringLiteral("10002"));
    EXPECT_EQ(play.settings().timeSettings.get().TimeScan, 33);
    EXPECT_EQ(play.settings().configSettings.get().LogClean, 4); // no options file: its defaults
}

TEST_F(AccountPlayTest, TheCaptionRecordsWhetherTheWorkerRuns)
{
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), true));
    writeTimingFile();
    EXPECT_EQ(play.startOrStop(), StartAction::Started);
    EXPECT_EQ(play.state().startCaption(), QStringLiteral("停止"));
    EXPECT_EQ(play.startOrStop(), StartAction::Stopped); // returns once the worker has paused
    EXPECT_EQ(play.state().startCaption(), QStringLiteral("开始"));
    EXPECT_TRUE(play.workers().current()->isPaused());
    EXPECT_EQ(play.startOrStop(), StartAction::Started);
}

// Stop saves the friends' times and protection at once: the worker here never reaches the save at the end
// of its pass, since the clock does not move past the pass's first wait.
TEST_F(AccountPlayTest, StopWritesTheFriendCache)
{
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), true));
    writeTimingFile();
    ASSERT_EQ(play.startOrStop(), StartAction::Started);
    FriendRecord f;
    f.Uid = 42;
    f.UFrom = 1;
    f.ActionTime = 1797213660;
    f.White = true;
    play.state().addFriends({f});
    const QString cache = dataRoot.file(QStringLiteral("tallo/10001/Friend.xml"));
    ASSERT_FALSE(QFileInfo::exists(cache));
    ASSERT_EQ(play.startOrStop(), StartAction::Stopped);
    // Written by the held worker, on its thread, as soon as it is held; what is asked of it after runs after.
    bool saved = false;
    play.workers().current()->SaveFriendCache([&saved] { saved = true; });
    ASSERT_TRUE(processEventsUntil([&saved] { return saved; }, "the friend cache to be written"));
    EXPECT_TRUE(
        readFileBytes(cache).contains(R"(<Friend uid="42" action="1797213660" Need="0" Level="0" White="1" />)"))
        << readFileBytes(cache).constData();
}

// A countdown reads the play's clock: it ends with the play, never later.
TEST_F(AccountPlayTest, ACountdownEndsWithItsSession)
{
    ManualClock ownClock;
    {
        AccountPlay shortLived(ownClock, HostSettings{});
        shortLived.context().startCountdown(qint32(beijingNow(ownClock)) + 3600);
        ASSERT_TRUE(ownClock.waitForSleepers(1)) << "the countdown waits for its next second";
    }
    EXPECT_EQ(ownClock.sleepers(), 0);
    EXPECT_EQ(ownClock.waitsEnded(), ownClock.waitsStarted());
}

TEST_F(AccountPlayTest, ASecondSignInReplacesARunningWorker)
{
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), true));
    writeTimingFile();
    // The status texts are posted: several may be shown between two looks.
    bool passBegun = false;
    QObject::connect(&play.state(), &ShownState::statusChanged, [&passBegun](const QString& text) {
        passBegun = passBegun || text == QStringLiteral("开始执行策略.");
    });
    ASSERT_EQ(play.startOrStop(), StartAction::Started);
    ASSERT_TRUE(processEventsUntil([&] { return passBegun; }, "the first pass to begin"));
    int replaced = 0;
    QObject::connect(&play.workers(), &WorkerHost::replaced, [&] { ++replaced; });

    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), true));
    EXPECT_EQ(replaced, 1);
    ASSERT_NE(play.workers().current(), nullptr);
    EXPECT_FALSE(play.workers().current()->hasStarted());
    // The new worker waits for 开始, and the caption says so: one press starts it.
    EXPECT_EQ(play.state().startCaption(), QStringLiteral("开始"));
    EXPECT_EQ(play.startOrStop(), StartAction::Started);
    EXPECT_TRUE(play.workers().current()->hasStarted());
    EXPECT_EQ(play.state().startCaption(), QStringLiteral("停止"));
}

// ---------------------------------------------------------------------------------------------
// What the window shows of the worker: 开始/停止 says what a press does, the status bar the state

const QString kReady = QStringLiteral("已进入游戏，点击“开始”执行策略。");
const QString kPlaying = QStringLiteral("正在执行策略。");
const QString kHeld = QStringLiteral("已停止执行策略，点击“开始”继续。");

class WorkerStateTest : public AccountPlayTest {
protected:
    RawHttpServer errorAnswers{
        [](const RawHttpServer::Request&) { return std::optional<QByteArray>(RawHttpServer::answer(500, {}, "")); }};
    WorkerStateTest()
    {
        // Every service on a loopback port nobody listens on: a call fails at once (a host name to
        // resolve could hold each call for seconds).
        for (const QString& name : HostSettings::names())
            play.context().hosts.set(name, QStringLiteral("127.0.0.1:1"));
        // Tied to a member: the play's own end (in the base's destructor) shows a status too.
        QObject::connect(&play.state(), &ShownState::statusChanged, &alive,
                         [this](const QString& text) { statuses << text; });
    }

    // Signed in with the game box, the bootstrap over; the timing file is there.
    void signInAndOpenTheGame(const TimeSettings& timing = quickTimings())
    {
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("10001"), timing));
        ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), true));
        waitForBootstrap(*play.workers().current());
        ASSERT_TRUE(processEventsUntil([&] { return play.state().status() == kReady; }, "the worker ready"));
    }

    // Started, then stopped for good by an error in its first pass ("countdown broken"). Every service
    // answers with an error status, so the bootstrap of a restart fails at once, never for a network
    // reason it would wait out.
    void stopTheWorkerWithAnError()
    {
        for (const QString& name : HostSettings::names())
            play.context().hosts.set(name, errorAnswers.hostPort());
        ASSERT_NO_FATAL_FAILURE(signInAndOpenTheGame());
        play.context().startCountdown = [](qint32) { throw std::runtime_error("countdown broken"); };
        ASSERT_EQ(play.startOrStop(), StartAction::Started);
        withinLimit("the worker to end", [&] { play.workers().current()->waitUntilEnded(); });
    }

    QString caption() { return play.state().startCaption(); }
    QString status() { return play.state().status(); }

    // The seconds of a countdown text, or -1.
    static int countdownSeconds(const QString& text)
    {
        static const QRegularExpression countdown(QStringLiteral("^(\\d+)秒后，执行下一操作。$"));
        const QRegularExpressionMatch m = countdown.match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    // Moves the clock on; once every thread that slept on it (the minute clock, a countdown, the worker)
    // waits again, what they handed over before is served.
    void advanceAndLetEveryoneWaitAgain(qint64 ms)
    {
        const int sleeping = clock.sleepers();
        const qint64 waits = clock.waitsStarted();
        clock.advance(ms);
        ASSERT_TRUE(processEventsUntil([&] { return clock.waitsStarted() >= waits + sleeping; },
                                       "every sleeper to wait again"));
        QCoreApplication::processEvents();
    }

    QStringList statuses;
    QObject alive;
};

// The caption comes from the worker and nothing else: a second sign-in, a stop, an error that ended the
// worker each leave it saying what the next press does.
TEST_F(WorkerStateTest, TheCaptionSaysWhatAPressDoes)
{
    signInAndOpenTheGame();
    EXPECT_EQ(caption(), QStringLiteral("开始"));
    EXPECT_TRUE(play.state().startEnabled());
    EXPECT_EQ(play.startOrStop(), StartAction::Started);
    EXPECT_EQ(caption(), QStringLiteral("停止"));
    EXPECT_EQ(play.startOrStop(), StartAction::Stopped);
    EXPECT_EQ(caption(), QStringLiteral("开始"));
    EXPECT_EQ(status(), kHeld);
    EXPECT_EQ(play.startOrStop(), StartAction::Started);

    // Another account while this one plays: its worker waits for 开始, and the caption says 开始.
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("20002"), quickTimings()));
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("20002"), QString(), true));
    EXPECT_EQ(caption(), QStringLiteral("开始"));
    waitForBootstrap(*play.workers().current());
    ASSERT_TRUE(processEventsUntil([&] { return status() == kReady; }, "the new worker ready"));
    EXPECT_EQ(caption(), QStringLiteral("开始"));
    EXPECT_EQ(play.startOrStop(), StartAction::Started);
    EXPECT_EQ(caption(), QStringLiteral("停止"));
}

// An error that ends the worker for good leaves 开始 (it does not run), the reason in the status bar,
// and a press that says it cannot start rather than doing nothing.
TEST_F(WorkerStateTest, AWorkerThatAnErrorStoppedSaysSoAndCannotBeStarted)
{
    ASSERT_NO_FATAL_FAILURE(stopTheWorkerWithAnError());
    ASSERT_TRUE(processEventsUntil([&] { return caption() == QStringLiteral("开始"); }, "the caption to follow"));
    EXPECT_EQ(status(), QStringLiteral("工作线程已停止：countdown broken"));
    EXPECT_EQ(play.workers().stateLabel(), QStringLiteral("工作线程已停止"));
    EXPECT_EQ(play.startOrStop(), StartAction::WorkerStopped);
    EXPECT_EQ(caption(), QStringLiteral("开始"));
}

// Keeps the messages it is handed (on the UI thread: the watcher's own).
class KeptMessages final : public MessageSink {
public:
    bool post(const Message& message) override
    {
        messages.push_back(message);
        return true;
    }
    std::vector<Message> messages;
};

// The play's messages: a worker an error stopped for good is told once, in its line's words, for the
// account it played; a picture code wanted is told for the account the record is of, also when the window
// signs in another account.
TEST_F(WorkerStateTest, ThePlaysMessagesFollowItsWorkersAndItsAccount)
{
    KeptMessages kept;
    AccountMessages messages(play, kept, MessageRules{});
    ASSERT_NO_FATAL_FAILURE(stopTheWorkerWithAnError());
    const auto stopped = [&] {
        return std::count_if(kept.messages.begin(), kept.messages.end(),
                             [](const Message& m) { return m.event == MessageEvent::PlayStopped; });
    };
    ASSERT_TRUE(processEventsUntil([&] { return stopped() > 0; }, "the play-stopped message"));
    const Message& told = *std::find_if(kept.messages.begin(), kept.messages.end(),
                                        [](const Message& m) { return m.event == MessageEvent::PlayStopped; });
    EXPECT_EQ(told.account, QStringLiteral("10001"));
    EXPECT_EQ(told.text, QStringLiteral("执行策略出错，工作线程已停止：countdown broken。请重新登录。"));
    EXPECT_EQ(told.state, QStringLiteral("已停止：countdown broken"));
    EXPECT_EQ(stopped(), 1);

    // The window's sign-in dialog asks another account for a picture code.
    const size_t before = kept.messages.size();
    play.records().noteSigningIn(QStringLiteral("20002"));
    play.records().status().setPictureCode(QStringLiteral("/d/p.jpg"), QStringLiteral("/d/c.txt"));
    ASSERT_EQ(kept.messages.size(), before + 1);
    EXPECT_EQ(kept.messages.back().event, MessageEvent::PictureCodeWanted);
    EXPECT_EQ(kept.messages.back().account, QStringLiteral("20002"));
    ASSERT_NE(messages.watcher(), nullptr);
    EXPECT_EQ(messages.watcher()->account(), QStringLiteral("20002"));
}

// After 停止 the countdown counts on (a 开始 during the sleep shows it again, the seconds gone by
// counted), but neither it nor a text the worker left on its way to the pause replaces what the status
// bar says: that the play is stopped.
TEST_F(WorkerStateTest, AfterStopTheCountdownCountsOnUnseenAndShowsAgainAfterStart)
{
    signInAndOpenTheGame();
    ASSERT_EQ(play.startOrStop(), StartAction::Started);
    ASSERT_TRUE(processEventsUntil([&] { return countdownSeconds(status()) > 0; }, "the sleep's countdown"));
    const int first = countdownSeconds(status());
    EXPECT_EQ(play.workers().nextWakeTime(), play.state().plan().wakeTime);

    ASSERT_EQ(play.startOrStop(), StartAction::Stopped);
    ASSERT_TRUE(processEventsUntil([&] { return status() == kHeld; }, "the stopped state"));
    EXPECT_EQ(play.workers().nextWakeTime(), 0) << "no wake time while stopped";
    statuses.clear();
    // A text the worker posted before it was held, arriving now.
    play.workers().current()->session().showStatus(QStringLiteral("开始移动顾客"));
    // Three seconds of the sleep: the countdown wakes once, hands its text over and waits again.
    advanceAndLetEveryoneWaitAgain(3000);
    EXPECT_TRUE(statuses.isEmpty()) << statuses.join(u'|').toStdString();
    EXPECT_EQ(status(), kHeld);

    ASSERT_EQ(play.startOrStop(), StartAction::Started);
    EXPECT_EQ(status(), kPlaying);
    ASSERT_TRUE(processEventsUntil([&] { return clock.sleepers() == 3; }, "the worker back in its sleep"));
    advanceAndLetEveryoneWaitAgain(1000);
    EXPECT_EQ(countdownSeconds(status()), first - 4) << status().toStdString();
}

// Calls that cannot reach the network make the worker wait for it: the status bar says so while it
// waits (and the caption stays 停止: it plays); stopped meanwhile it says stopped, and started again
// it says it waits again.
TEST_F(WorkerStateTest, AGoneNetworkShowsInTheStatusBarUntilItIsBack)
{
    signInAndOpenTheGame();
    // Friends to visit: their floor reads are the calls that find the network gone.
    std::vector<FriendRecord> friends;
    for (int i = 1; i <= 4; ++i) {
        FriendRecord f;
        f.Uid = 500 + i;
        f.UFrom = 1;
        f.Floors = "1001|1";
        friends.push_back(f);
    }
    play.state().addFriends(friends);
    const QString waiting = QStringLiteral("网络连接失败，等待网络恢复。");

    ASSERT_EQ(play.startOrStop(), StartAction::Started);
    ASSERT_TRUE(processEventsUntil([&] { return status() == waiting; }, "the wait for the network"));
    EXPECT_EQ(caption(), QStringLiteral("停止"));
    EXPECT_EQ(play.workers().stateLabel(), QStringLiteral("等待网络恢复"));
    ASSERT_EQ(play.startOrStop(), StartAction::Stopped);
    EXPECT_EQ(status(), kHeld);
    ASSERT_EQ(play.startOrStop(), StartAction::Started);
    EXPECT_EQ(status(), waiting);
}

// A sign-in that ended is made again; while it is (and while a refused one waits to be tried again)
// the status bar says so.
TEST_F(WorkerStateTest, SigningInAgainShowsInTheStatusBar)
{
    play.workers().passwordFor = [](const QString&) { return QString(); };
    signInAndOpenTheGame();
    play.workers().current()->session().signedOut = true;
    ASSERT_EQ(play.startOrStop(), StartAction::Started);
    ASSERT_TRUE(processEventsUntil([&] { return status() == QStringLiteral("QQ登录已失效，正在重新登录。"); },
                                   "the sign-in made again"));
    EXPECT_EQ(caption(), QStringLiteral("停止"));
    EXPECT_EQ(play.workers().stateLabel(), QStringLiteral("正在重新登录"));
}

// The timed close says in the log why the program went, before it goes.
TEST_F(AccountPlayTest, TheTimedCloseWritesItsLineBeforeItCloses)
{
    ConfigSettings config;
    config.CheckTime = true;
    // The close time is the machine's clock time, as the options dialog shows it.
    const QTime now = clock.localNow().time();
    config.CloseTime = QTime(now.hour(), now.minute());
    ASSERT_TRUE(SettingsFiles::SaveConfigSettings(QStringLiteral("10001"), config));
    QStringList linesAtClose;
    play.closeQuietly = [&] { linesAtClose = logTextsOf(play.state()); };
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), false));
    ASSERT_TRUE(processEventsUntil([&] { return !linesAtClose.isEmpty(); }, "the timed close"));
    EXPECT_TRUE(play.QuietClose());
    EXPECT_EQ(linesAtClose, QStringList{QStringLiteral("[系统]已到定时关闭时间%1，Tallo自动关闭。")
                                            .arg(config.CloseTime.toString(QStringLiteral("HH:mm")))});
}

// The statistics strip counts for the signed-in account: signing in again with the same one keeps every
// counter, another account starts all five from zero (each announced, so the window shows it), with or
// without the game box, and counts on from there.
TEST_F(AccountPlayTest, TheCountersStartFromZeroForAnotherAccountOnly)
{
    ShownState& state = play.state();
    const auto counters = [&state] {
        QList<qint64> all;
        for (int c = 0; c < CounterCount; ++c)
            all << state.counter(static_cast<Counter>(c));
        return all;
    };
    const auto countSome = [&state] {
        for (int c = 0; c < CounterCount; ++c)
            state.addToCounter(static_cast<Counter>(c), c + 1);
    };
    QList<Counter> announced;
    QObject::connect(&state, &ShownState::counterChanged, [&announced](Counter c) { announced << c; });
    const QList<qint64> zero(CounterCount, 0);
    const QList<qint64> some{1, 2, 3, 4, 5};
    struct Step {
        const char* qq;
        bool game;
        QList<qint64> after;
    };
    const Step steps[] = {
        {"10001", false, zero}, // the first account: nothing counted yet
        {"10001", true, some},  // the same account again
        {"10002", true, zero},  {"10002", false, some}, {"10001", false, zero},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.qq) + (step.game ? " with the game" : ""));
        announced.clear();
        ASSERT_TRUE(play.afterSignIn(QString::fromLatin1(step.qq), QString(), step.game));
        EXPECT_EQ(counters(), step.after);
        EXPECT_EQ(announced.size(), step.after == zero && &step != steps ? CounterCount : 0);
        countSome();
        EXPECT_EQ(counters(), (QList<qint64>{step.after[0] + 1, step.after[1] + 2, step.after[2] + 3, step.after[3] + 4,
                                             step.after[4] + 5}));
    }
}

TEST_F(AccountPlayTest, AnUnsafeAccountNeverNamesAFile)
{
    QString error;
    EXPECT_FALSE(play.afterSignIn(QStringLiteral("../../etc"), QString(), true, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(play.workers().current(), nullptr); // the steps after the failed settings load are not carried out
    EXPECT_FALSE(play.settings().timingFileExists());
    EXPECT_FALSE(play.settings().saveTiming(&error));
    EXPECT_FALSE(QFileInfo::exists(dataRoot.path() + QStringLiteral("/../etc")));
}

// ---------------------------------------------------------------------------------------------
// The files that outlast the window: the kept log and the earnings ledger

int linesContaining(const ShownState& state, const QString& text)
{
    int n = 0;
    for (const QString& line : state.logLines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

TEST_F(AccountPlayTest, EveryLineIsKeptInTheFileOfItsDayAndClearingTheWindowKeepsThem)
{
    QStringList shown;
    QObject::connect(&play.state(), &ShownState::logAppended, [&shown](const QString& line) { shown << line; });
    // The days of the machine's own calendar, as the lines' stamps.
    clock.setLocalNow(QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)));
    play.state().appendLog(QStringLiteral("[系统]第一行"));
    play.state().appendLog(QStringLiteral("[系统]第二行"));
    clock.setLocalNow(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 1)));
    play.state().appendLog(QStringLiteral("[系统]过了午夜"));
    play.state().clearLog();
    play.state().appendLog(QStringLiteral("[系统]清理之后"));
    ASSERT_EQ(shown.size(), 4);

    const QString folder = KeptRecords::logFolder();
    EXPECT_EQ(folder, dataRoot.file(QStringLiteral("logs")));
    // Exactly the lines the window showed, each in the file of the day it carries.
    EXPECT_EQ(QString::fromUtf8(readFileBytes(folder + QStringLiteral("/tallo-2026-12-14.log"))),
              shown[0] + u'\n' + shown[1] + u'\n');
    EXPECT_EQ(QString::fromUtf8(readFileBytes(folder + QStringLiteral("/tallo-2026-12-15.log"))),
              shown[2] + u'\n' + shown[3] + u'\n');
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral(" [大楼][系统]第一行")));
}

TEST_F(AccountPlayTest, EachAccountKeepsItsOwnLogByBeijingDayAndTheSharedFolderIsLeftAsItWas)
{
    const QString shared = KeptRecords::logFolder();
    const QString old = shared + QStringLiteral("/tallo-2026-12-01.log");
    ASSERT_TRUE(writeFileBytes(old, "an old shared line\n"));
    QStringList shown;
    QObject::connect(&play.state(), &ShownState::logAppended, [&shown](const QString& line) { shown << line; });
    // A machine on UTC: 17:00 there is 01:00 the next day in Beijing, the game's day of the line.
    clock.setLocalNow(QDateTime(QDate(2026, 12, 14), QTime(17, 0, 0), Qt::UTC));
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), false));
    EXPECT_EQ(play.records().keptLogFolder(), dataRoot.file(QStringLiteral("tallo/10001/logs")));
    play.state().appendLog(QStringLiteral("[系统]一号的行"));
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("20002"), QString(), false));
    play.state().appendLog(QStringLiteral("[系统]二号的行"));
    ASSERT_EQ(shown.size(), 2);

    EXPECT_EQ(QString::fromUtf8(readFileBytes(dataRoot.file(QStringLiteral("tallo/10001/logs/tallo-2026-12-15.log")))),
              shown[0] + u'\n');
    EXPECT_EQ(QString::fromUtf8(readFileBytes(dataRoot.file(QStringLiteral("tallo/20002/logs/tallo-2026-12-15.log")))),
              shown[1] + u'\n');
    EXPECT_EQ(QDir(shared).entryList(QDir::Files), QStringList{QStringLiteral("tallo-2026-12-01.log")});
    EXPECT_EQ(readFileBytes(old), QByteArray("an old shared line\n"));
    EXPECT_EQ(KeptRecords::logFolderOf(QStringLiteral("../10001")), shared) << "no folder outside tallo/";
}

TEST_F(AccountPlayTest, ALogFolderThatCannotBeWrittenIsSaidOnceAndTheLogGoesOn)
{
    ASSERT_TRUE(writeFileBytes(dataRoot.file(QStringLiteral("logs")), "a file, not a folder"));
    for (int i = 0; i < 3; ++i)
        play.state().appendLog(QStringLiteral("[系统]行%1").arg(i));
    ASSERT_TRUE(processEventsUntil([&] { return linesContaining(play.state(), QStringLiteral("日志无法写入")) > 0; },
                                   "the message about the log folder"));
    play.state().appendLog(QStringLiteral("[系统]行3"));
    QCoreApplication::processEvents();
    EXPECT_EQ(linesContaining(play.state(), QStringLiteral("日志无法写入")), 1);
    EXPECT_EQ(linesContaining(play.state(), QStringLiteral("[系统]行")), 4);
    EXPECT_TRUE(linesContaining(play.state(), dataRoot.file(QStringLiteral("logs"))) == 1);
}

TEST_F(AccountPlayTest, EarningsGoToTheSignedInAccountsLedgerAsTheyHappen)
{
    ShownState& state = play.state();
    state.addToCounter(Counter::MBAdd, 50); // before sign-in: no account, no ledger
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), false));
    // A sign-in alone writes nothing: the ledger comes with the account's first earning.
    EXPECT_EQ(play.records().ledger(), nullptr);
    EXPECT_TRUE(play.records().ledgerPending());
    EXPECT_FALSE(QFileInfo::exists(dataRoot.file(QStringLiteral("tallo/10001"))));

    state.addToCounter(Counter::MBAdd, 120);
    ASSERT_NE(play.records().ledger(), nullptr);
    EXPECT_EQ(play.records().ledger()->path(), dataRoot.file(QStringLiteral("tallo/10001/ledger.sqlite")));
    state.addToCounter(Counter::servicetime, 1);
    state.addToCounter(Counter::FriendEnterTime, 1);
    state.addToCounter(Counter::checkAllTime, 1); // counted by place where it happens, not here
    state.addToCounter(Counter::stealTime, 1);    // a guest moved on the own floor: not a lure
    state.setCounter(Counter::servicetime, 9);    // the game's own count taken over: not an earning
    state.addEarning(Earning::FriendCollections);
    clock.setLocalNow(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    state.addToCounter(Counter::MBAdd, 7);

    EarningsLedger reader;
    QString error;
    ASSERT_TRUE(reader.open(play.records().ledger()->path(), EarningsLedger::Access::Read, &error))
        << error.toStdString();
    const std::vector<LedgerDay> days = reader.days(QDate(2026, 12, 1), QDate(2026, 12, 31), &error);
    ASSERT_EQ(days.size(), 2u) << error.toStdString();
    EarningsDelta expected;
    expected[Earning::Coins] = 120;
    expected[Earning::GuestsServed] = 1;
    expected[Earning::FriendFloors] = 1;
    expected[Earning::FriendCollections] = 1;
    EXPECT_EQ(days[0].figures.amounts, expected.amounts);
    EXPECT_EQ(days[1].day, QDate(2026, 12, 15));
    EXPECT_EQ(days[1].figures[Earning::Coins], 7);
}

TEST_F(AccountPlayTest, ADamagedLedgerIsSaidOnceLeftAsItWasAndThePlayGoesOn)
{
    const QString path = dataRoot.file(QStringLiteral("tallo/10001/ledger.sqlite"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    const QByteArray damaged = QByteArray("SQLite format 3\0", 16) + QByteArray(3000, '\x13');
    ASSERT_TRUE(writeFileBytes(path, damaged));

    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), true));
    EXPECT_EQ(play.records().ledger(), nullptr);
    EXPECT_NE(play.workers().current(), nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return linesContaining(play.state(), QStringLiteral("收益统计不可用")) > 0; },
                                   "the message about the ledger"));
    play.state().addToCounter(Counter::MBAdd, 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(linesContaining(play.state(), QStringLiteral("收益统计不可用")), 1);
    EXPECT_EQ(linesContaining(play.state(), path), 1);
    EXPECT_EQ(readFileBytes(path), damaged);
    EXPECT_EQ(play.state().counter(Counter::MBAdd), 10);
}

} // namespace
