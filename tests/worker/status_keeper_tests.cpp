// The account's status record as the session keeps it: written when the state changes and at each sleep,
// never for a log line or a counter; times in true UTC seconds on a machine in any time zone; 停止 holds
// the worker's own reports; the end is final; another account's sign-in ends the record before.
#include "ManualClock.h"
#include "TestSupport.h"

#include "core/BeijingTime.h"
#include "platform/DataRoot.h"
#include "state/EarningsLedger.h"
#include "state/ShownState.h"
#include "state/StatusRecord.h"
#include "worker/StatusKeeper.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using State = StatusRecord::State;

// A machine on UTC: Beijing's calendar is 8 hours ahead of its own.
const QDateTime UtcMorning(QDate(2027, 1, 4), QTime(9, 0, 0), Qt::UTC);

// The keeper is driven directly here, without a session or a worker: the tests call setState and
// setPlan or change the ShownState it watches, then look at the file. The keeper is declared last,
// and so destroyed first, because it uses the state, the clock and the failure count.
class StatusKeeperTest : public ::testing::Test {
protected:
    // Reads the record back from the disk, so each check covers writing and loading alike. ASSERT
    // can't be used in a function that returns a value; a failed load is reported by EXPECT and
    // gives a default record, with which the test goes on.
    StatusRecord read() const
    {
        QString error;
        const std::optional<StatusRecord> r = StatusRecord::load(keeper.path(), &error);
        EXPECT_TRUE(r) << error.toStdString();
        return r.value_or(StatusRecord{});
    }
    // No ledger is given, so the day's figures are those of this run. The keeper gets the address
    // of the failure count and reads its current value by itself.
    void start() { keeper.setAccount(QStringLiteral("10001"), nullptr, &failed); }

    ScopedDataRoot dataRoot;
    ManualClock clock{UtcMorning};
    ShownState state{clock};
    std::atomic<qint64> failed{0};
    StatusKeeper keeper{state, clock};
};

TEST_F(StatusKeeperTest, NothingIsWrittenBeforeAnAccountAndTheRecordIsTheAccountsOwn)
{
    // A state reported before there is an account is not written, and not even the folder is made.
    keeper.setState(State::Playing);
    EXPECT_EQ(keeper.writes(), 0);
    EXPECT_FALSE(QFileInfo::exists(dataRoot.file(QStringLiteral("tallo"))));
    start();
    keeper.setState(State::SigningIn);
    EXPECT_EQ(keeper.path(), dataRoot.file(QStringLiteral("tallo/10001/status.json")));
    const StatusRecord r = read();
    EXPECT_EQ(r.account, QStringLiteral("10001"));
    EXPECT_EQ(r.state, State::SigningIn);
    EXPECT_EQ(r.pid, QCoreApplication::applicationPid());
    EXPECT_EQ(r.program, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // The clock has not moved since the state was set, so the start of the state and the time of
    // writing are the same second.
    EXPECT_EQ(r.since, UtcMorning.toSecsSinceEpoch());
    EXPECT_EQ(r.written, UtcMorning.toSecsSinceEpoch());
    EXPECT_EQ(r.stateText, QStringLiteral("正在登录QQ"));
}

TEST_F(StatusKeeperTest, LogLinesCountersAndEarningsWaitForTheNextChangeOfState)
{
    start();
    keeper.setState(State::Playing);
    // Taken after the write that Playing caused, so the loop below is measured from a settled
    // count.
    const int writes = keeper.writes();
    // The nickname holds markup on purpose: it must come back from the record unchanged, and its
    // change alone must not cause a write either.
    state.editUserInfo([&](UserInfo& user) { user.MyNick = QStringLiteral("<b>小王</b>"); });
    for (int i = 0; i < 50; ++i) {
        state.appendLog(QStringLiteral("[系统]服务顾客成功"));
        state.addToCounter(Counter::servicetime, 1);
        state.addToCounter(Counter::MBAdd, 10);
        EarningsDelta delta;
        delta[Earning::GuestsServed] = 1;
        delta[Earning::Coins] = 10;
        delta[Earning::Lures] = 1;
        // The window's counters and the day's figures are fed separately. Coins reach both, yet
        // each shows 50 times 10 = 500 and not 1000, so the two are not added together. Lures come
        // with the earnings alone.
        keeper.addEarnings(delta);
    }
    keeper.setState(State::Playing); // the same state again: no write
    EXPECT_EQ(keeper.writes(), writes);

    // The minute that passes is what moves the start of the new state to 60 seconds after the
    // morning.
    clock.advance(60000);
    keeper.setState(State::WaitingNetwork);
    EXPECT_EQ(keeper.writes(), writes + 1);
    const StatusRecord r = read();
    EXPECT_EQ(r.nickname, QStringLiteral("<b>小王</b>"));
    EXPECT_EQ(r.counters.services, 50);
    EXPECT_EQ(r.counters.coins, 500);
    EXPECT_EQ(r.counters.lures, 50);
    EXPECT_EQ(r.today.day, QStringLiteral("2027-01-04"));
    EXPECT_EQ(r.today.guests, 50);
    EXPECT_EQ(r.today.coins, 500);
    EXPECT_EQ(r.since, UtcMorning.toSecsSinceEpoch() + 60);
}

TEST_F(StatusKeeperTest, EachSleepIsWrittenWithItsWakeTimeInTrueSecondsAndThePlanAsPrinted)
{
    start();
    state.appendLog(QStringLiteral("[系统]读取个人信息成功。"));
    keeper.setState(State::Playing);
    EXPECT_TRUE(read().doing.endsWith(QStringLiteral("[系统]读取个人信息成功。"))) << "the last line while playing";

    // The worker counts in true Unix seconds, whatever the machine's zone.
    const qint32 now = qint32(beijingNow(clock));
    // The worker's clock value must equal the machine's true epoch seconds; the sums with 600 and
    // 300 below rest on it.
    ASSERT_EQ(qint64(now), UtcMorning.toSecsSinceEpoch());
    // The second round sets the same plan while the record already says Sleeping. Unlike a
    // repeated setState, it is written again.
    for (int sleep = 1; sleep <= 2; ++sleep) {
        SCOPED_TRACE(sleep);
        WorkPlan plan;
        plan.plannedAt = now;
        plan.wakeTime = now + 600;
        plan.careTime = now + 600;
        const int writes = keeper.writes();
        // Setting the plan is what puts the record to sleep; no setState call is needed. The wake
        // time becomes the end of the state, and the planning time becomes the last pass.
        state.setPlan(plan);
        EXPECT_EQ(keeper.writes(), writes + 1) << "every sleep, the same one again too";
        const StatusRecord r = read();
        EXPECT_EQ(r.state, State::Sleeping);
        EXPECT_EQ(r.until, UtcMorning.toSecsSinceEpoch() + 600);
        EXPECT_EQ(r.lastPass, UtcMorning.toSecsSinceEpoch());
        EXPECT_EQ(r.plan, planLine(plan).split(u'\n', Qt::SkipEmptyParts));
        EXPECT_TRUE(r.doing.isEmpty());
        EXPECT_TRUE(r.stateText.startsWith(QStringLiteral("休息中，"))) << r.stateText.toStdString();
    }
    // The second argument is the time at which the state is due to end and the third is the
    // reason. Both go into the record, here for a wait that needs nothing from the user.
    keeper.setState(State::SigningInAgain, now + 300, QStringLiteral("QQ登录服务没有应答"));
    const StatusRecord again = read();
    EXPECT_EQ(again.until, UtcMorning.toSecsSinceEpoch() + 300);
    EXPECT_EQ(again.why, QStringLiteral("QQ登录服务没有应答"));
    EXPECT_FALSE(again.needsUser());
}

TEST_F(StatusKeeperTest, StopHoldsTheWorkersReportsUntilStartAndAnErrorStopStays)
{
    start();
    // Disabling and enabling the start button marks the beginning and end of the bootstrap. When
    // it is enabled while the caption still says 开始, nobody has started the worker, so the record
    // says Stopped although the worker last reported Playing.
    state.setStartButtonEnabled(false); // a worker's bootstrap
    keeper.setState(State::Playing);
    state.setStartButtonEnabled(true); // bootstrap over, 开始 not pressed (the window)
    EXPECT_EQ(read().state, State::Stopped);
    EXPECT_TRUE(read().needsUser());
    keeper.setState(State::Playing); // posted by the worker before it held
    EXPECT_EQ(read().state, State::Stopped);

    // No new report is made here: the caption alone lifts the hold, and the Playing held back
    // before shows in the record.
    state.setStartButtonCaption(QStringLiteral("停止"));
    EXPECT_EQ(read().state, State::Playing);
    state.setStartButtonCaption(QStringLiteral("开始"));
    EXPECT_EQ(read().state, State::Stopped);
    EXPECT_EQ(read().why, QStringLiteral("已暂停，等待按“开始”"));
    state.setStartButtonCaption(QStringLiteral("停止"));
    // A stop with a reason comes while the caption says 停止, so it is not the user's pause, and its
    // own reason must stand in place of the text about pressing 开始.
    keeper.setState(State::Stopped, 0, QStringLiteral("网络错误"));
    EXPECT_EQ(read().why, QStringLiteral("网络错误"));
    EXPECT_EQ(read().stateText, QStringLiteral("已停止：网络错误"));
}

TEST_F(StatusKeeperTest, ThePicturesFilesOnlyWhileTheCodeIsAwaited)
{
    start();
    // The record carries the two paths just as they are given; no such files exist in this test.
    keeper.setPictureCode(QStringLiteral("/d/picture-code-10001.jpg"), QStringLiteral("/d/picture-code-10001.txt"));
    StatusRecord r = read();
    EXPECT_EQ(r.state, State::PictureCode);
    EXPECT_EQ(r.picture, QStringLiteral("/d/picture-code-10001.jpg"));
    EXPECT_EQ(r.codeFile, QStringLiteral("/d/picture-code-10001.txt"));
    EXPECT_TRUE(r.needsUser());
    // Any leftover path would point the reader to a picture that is no longer asked for, so the
    // next state clears both.
    keeper.setState(State::SigningInAgain);
    r = read();
    EXPECT_TRUE(r.picture.isEmpty() && r.codeFile.isEmpty());
}

TEST_F(StatusKeeperTest, TheEndIsFinalAndAnotherAccountEndsTheOneBefore)
{
    start();
    keeper.setState(State::Playing);
    keeper.setAccount(QStringLiteral("20002"), nullptr, &failed);
    keeper.setState(State::Playing);
    QString error;
    // The keeper's own path already belongs to 20002 here, so the first account's file is found
    // through fileFor.
    const std::optional<StatusRecord> before =
        StatusRecord::load(StatusRecord::fileFor(DataRoot::path(), QStringLiteral("10001")), &error);
    ASSERT_TRUE(before) << error.toStdString();
    EXPECT_EQ(before->state, State::Ended);
    EXPECT_EQ(read().account, QStringLiteral("20002"));

    keeper.end(QStringLiteral("收到停止信号"));
    // Taken after end(), which writes the final state itself. Neither a new state nor a plan,
    // which is otherwise written each time, may add to it.
    const int writes = keeper.writes();
    keeper.setState(State::Playing);
    state.setPlan(WorkPlan{1, 2, 2, {}, false, {}});
    EXPECT_EQ(keeper.writes(), writes);
    EXPECT_EQ(read().state, State::Ended);
    EXPECT_EQ(read().stateText, QStringLiteral("已结束：收到停止信号"));
}

TEST_F(StatusKeeperTest, TheDaysFiguresTurnAtBeijingMidnightNotTheMachines)
{
    start();
    EarningsDelta delta;
    delta[Earning::Coins] = 100;
    delta[Earning::FriendFloors] = 2;
    delta[Earning::OwnCollections] = 1;
    delta[Earning::FriendCollections] = 3;
    keeper.addEarnings(delta);
    // The count is a running total that the keeper reads when it writes, not a number per day.
    failed = 4;
    keeper.setState(State::Playing);
    EXPECT_EQ(read().today.coins, 100);
    EXPECT_EQ(read().today.friends, 2);
    // One collection on the own floor and three at friends are shown as one sum, 4.
    EXPECT_EQ(read().today.collections, 4);
    EXPECT_EQ(read().today.failures, 4);

    // 15:59:59 UTC is 23:59:59 in Beijing; a second later the game's day (and only its day) has turned.
    clock.advance(qint64(QTime(9, 0).secsTo(QTime(15, 59, 59))) * 1000);
    ASSERT_EQ(clock.localNow(), QDateTime(QDate(2027, 1, 4), QTime(15, 59, 59), Qt::UTC));
    keeper.addEarnings(delta);
    keeper.setState(State::WaitingNetwork);
    EXPECT_EQ(read().today.day, QStringLiteral("2027-01-04"));
    EXPECT_EQ(read().today.coins, 200);
    clock.advance(1000);
    // The total is 5 when the new day begins, and the day counts from there: 5 - 5 = 0 failures,
    // while the coins start again with this delta's 100.
    failed = 5;
    keeper.addEarnings(delta);
    keeper.setState(State::Playing);
    const StatusRecord r = read();
    EXPECT_EQ(r.today.day, QStringLiteral("2027-01-05"));
    EXPECT_EQ(r.today.coins, 100);
    EXPECT_EQ(r.today.failures, 0) << "the failures before midnight were the day before's";
    EXPECT_EQ(r.counters.coins, 0) << "the counters are the strip's, which the game's day does not clear";
}

// The ledger's rows are of the machine's days: where those are Beijing's, the day so far comes from it (a
// program started again in the afternoon); elsewhere the day's figures are the run's own.
TEST(StatusKeeperLedger, TheDaySoFarComesFromTheLedgerOnlyWhereItsDaysAreBeijings)
{
    struct Case {
        const char* name;
        // The machine's distance from UTC: 8 hours makes its days Beijing's days, 0 does not.
        int offsetSeconds;
        // The coins expected for the day. The value also decides the guests below: 9 where the
        // ledger is used, 0 where it is not.
        qint64 coins;
    };
    for (const Case& c : {Case{"a machine on Beijing time", 8 * 3600, 700}, Case{"a machine on UTC", 0, 0}}) {
        SCOPED_TRACE(c.name);
        // A new data root for each case, so the second does not find the ledger of the first.
        ScopedDataRoot dataRoot;
        // Both cases fall on 4 January in Beijing, since 15:00 UTC is 23:00 there. The date is
        // thus the same, and only where the machine's days begin and end decides whether the
        // ledger counts.
        const QDateTime afternoon(QDate(2027, 1, 4), QTime(15, 0), Qt::OffsetFromUTC, c.offsetSeconds);
        ManualClock clock(afternoon);
        EarningsLedger ledger;
        QString error;
        ASSERT_TRUE(
            ledger.open(EarningsLedger::fileFor(QStringLiteral("10001")), EarningsLedger::Access::Write, &error))
            << error.toStdString();
        EarningsDelta morning;
        morning[Earning::Coins] = 700;
        morning[Earning::GuestsServed] = 9;
        // Added before the keeper exists, as an earlier run of the day would have left it.
        ASSERT_TRUE(ledger.add(afternoon.date(), morning, &error)) << error.toStdString();

        ShownState state(clock);
        StatusKeeper keeper(state, clock);
        std::atomic<qint64> failed{0};
        keeper.setAccount(QStringLiteral("10001"), &ledger, &failed);
        keeper.setState(State::Playing);
        const std::optional<StatusRecord> r = StatusRecord::load(keeper.path(), &error);
        ASSERT_TRUE(r) << error.toStdString();
        EXPECT_EQ(r->today.day, QStringLiteral("2027-01-04"));
        EXPECT_EQ(r->today.coins, c.coins);
        EXPECT_EQ(r->today.guests, c.coins ? 9 : 0);
    }
}

TEST_F(StatusKeeperTest, AFolderThatCannotBeWrittenIsSaidOnce)
{
    // With a plain file in the place of the folder, the account's folder can't be made below it
    // and each write fails.
    ASSERT_TRUE(writeFileBytes(dataRoot.file(QStringLiteral("tallo")), "a file, not a folder"));
    QStringList said;
    // Connected before the account is set, so a message from that step would be counted too.
    QObject::connect(&keeper, &StatusKeeper::writeFailed, [&](const QString& text) { said << text; });
    start();
    keeper.setState(State::Playing);
    // Each of these calls changes the state and so tries to write again; three failed tries must
    // still give one message.
    keeper.setState(State::WaitingNetwork);
    keeper.setState(State::Playing);
    EXPECT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
}

} // namespace
