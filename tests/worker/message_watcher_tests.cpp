// The messages for a user away from the machine, as the watcher makes them from the account's status record,
// the worker's stop and the ledger: each event once (not once per pass or per probe), in the log's words,
// with the dashboard's page of the account where a picture code is wanted; the day's summary once a day at
// its hour, also for a program started after it, never twice.
#include "ManualClock.h"
#include "TestSupport.h"

#include "notify/Message.h"
#include "state/EarningsLedger.h"
#include "state/ShownState.h"
#include "worker/MessageWatcher.h"
#include "worker/StatusKeeper.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using State = StatusRecord::State;
const QString Account = QStringLiteral("10001");

// Keeps what it is handed, as the sender's queue would take it.
class RecordingSink final : public MessageSink {
public:
    bool post(const Message& message) override
    {
        messages.push_back(message);
        return true;
    }
    std::vector<Message> of(MessageEvent event) const
    {
        std::vector<Message> found;
        for (const Message& m : messages) {
            if (m.event == event)
                found.push_back(m);
        }
        return found;
    }
    std::vector<Message> messages;
};

// A moment of January 2027 in the machine's own zone: the summary's hour is the machine's.
QDateTime localAt(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2027, 1, day), QTime(hour, minute), Qt::LocalTime);
}

class MessageWatcherTest : public ::testing::Test {
protected:
    MessageWatcherTest()
    {
        rules.dashboardUrl = QStringLiteral("https://tallo.example:8443/");
        keeper.setAccount(Account, nullptr, &failed);
    }
    // A watcher as a program makes it for its account, following the keeper's states.
    MessageWatcher& watch(const MessageRules& given)
    {
        watcher = std::make_unique<MessageWatcher>(sink, given, Account, clock);
        QObject::connect(&keeper, &StatusKeeper::stateTaken, watcher.get(), &MessageWatcher::noteState);
        return *watcher;
    }
    MessageWatcher& watch() { return watch(rules); }
    qint64 utcNow() const { return clock.localNow().toSecsSinceEpoch(); }

    ScopedDataRoot dataRoot;
    ManualClock clock{localAt(4, 10)};
    ShownState state{clock};
    std::atomic<qint64> failed{0};
    StatusKeeper keeper{state, clock};
    MessageRules rules;
    RecordingSink sink;
    std::unique_ptr<MessageWatcher> watcher;
};

TEST_F(MessageWatcherTest, APictureCodeIsToldOncePerSignInWithTheDashboardsPageOfTheAccount)
{
    watch();
    keeper.setState(State::SigningIn);
    keeper.setPictureCode(QStringLiteral("/d/tallo/10001/picture.jpg"), QStringLiteral("/d/tallo/10001/code.txt"));
    ASSERT_EQ(sink.messages.size(), 1u);
    const Message& first = sink.messages[0];
    EXPECT_EQ(first.event, MessageEvent::PictureCodeWanted);
    EXPECT_EQ(first.account, Account);
    EXPECT_EQ(first.link, QStringLiteral("https://tallo.example:8443/account/10001"));
    EXPECT_EQ(first.text,
              QStringLiteral("登录需要验证码：图片已保存到/d/tallo/10001/picture.jpg，请把验证码写入/d/tallo/"
                             "10001/code.txt。"));
    EXPECT_EQ(first.state, QStringLiteral("重新登录需要验证码，等待输入"));

    // A wrong code brings a new picture: the same sign-in, not told again.
    keeper.setState(State::SigningIn);
    keeper.setPictureCode(QStringLiteral("/d/tallo/10001/picture.jpg"), QStringLiteral("/d/tallo/10001/code.txt"));
    EXPECT_EQ(sink.messages.size(), 1u);

    // Played, then a sign-in again that wants one: told again, as a sign-in again.
    keeper.setState(State::Playing);
    keeper.setState(State::SigningInAgain);
    keeper.setPictureCode(QStringLiteral("/d/p.jpg"), QStringLiteral("/d/c.txt"));
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_TRUE(sink.messages[1].text.startsWith(QStringLiteral("重新登录需要验证码：")));
}

TEST_F(MessageWatcherTest, WithoutADashboardThePictureCodeMessageHasNoLink)
{
    rules.dashboardUrl.clear();
    watch();
    keeper.setPictureCode(QStringLiteral("/d/p.jpg"), QStringLiteral("/d/c.txt"));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_TRUE(sink.messages[0].link.isEmpty());
}

TEST_F(MessageWatcherTest, ARefusedSignInAgainIsToldAtTheSecondRefusalOnceUntilTheAccountPlays)
{
    watch();
    keeper.setState(State::Playing);
    keeper.setState(State::SigningInAgain);
    keeper.setState(State::SigningInAgain, utcNow() + 60, QStringLiteral("密码错误。"));
    EXPECT_TRUE(sink.messages.empty()) << "the first refusal is waited out";
    clock.advance(60000);
    keeper.setState(State::SigningInAgain);
    keeper.setState(State::SigningInAgain, utcNow() + 300, QStringLiteral("密码错误。"));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].event, MessageEvent::SignInRefused);
    EXPECT_EQ(sink.messages[0].text, QStringLiteral("重新登录QQ失败（密码错误），5分钟后再试。"));
    EXPECT_TRUE(sink.messages[0].state.startsWith(QStringLiteral("重新登录QQ失败，")));
    EXPECT_TRUE(sink.messages[0].link.isEmpty());

    clock.advance(300000);
    keeper.setState(State::SigningInAgain);
    keeper.setState(State::SigningInAgain, utcNow() + 900, QStringLiteral("密码错误。"));
    EXPECT_EQ(sink.messages.size(), 1u);

    // Signed in and played: the next trouble is new.
    keeper.setState(State::Playing);
    keeper.setState(State::SigningInAgain, utcNow() + 60, QStringLiteral("新的登录也已失效"));
    keeper.setState(State::SigningInAgain);
    keeper.setState(State::SigningInAgain, utcNow() + 300, QStringLiteral("新的登录也已失效"));
    EXPECT_EQ(sink.of(MessageEvent::SignInRefused).size(), 2u);
}

TEST_F(MessageWatcherTest, TheNetworkGoneIsToldAfterTheSetMinutesAndItsReturnOnlyAfterThat)
{
    rules.networkGoneMinutes = 10;
    MessageWatcher& w = watch();
    keeper.setState(State::Playing);

    // A short outage: nothing, and no "back" for a "gone" never told.
    keeper.setState(State::WaitingNetwork);
    clock.advance(9 * 60000);
    w.check();
    keeper.setState(State::Playing);
    w.check();
    EXPECT_TRUE(sink.messages.empty());

    // A long one: told once however often it is looked at, and its end.
    keeper.setState(State::WaitingNetwork);
    clock.advance(5 * 60000);
    w.check();
    EXPECT_TRUE(sink.messages.empty()) << "the minutes count from this outage's start";
    clock.advance(5 * 60000);
    w.check();
    w.check();
    clock.advance(30 * 60000);
    w.check();
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].event, MessageEvent::NetworkGone);
    EXPECT_EQ(sink.messages[0].text, QStringLiteral("网络连接失败，暂停执行策略，等待网络恢复。"));
    EXPECT_EQ(sink.messages[0].state, QStringLiteral("网络连接失败，等待网络恢复"));
    keeper.setState(State::Playing);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[1].event, MessageEvent::NetworkBack);
    EXPECT_EQ(sink.messages[1].text, QStringLiteral("网络已恢复，继续执行策略。"));
    keeper.setState(State::Sleeping, utcNow() + 600);
    EXPECT_EQ(sink.messages.size(), 2u);
}

TEST_F(MessageWatcherTest, EveryEventIsSentOnlyWhenItsRuleIsOn)
{
    rules.enabled = {MessageEvent::NetworkBack, MessageEvent::UpdateRequired};
    rules.networkGoneMinutes = 1;
    MessageWatcher& w = watch();
    keeper.setPictureCode(QStringLiteral("/d/p.jpg"), QStringLiteral("/d/c.txt"));
    keeper.setState(State::Playing);
    keeper.setState(State::WaitingNetwork);
    clock.advance(2 * 60000);
    w.check();
    keeper.setState(State::Playing);
    keeper.setState(State::Stopped, 0, QStringLiteral("未知错误"));
    w.notePlayStopped(QStringLiteral("未知错误"));
    w.noteUpdateRequired(QStringLiteral("version 2.0 is out"));
    w.noteUpdateRequired(QStringLiteral("version 2.0 is out"));
    clock.setLocalNow(localAt(4, 22));
    w.check();
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0].event, MessageEvent::NetworkBack) << "the gone one counts, though not sent";
    EXPECT_EQ(sink.messages[1].event, MessageEvent::UpdateRequired);
    EXPECT_EQ(sink.messages[1].text, QStringLiteral("version 2.0 is out"));
}

TEST_F(MessageWatcherTest, PlayStoppedSaysTheLogsLineWithTheRecordsState)
{
    MessageWatcher& w = watch();
    keeper.setState(State::Playing);
    keeper.setState(State::Stopped, 0, QStringLiteral("读取好友列表失败"));
    w.notePlayStopped(QStringLiteral("读取好友列表失败"));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].event, MessageEvent::PlayStopped);
    EXPECT_EQ(sink.messages[0].text, QStringLiteral("执行策略出错，工作线程已停止：读取好友列表失败。请重新登录。"));
    EXPECT_EQ(sink.messages[0].state, QStringLiteral("已停止：读取好友列表失败"));
}

TEST_F(MessageWatcherTest, AnotherAccountsRecordIsNotThisWatchers)
{
    MessageWatcher& w = watch();
    StatusRecord other;
    other.account = QStringLiteral("20002");
    other.state = State::PictureCode;
    w.noteState(other);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(MessageWatcherTest, TheDaysSummaryComesAtItsHourOnceADayFromTheLedger)
{
    rules.summaryHour = 21;
    {
        EarningsLedger ledger;
        QString error;
        ASSERT_TRUE(ledger.open(EarningsLedger::fileFor(Account), EarningsLedger::Access::Write, &error))
            << error.toStdString();
        EarningsDelta today;
        today[Earning::Coins] = 1200;
        today[Earning::GuestsServed] = 7;
        today[Earning::FriendFloors] = 31;
        today[Earning::Purchases] = 2;
        ASSERT_TRUE(ledger.add(QDate(2027, 1, 4), today, &error));
        EarningsDelta yesterday;
        yesterday[Earning::Coins] = 999;
        ASSERT_TRUE(ledger.add(QDate(2027, 1, 3), yesterday, &error));
    }
    clock.setLocalNow(localAt(4, 20, 59));
    MessageWatcher& w = watch();
    w.check();
    EXPECT_TRUE(sink.messages.empty());
    clock.setLocalNow(localAt(4, 21, 0));
    w.check();
    w.check();
    ASSERT_EQ(sink.messages.size(), 1u);
    const Message& summary = sink.messages[0];
    EXPECT_EQ(summary.event, MessageEvent::DailySummary);
    EXPECT_EQ(summary.account, Account);
    EXPECT_EQ(summary.text, QStringLiteral("QQ号码10001在2027-01-04：金币增加 1200，服务顾客 7，自家收获次数 0，"
                                           "好友收获次数 0，偷来顾客 0，访问好友楼层 31，购买次数 2，购买花费 0。"));

    // The program run again that evening: the day's summary is out already.
    clock.setLocalNow(localAt(4, 23));
    MessageWatcher& again = watch();
    again.check();
    EXPECT_EQ(sink.messages.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(MessageWatcher::summaryDayFile(Account)));

    // The next day, before and at its hour; a day without a row says its zeros.
    clock.setLocalNow(localAt(5, 8));
    again.check();
    EXPECT_EQ(sink.messages.size(), 1u);
    clock.setLocalNow(localAt(5, 21, 30));
    again.check();
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_TRUE(sink.messages[1].text.startsWith(QStringLiteral("QQ号码10001在2027-01-05：") +
                                                 LedgerTable::caption(Earning::Coins) + QStringLiteral(" 0，")));
}

TEST_F(MessageWatcherTest, AMachineAsleepAtTheHourSendsTheSummaryWhenItNextRunsThatDayOnly)
{
    rules.summaryHour = 21;
    // Started the morning after a day it slept through: nothing for the day gone.
    clock.setLocalNow(localAt(5, 7));
    MessageWatcher& w = watch();
    w.check();
    EXPECT_TRUE(sink.messages.empty());
    // Asleep from 20:00 to 23:40: sent on waking.
    clock.setLocalNow(localAt(5, 20));
    w.check();
    clock.setLocalNow(localAt(5, 23, 40));
    w.check();
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_TRUE(sink.messages[0].text.contains(QStringLiteral("2027-01-05")));
}

TEST_F(MessageWatcherTest, ItsOwnThreadLooksAtTheTimedEventsOnTheClocksTime)
{
    rules.networkGoneMinutes = 10;
    rules.summaryHour = 23;
    MessageWatcher& w = watch();
    w.start();
    keeper.setState(State::Playing);
    keeper.setState(State::WaitingNetwork);
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(10 * 60000);
    ASSERT_TRUE(processEventsUntil([&] { return !sink.of(MessageEvent::NetworkGone).empty(); },
                                   "the network-gone message from the watcher's thread"));
    keeper.setState(State::Playing);
    EXPECT_EQ(sink.of(MessageEvent::NetworkBack).size(), 1u);
    // Thirteen hours on, in one step: the summary's hour has passed.
    clock.setLocalNow(localAt(4, 23, 1));
    clock.advance(60000);
    ASSERT_TRUE(processEventsUntil([&] { return !sink.of(MessageEvent::DailySummary).empty(); },
                                   "the day's summary from the watcher's thread"));
}

} // namespace
