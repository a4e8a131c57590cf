// The flows behind the Start/Stop button and a sign-in, without a window.
#include "ManualClock.h"
#include "TestSupport.h"

#include "core/BeijingTime.h"
#include "settings/SettingsFiles.h"
#include "state/EarningsLedger.h"
#include "worker/GameWorker.h"
#include "worker/TalloSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using StartAction = TalloSession::StartAction;

// Each test gets a fresh data root, a hand-moved clock and a session of its own, and plays the UI
// thread itself by processing events. The declaration order of the members is needed: the session
// is built on the clock and keeps its files under the data root, so it is declared last and
// destroyed first.
class SessionTest : public ::testing::Test {
protected:
    // The hook wakes the event loop when the clock changes, so a ProcessEventsUntil on this thread
    // looks at its condition again.
    SessionTest() : session(clock, HostSettings{}) { clock.setOnChange(WakeEventLoop); }
    ~SessionTest() override
    {
        // The worker is stopped while the clock and its hook are still in place. The hook is then
        // cleared before the members are destroyed, so nothing calls it during the teardown.
        session.stopWorker();
        clock.setOnChange({});
    }

    // Needs a signed-in account, since CurrentQQ() names the file that is written. The settings
    // are the defaults: the tests that call this need the file to exist, not particular values in
    // it. A failed ASSERT leaves this helper, not the test that called it.
    void writeTimingFile()
    {
        QString error;
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(session.CurrentQQ(), TimeSettings{}, &error))
            << error.toStdString();
    }

    ScopedDataRoot dataRoot;
    ManualClock clock;
    TalloSession session;
};

// With no account the press changes nothing: the caption still offers a start (开始), and no dialog
// is asked for.
TEST_F(SessionTest, StartBeforeSignInDoesNothing)
{
    EXPECT_EQ(session.startOrStop(), StartAction::Nothing);
    EXPECT_EQ(session.state().startCaption(), QStringLiteral("开始"));
    EXPECT_FALSE(session.SignedIn());
}

// The third argument of afterSignIn is true here, so a worker exists, and the missing timing file
// is what holds the start back. The answer comes before the worker is touched, hence hasStarted()
// stays false.
TEST_F(SessionTest, StartWithoutTimingFileAsksForTheTimingDialog)
{
    ASSERT_TRUE(session.afterSignIn(QStringLiteral("10001"), QString(), true));
    EXPECT_EQ(session.startOrStop(), StartAction::OpenTimingDialog);
    EXPECT_EQ(session.state().startCaption(), QStringLiteral("开始"));
    EXPECT_FALSE(session.Worker()->hasStarted());
}

TEST_F(SessionTest, SignInWithoutTheGameBoxHasNoWorkerToStart)
{
    ASSERT_TRUE(session.afterSignIn(QStringLiteral("10001"), QString(), false));
    // With the timing file in place, the Nothing below can't come from missing settings: it comes
    // from the missing worker.
    writeTimingFile();
    EXPECT_EQ(session.Worker(), nullptr);
    EXPECT_EQ(session.startOrStop(), StartAction::Nothing);
}

TEST_F(SessionTest, SignInLoadsTheAccountsSettings)
{
    TimeSettings timing;
    // The file is saved under 10002 before that account signs in, so reading 33 back shows that
    // afterSignIn loaded it from the account's own file.
    timing.TimeScan = 33;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("10002"), timing));
    ASSERT_TRUE(session.afterSignIn(QStringLiteral("10002"), QString(), false));
    EXPECT_EQ(session.CurrentQQ(), QStringLiteral("10002"));
    EXPECT_EQ(session.timeSettings.get().TimeScan, 33);
    EXPECT_EQ(session.configSettings.get().LogClean, 4); // no options file: its defaults
}

TEST_F(SessionTest, TheCaptionRecordsWhetherTheWorkerRuns)
{
    ASSERT_TRUE(session.afterSignIn(QStringLiteral("10001"), QString(), true));
    writeTimingFile();
    EXPECT_EQ(session.startOrStop(), StartAction::Started);
    EXPECT_EQ(session.state().startCaption(), QStringLiteral("停止"));
    // Since the stopping press blocks until the pause, isPaused() can be checked below without
    // processing events first.
    EXPECT_EQ(session.startOrStop(), StartAction::Stopped); // returns once the worker has paused
    EXPECT_EQ(session.state().startCaption(), QStringLiteral("开始"));
    EXPECT_TRUE(session.Worker()->isPaused());
    // A third press continues with the worker that was paused; no new sign-in is needed.
    EXPECT_EQ(session.startOrStop(), StartAction::Started);
}

// Stop saves the friends' times and protection at once: the worker here never reaches the save at the end
// of its pass, since the clock does not move past the pass's first wait.
TEST_F(SessionTest, StopWritesTheFriendCache)
{
    ASSERT_TRUE(session.afterSignIn(QStringLiteral("10001"), QString(), true));
    writeTimingFile();
    ASSERT_EQ(session.startOrStop(), StartAction::Started);
    FriendRecord f;
    f.Uid = 42;
    f.UFrom = 1;
    f.ActionTime = 1797213660;
    f.White = true;
    session.state().addFriends({f});
    const QString cache = dataRoot.file(QStringLiteral("tallo/10001/Friend.xml"));
    // The file must be absent just before Stop, or finding it later would not show that Stop
    // caused the write.
    ASSERT_FALSE(QFileInfo::exists(cache));
    ASSERT_EQ(session.startOrStop(), StartAction::Stopped);
    // Written by the held worker, on its thread, as soon as it is held; what is asked of it after runs after.
    bool saved = false;
    // The callback sets a local variable by reference, so the test has to wait for it before it
    // returns.
    session.Worker()->SaveFriendCache([&saved] { saved = true; });
    ASSERT_TRUE(ProcessEventsUntil([&saved] { return saved; }, "the friend cache to be written"));
    // Need and Level were not set above and appear with their default 0, White is written as 1 for
    // true, and UFrom has no attribute in this element.
    EXPECT_TRUE(
        ReadFileBytes(cache).contains(R"(<Friend uid="42" action="1797213660" Need="0" Level="0" White="1" />)"))
        << ReadFileBytes(cache).constData();
}

// A countdown reads the session's clock: it ends with the session, never later.
TEST_F(SessionTest, ACountdownEndsWithItsSession)
{
    // A clock apart from the fixture's, so the sleepers and waits counted below belong to the
    // short-lived session alone. It stands outside the inner block because it must outlive that
    // session and be read after it.
    ManualClock ownClock;
    {
        TalloSession shortLived(ownClock, HostSettings{});
        // The target is an absolute time in seconds, one hour ahead. The clock is not moved, so
        // the countdown can't run out by itself and its end must come from the session's
        // destructor.
        shortLived.context().startCountdown(qint32(BeijingNow(ownClock)) + 3600);
        ASSERT_TRUE(ownClock.waitForSleepers(1)) << "the countdown waits for its next second";
    }
    // Checked right after the block without waiting: by the time the destructor has returned, the
    // sleeping wait must be over, and each wait that was started must have ended.
    EXPECT_EQ(ownClock.sleepers(), 0);
    EXPECT_EQ(ownClock.waitsEnded(), ownClock.waitsStarted());
}

TEST_F(SessionTest, ASecondSignInReplacesARunningWorker)
{
    ASSERT_TRUE(session.afterSignIn(QStringLiteral("10001"), QString(), true));
    writeTimingFile();
    // The status texts are posted: several may be shown between two looks.
    bool passBegun = false;
    // Once true, the flag stays true: a later status text must not undo what was already seen.
    QObject::connect(&session.state(), &ShownState::statusChanged, [&passBegun](const QString& text) {
        passBegun = passBegun || text == QStringLiteral("开始执行策略.");
    });
    ASSERT_EQ(session.startOrStop(), StartAction::Started);
    ASSERT_TRUE(ProcessEventsUntil([&] { return passBegun; }, "the first pass to begin"));
    int replaced = 0;
    // Connected after the first sign-in, so the count covers the second one only. A lambda without
    // a context object is called directly in the emit, so the count is up to date when afterSignIn
    // returns.
    QObject::connect(&session, &TalloSession::workerReplaced, [&] { ++replaced; });

    // The same account signs in again, so the timing file written above still serves and the last
    // press can answer Started instead of asking for the dialog.
    ASSERT_TRUE(session.afterSignIn(QStringLiteral("10001"), QString(), true));
    EXPECT_EQ(replaced, 1);
    ASSERT_NE(session.Worker(), nullptr);
    EXPECT_FALSE(session.Worker()->hasStarted());
    // The caption is left as it was: the first press only stops, the second starts the new worker.
    EXPECT_EQ(session.state().startCaption(), QStringLiteral("停止"));
    EXPECT_EQ(session.startOrStop(), StartAction::Stopped);
    EXPECT_FALSE(session.Worker()->hasStarted());
    EXPECT_EQ(session.startOrStop(), StartAction::Started);
    EXPECT_TRUE(session.Worker()->hasStarted());
}

TEST_F(SessionTest, AnUnsafeAccountNeverNamesAFile)
{
    QString error;
    // The flag is true, as in the tests that do get a worker, so the null worker below is due to
    // the refused account. The name holds path steps that would lead out of the data folder.
    EXPECT_FALSE(session.afterSignIn(QStringLiteral("../../etc"), QString(), true, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(session.Worker(), nullptr); // the steps after the failed settings load are not carried out
    EXPECT_FALSE(session.timingFileExists());
    // Saving is refused as well after the failed sign-in, so the account's name can't reach a path
    // by this second way.
    EXPECT_FALSE(session.SaveTimeSettings(&error));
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

TEST_F(SessionTest, EveryLineIsKeptInTheFileOfItsDayAndClearingTheWindowKeepsThem)
{
    QStringList shown;
    // The lines are collected from the signal because clearLog() empties the window's own list,
    // and all four are needed for the comparison with the files.
    QObject::connect(&session.state(), &ShownState::logAppended, [&shown](const QString& line) { shown << line; });
    session.state().appendLog(QStringLiteral("[系统]第一行"));
    session.state().appendLog(QStringLiteral("[系统]第二行"));
    // One second past midnight, with the session still running: the next line must open the new
    // day's file without a restart.
    clock.setLocalNow(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 1)));
    session.state().appendLog(QStringLiteral("[系统]过了午夜"));
    session.state().clearLog();
    session.state().appendLog(QStringLiteral("[系统]清理之后"));
    ASSERT_EQ(shown.size(), 4);

    const QString folder = TalloSession::logFolder();
    EXPECT_EQ(folder, dataRoot.file(QStringLiteral("logs")));
    // Exactly the lines the window showed, each in the file of the day it carries.
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(folder + QStringLiteral("/tallo-2026-12-14.log"))),
              shown[0] + u'\n' + shown[1] + u'\n');
    // The last line was added after clearLog() and follows the one before it, so clearing neither
    // truncates the file nor begins another.
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(folder + QStringLiteral("/tallo-2026-12-15.log"))),
              shown[2] + u'\n' + shown[3] + u'\n');
    // Only the end is compared, since the line starts with its time.
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral(" [大楼][系统]第一行")));
}

TEST_F(SessionTest, EachAccountKeepsItsOwnLogByBeijingDayAndTheSharedFolderIsLeftAsItWas)
{
    const QString shared = TalloSession::logFolder();
    const QString old = shared + QStringLiteral("/tallo-2026-12-01.log");
    // A file already in the shared folder makes two things visible later: whether a line was added
    // to it and whether another file appeared beside it.
    ASSERT_TRUE(WriteFileBytes(old, "an old shared line\n"));
    QStringList shown;
    QObject::connect(&session.state(), &ShownState::logAppended, [&shown](const QString& line) { shown << line; });
    // A machine on UTC: 17:00 there is 01:00 the next day in Beijing, the game's day of the line.
    clock.setLocalNow(QDateTime(QDate(2026, 12, 14), QTime(17, 0, 0), Qt::UTC));
    ASSERT_TRUE(session.afterSignIn(QStringLiteral("10001"), QString(), false));
    EXPECT_EQ(session.keptLogFolder(), dataRoot.file(QStringLiteral("tallo/10001/logs")));
    session.state().appendLog(QStringLiteral("[系统]一号的行"));
    // The second sign-in moves the log at once: the next line goes to 20002's folder, and 10001's
    // file keeps its single line.
    ASSERT_TRUE(session.afterSignIn(QStringLiteral("20002"), QString(), false));
    session.state().appendLog(QStringLiteral("[系统]二号的行"));
    ASSERT_EQ(shown.size(), 2);

    // The file is named for the 15th although the machine's date is the 14th: 17:00 UTC plus 8
    // hours is 01:00 on the next day.
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(dataRoot.file(QStringLiteral("tallo/10001/logs/tallo-2026-12-15.log")))),
              shown[0] + u'\n');
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(dataRoot.file(QStringLiteral("tallo/20002/logs/tallo-2026-12-15.log")))),
              shown[1] + u'\n');
    EXPECT_EQ(QDir(shared).entryList(QDir::Files), QStringList{QStringLiteral("tallo-2026-12-01.log")});
    EXPECT_EQ(ReadFileBytes(old), QByteArray("an old shared line\n"));
    // An account name that is not acceptable falls back to the shared folder instead of being made
    // part of a path.
    EXPECT_EQ(TalloSession::logFolderOf(QStringLiteral("../10001")), shared) << "no folder outside tallo/";
}

TEST_F(SessionTest, ALogFolderThatCannotBeWrittenIsSaidOnceAndTheLogGoesOn)
{
    // A plain file takes the folder's name, so the folder can't be created, whatever rights the
    // user running the test has.
    ASSERT_TRUE(WriteFileBytes(dataRoot.file(QStringLiteral("logs")), "a file, not a folder"));
    // Three lines fail before any event is processed, so a message posted for each failure would
    // show up as three below.
    for (int i = 0; i < 3; ++i)
        session.state().appendLog(QStringLiteral("[系统]行%1").arg(i));
    ASSERT_TRUE(ProcessEventsUntil([&] { return linesContaining(session.state(), QStringLiteral("日志无法写入")) > 0; },
                                   "the message about the log folder"));
    // One more failing line after the message has been shown; the processEvents call after it
    // gives a second message the chance to arrive.
    session.state().appendLog(QStringLiteral("[系统]行3"));
    QCoreApplication::processEvents();
    EXPECT_EQ(linesContaining(session.state(), QStringLiteral("日志无法写入")), 1);
    // Three lines from the loop and this later one make 4: the window keeps them all although none
    // could be written.
    EXPECT_EQ(linesContaining(session.state(), QStringLiteral("[系统]行")), 4);
    EXPECT_TRUE(linesContaining(session.state(), dataRoot.file(QStringLiteral("logs"))) == 1);
}

TEST_F(SessionTest, EarningsGoToTheSignedInAccountsLedgerAsTheyHappen)
{
    ShownState& state = session.state();
    state.addToCounter(Counter::MBAdd, 50); // before sign-in: no account, no ledger
    ASSERT_TRUE(session.afterSignIn(QStringLiteral("10001"), QString(), false));
    // A sign-in alone writes nothing: the ledger comes with the account's first earning.
    EXPECT_EQ(session.ledger(), nullptr);
    EXPECT_TRUE(session.ledgerPending());
    EXPECT_FALSE(QFileInfo::exists(dataRoot.file(QStringLiteral("tallo/10001"))));

    // The first earning after the sign-in creates the ledger, and that same earning must be in it:
    // the day's coins are 120, not 0, and not 170 with the 50 from before the sign-in.
    state.addToCounter(Counter::MBAdd, 120);
    ASSERT_NE(session.ledger(), nullptr);
    EXPECT_EQ(session.ledger()->path(), dataRoot.file(QStringLiteral("tallo/10001/ledger.sqlite")));
    state.addToCounter(Counter::servicetime, 1);
    state.addToCounter(Counter::FriendEnterTime, 1);
    state.addToCounter(Counter::checkAllTime, 1); // counted by place where it happens, not here
    state.addToCounter(Counter::stealTime, 1);    // a guest moved on the own floor: not a lure
    state.setCounter(Counter::servicetime, 9);    // the game's own count taken over: not an earning
    state.addEarning(Earning::FriendCollections);
    clock.setLocalNow(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    state.addToCounter(Counter::MBAdd, 7);

    // A second ledger object reads the file while the session still has its own open, so the
    // earnings must already be committed and not kept back until the session ends.
    EarningsLedger reader;
    QString error;
    ASSERT_TRUE(reader.open(session.ledger()->path(), EarningsLedger::Access::Read, &error)) << error.toStdString();
    const std::vector<LedgerDay> days = reader.days(QDate(2026, 12, 1), QDate(2026, 12, 31), &error);
    ASSERT_EQ(days.size(), 2u) << error.toStdString();
    EarningsDelta expected;
    expected[Earning::Coins] = 120;
    expected[Earning::GuestsServed] = 1;
    expected[Earning::FriendFloors] = 1;
    expected[Earning::FriendCollections] = 1;
    // All amounts are compared at once, so a figure that should have stayed at zero, such as lures
    // from stealTime, fails the test too.
    EXPECT_EQ(days[0].figures.amounts, expected.amounts);
    EXPECT_EQ(days[1].day, QDate(2026, 12, 15));
    EXPECT_EQ(days[1].figures[Earning::Coins], 7);
}

TEST_F(SessionTest, ADamagedLedgerIsSaidOnceLeftAsItWasAndThePlayGoesOn)
{
    const QString path = dataRoot.file(QStringLiteral("tallo/10001/ledger.sqlite"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    // The 16 bytes are the header of a SQLite 3 file. The length is given because the text ends in
    // a zero byte, which would be dropped otherwise. What follows is no valid database content, so
    // the damage lies behind a correct header.
    const QByteArray damaged = QByteArray("SQLite format 3\0", 16) + QByteArray(3000, '\x13');
    ASSERT_TRUE(WriteFileBytes(path, damaged));

    // An existing file is tried at the sign-in itself, without waiting for an earning; its failure
    // must fail neither the sign-in nor the creation of the worker.
    ASSERT_TRUE(session.afterSignIn(QStringLiteral("10001"), QString(), true));
    EXPECT_EQ(session.ledger(), nullptr);
    EXPECT_NE(session.Worker(), nullptr);
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return linesContaining(session.state(), QStringLiteral("收益统计不可用")) > 0; },
                           "the message about the ledger"));
    // An earning with no ledger to take it: the window's counter still goes to 10, and the message
    // is not repeated.
    session.state().addToCounter(Counter::MBAdd, 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(linesContaining(session.state(), QStringLiteral("收益统计不可用")), 1);
    EXPECT_EQ(linesContaining(session.state(), path), 1);
    EXPECT_EQ(ReadFileBytes(path), damaged);
    EXPECT_EQ(session.state().counter(Counter::MBAdd), 10);
}

} // namespace
