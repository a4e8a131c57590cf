// The worker's life: started paused, run, paused inside a wait, continued, ended; the UI thread
// serving hand-overs while it waits; the wake-time rules.
#include "ManualClock.h"
#include "TestSupport.h"

#include "app/HandOver.h"
#include "app/TalloContext.h"
#include "app/TalloStore.h"
#include "app/UnitTalThread.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

FriendRow friendRow(qint32 actionTime, bool white)
{
    FriendRecord record;
    record.ActionTime = actionTime;
    record.White = white;
    return FriendRow{record};
}

struct WakeCase {
    const char* name;
    qint32 nextCare;
    std::vector<FriendRow> friends;
    qint32 expected;
};

TEST(WakeTime, FollowsTheEarliestUnprotectedFriend)
{
    const std::vector<WakeCase> cases = {
        {"no friends", 5000, {}, 5000},
        {"every friend protected or never due", 5000, {friendRow(100, true), friendRow(0, false)}, 5000},
        {"a protected earliest friend does not shorten the sleep", 5000,
         {friendRow(100, true), friendRow(4000, false)}, 4000},
        {"the earliest unprotected friend wins, in any row", 5000,
         {friendRow(4500, false), friendRow(3000, false), friendRow(3500, false)}, 3000},
        {"a later friend never lengthens the sleep", 5000, {friendRow(9000, false)}, 5000},
        {"negative action times count as none", 5000, {friendRow(-10, false)}, 5000},
        {"a row without record is passed over", 5000, {FriendRow{}, friendRow(4900, false)}, 4900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TTalloThread::ComputeWakeTime(c.nextCare, c.friends), c.expected);
    }
}

// A worker on a stand-still clock, with the test's thread as the UI thread.
class WorkerTest : public ::testing::Test {
protected:
    WorkerTest() : store(clock), ui(&uiContext), context{clock, store, ui, timeSettings, configSettings, {}, {}}
    {
        TimeSettings timing;
        timing.TimeScan = 10;
        timeSettings.set(timing);
        context.startCountdown = [this](qint32 target) { countdownTargets.push_back(target); };
        clock.setOnChange(WakeEventLoop);
    }

    ~WorkerTest() override
    {
        if (worker && !worker->isEnded()) {
            worker->Terminate();
            worker->waitUntilEnded();
        }
        clock.setOnChange({});
    }

    void makeWorker() { worker = std::make_unique<TTalloThread>(QStringLiteral("10001"), QString(), context); }

    // Lets the worker run until it has begun one more wait on the clock.
    void untilNextWait()
    {
        const qint64 before = clock.waitsStarted();
        ProcessEventsUntil([&] { return clock.waitsStarted() > before; });
    }

    ManualClock clock;
    TalloStore store;
    QObject uiContext;
    UiHandOver ui;
    SettingsHolder<TimeSettings> timeSettings;
    SettingsHolder<ConfigSettings> configSettings;
    TalloContext context;
    std::vector<qint32> countdownTargets;
    std::unique_ptr<TTalloThread> worker;
};

TEST_F(WorkerTest, ConstructionLeavesItPausedWithStartEnabled)
{
    makeWorker();
    EXPECT_TRUE(worker->isPaused());
    EXPECT_FALSE(worker->hasStarted());
    EXPECT_TRUE(store.startEnabled());
    EXPECT_EQ(worker->NextCareTime.load(), worker->now());
    EXPECT_EQ(worker->Uin, QStringLiteral("10001"));
    EXPECT_TRUE(store.logLines().isEmpty()); // the game steps of the bootstrap log their own lines
}

TEST_F(WorkerTest, PauseInsideAWaitServesTheRestAfterContinue)
{
    makeWorker();
    worker->Run();
    untilNextWait(); // own care is due at once: the TimeScan wait after it
    EXPECT_EQ(store.status(), QStringLiteral("开始执行策略."));

    clock.advance(4000);
    untilNextWait();
    worker->Pause();
    ProcessEventsUntil([&] { return worker->isPaused(); });
    clock.advance(60000); // time spent paused does not count against the wait
    worker->Run();
    untilNextWait();

    clock.advance(5999); // 1 ms of the first wait is left
    untilNextWait();
    clock.advance(10000); // ends the first wait; the wait after the friend scan begins
    untilNextWait();
    clock.advance(9999);
    untilNextWait();
    EXPECT_EQ(store.status(), QStringLiteral("开始执行策略."));

    const qint64 ended = clock.waitsEnded();
    clock.advance(1);
    clock.waitForWaitsEnded(ended + 1);
    ProcessEventsUntil([&] { return store.status() == QStringLiteral("执行策略完毕."); });
}

TEST_F(WorkerTest, TerminateEndsAWaitAtOnce)
{
    makeWorker();
    worker->Run();
    untilNextWait();
    const qint64 before = clock.monotonicMs();
    worker->Terminate();
    worker->waitUntilEnded();
    EXPECT_TRUE(worker->isEnded());
    EXPECT_EQ(clock.monotonicMs(), before);
    EXPECT_EQ(store.status(), QStringLiteral("开始执行策略."));
}

TEST_F(WorkerTest, AHandOverPendingWhileTheUiWaitsIsServed)
{
    makeWorker();
    worker->Run();
    untilNextWait();
    clock.advance(10000); // own care's wait is over
    untilNextWait();      // the wait after the friend scan

    // End the last wait of the pass, then wait for the pause without serving events first: the
    // worker now needs the UI thread for its status text and the wake time before it can pause.
    const qint64 ended = clock.waitsEnded();
    clock.advance(10000);
    clock.waitForWaitsEnded(ended + 1);
    worker->Pause();
    worker->waitUntilPaused();

    EXPECT_TRUE(worker->isPaused());
    EXPECT_EQ(store.status(), QStringLiteral("执行策略完毕."));
    ASSERT_EQ(countdownTargets.size(), 1u);
    EXPECT_EQ(countdownTargets[0], worker->NextCareTime.load());
}

TEST_F(WorkerTest, SleepsUntilTheEarliestUnprotectedFriendThenStartsTheNextPass)
{
    makeWorker();
    const qint32 start = worker->now();
    FriendRecord due;
    due.ActionTime = start + 100;
    store.addFriend(due);
    FriendRecord protectedFriend;
    protectedFriend.ActionTime = start + 50;
    protectedFriend.White = true;
    store.addFriend(protectedFriend);

    worker->NextCareTime = start + 3600;

    worker->Run();
    untilNextWait(); // the wait after the friend scan
    clock.advance(10000);
    untilNextWait(); // the first one-second tick of the sleep
    ASSERT_EQ(countdownTargets.size(), 1u);
    EXPECT_EQ(countdownTargets[0], start + 100);
    EXPECT_EQ(worker->NextWakeTime.load(), start + 100);

    // 10 s have passed; 90 more ticks reach the wake time and the next pass begins.
    for (int i = 0; i < 89; ++i) {
        clock.advance(1000);
        untilNextWait();
    }
    EXPECT_EQ(store.status(), QStringLiteral("执行策略完毕."));
    clock.advance(1000);
    ProcessEventsUntil([&] { return store.status() == QStringLiteral("开始执行策略."); });
}

TEST_F(WorkerTest, OwnCareNotDueSkipsItsWaitButKeepsTheOneAfterTheScan)
{
    makeWorker();
    worker->NextCareTime = worker->now() + 3600;
    worker->Run();
    untilNextWait(); // this is already the wait after the friend scan
    const qint64 ended = clock.waitsEnded();
    clock.advance(10000);
    clock.waitForWaitsEnded(ended + 1);
    ProcessEventsUntil([&] { return store.status() == QStringLiteral("执行策略完毕."); });
    ASSERT_EQ(countdownTargets.size(), 1u);
    EXPECT_EQ(countdownTargets[0], worker->NextCareTime.load());
}

TEST_F(WorkerTest, TerminateBeforeTheFirstRunEndsAtOnce)
{
    makeWorker();
    worker->Terminate();
    worker->waitUntilEnded();
    EXPECT_TRUE(worker->isEnded());
}

} // namespace
