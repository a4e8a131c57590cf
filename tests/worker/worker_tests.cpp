// The worker's life: started paused, run, paused inside a wait, continued, ended; the UI thread
// serving hand-overs while it waits; the wake-time rules.
#include "GameServices.h"
#include "ManualClock.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "core/HandOver.h"
#include "game/TalloContext.h"
#include "state/PlanAhead.h"
#include "state/ShownState.h"
#include "state/WorkPlan.h"
#include "worker/GameWorker.h"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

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
        {"a protected earliest friend does not shorten the sleep",
         5000,
         {friendRow(100, true), friendRow(4000, false)},
         4000},
        {"the earliest unprotected friend wins, in any row",
         5000,
         {friendRow(4500, false), friendRow(3000, false), friendRow(3500, false)},
         3000},
        {"a later friend never lengthens the sleep", 5000, {friendRow(9000, false)}, 5000},
        {"negative action times count as none", 5000, {friendRow(-10, false)}, 5000},
        {"a row without record is passed over", 5000, {FriendRow{}, friendRow(4900, false)}, 4900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(earliestWakeTime(c.nextCare, c.friends), c.expected);
    }
}

// A worker on a stand-still clock, with the test's thread as the UI thread.
class WorkerTest : public ::testing::Test, protected TestServices<ManualClock> {
protected:
    WorkerTest()
    {
        TimeSettings timing;
        timing.TimeScan = 10;
        timeSettings.set(timing);
        context.startCountdown = [this](qint32 target) {
            lastCountdown = target;
            ++countdowns;
            wakeEventLoop();
        };
        clock.setOnChange(wakeEventLoop);
    }

    ~WorkerTest() override
    {
        if (worker && !worker->isEnded()) {
            worker->terminate();
            withinLimit("the terminated worker to end", [this] { worker->waitUntilEnded(); });
        }
        clock.setOnChange({});
    }

    void makeWorker()
    {
        worker = std::make_unique<GameWorker>(QStringLiteral("10001"), QString(), context);
        waitForBootstrap(*worker);
    }

    // Every service reached and failing with an error status: the calls fail at once, and never for
    // a network reason that would make the worker wait for the network.
    void serveErrors()
    {
        errors = std::make_unique<RawHttpServer>([](const RawHttpServer::Request&) {
            return std::optional<QByteArray>(RawHttpServer::answer(500, {}, ""));
        });
        for (const QString& name : HostSettings::names())
            context.hosts.set(name, errors->hostPort());
    }

    // Serves the worker until it has begun one more wait on the clock than `before`.
    void untilWaitAfter(qint64 before)
    {
        ASSERT_TRUE(processEventsUntil([&] { return clock.waitsStarted() > before; }, "the worker's next wait"));
    }
    void runUntilFirstWait()
    {
        const qint64 before = clock.waitsStarted();
        worker->run();
        untilWaitAfter(before);
    }
    // Moves the clock on and serves the worker until its next wait has begun. The count is taken
    // before the move: the worker may start its next wait before this thread looks again.
    void step(qint64 ms)
    {
        const qint64 before = clock.waitsStarted();
        clock.advance(ms);
        untilWaitAfter(before);
    }

    ScopedDataRoot dataRoot; // the friend cache of each pass goes here
    std::atomic<qint32> lastCountdown{0};
    std::atomic<int> countdowns{0};
    std::unique_ptr<RawHttpServer> errors;
    std::unique_ptr<GameWorker> worker;
};

TEST_F(WorkerTest, ConstructionLeavesItPausedWithStartEnabled)
{
    makeWorker();
    EXPECT_TRUE(worker->isPaused());
    EXPECT_FALSE(worker->hasStarted());
    EXPECT_FALSE(worker->isRunning());
    EXPECT_EQ(worker->activity(), GameWorker::Activity::Playing) << "the game is open: 开始 plays";
    EXPECT_EQ(worker->session().NextCareTime.load(), worker->session().now());
    EXPECT_EQ(worker->session().Uin, QStringLiteral("10001"));
    // No service can be reached here: every bootstrap step writes its own failure line, and none of
    // them stops the next.
    EXPECT_EQ(logTextsOf(state),
              (QStringList{QStringLiteral("[系统]获取腾讯通信KEY失败。"), QStringLiteral("[系统]读取配置文件失败。"),
                           QStringLiteral("[系统]读取系统语言失败。"), QStringLiteral("[空间]交换腾讯密钥失败。"),
                           QStringLiteral("[系统]获取用户网站信息失败。"), QStringLiteral("[朋友]访问网站信息失败。"),
                           QStringLiteral("[空间]获取好友信息失败。"), QStringLiteral("[朋友]获取好友信息失败。"),
                           QStringLiteral("[系统]删除重复好友成功。")}));
}

TEST_F(WorkerTest, PauseInsideAWaitServesTheRestAfterContinue)
{
    makeWorker();
    runUntilFirstWait(); // own care is due at once: the TimeScan wait after it
    EXPECT_EQ(state.status(), QStringLiteral("开始对自己进行护理..."));

    step(4000);
    worker->pause();
    ASSERT_TRUE(processEventsUntil([&] { return worker->isPaused(); }, "the worker to pause"));
    clock.advance(60000); // time spent paused does not count against the wait
    runUntilFirstWait();

    step(5999);  // 1 ms of the first wait is left
    step(10000); // ends the first wait; the wait after the friend scan begins
    step(9999);
    EXPECT_EQ(state.status(), QStringLiteral("开始对自己进行护理..."));

    const qint64 ended = clock.waitsEnded();
    clock.advance(1);
    ASSERT_TRUE(clock.waitForWaitsEnded(ended + 1));
    EXPECT_TRUE(processEventsUntil([&] { return state.status() == QStringLiteral("执行策略完毕."); },
                                   "the status after the pass"));
}

TEST_F(WorkerTest, TerminateEndsAWaitAtOnce)
{
    makeWorker();
    runUntilFirstWait();
    const qint64 before = clock.monotonicMs();
    worker->terminate();
    withinLimit("the terminated worker to end", [this] { worker->waitUntilEnded(); });
    EXPECT_TRUE(worker->isEnded());
    EXPECT_EQ(clock.monotonicMs(), before);
    EXPECT_EQ(state.status(), QStringLiteral("开始对自己进行护理..."));
}

TEST_F(WorkerTest, AHandOverPendingWhileTheUiWaitsIsServed)
{
    makeWorker();
    runUntilFirstWait();
    step(10000); // own care's wait is over; now in the wait after the friend scan

    // End the last wait of the pass, then wait for the pause without serving events first: the
    // worker now needs the UI thread for its status text and the wake time before it can pause.
    const qint64 ended = clock.waitsEnded();
    clock.advance(10000);
    ASSERT_TRUE(clock.waitForWaitsEnded(ended + 1));
    worker->pause();
    withinLimit("the worker to pause", [this] { worker->waitUntilPaused(); });

    EXPECT_TRUE(worker->isPaused());
    EXPECT_EQ(state.status(), QStringLiteral("执行策略完毕."));
    EXPECT_EQ(countdowns.load(), 1);
    EXPECT_EQ(lastCountdown.load(), worker->session().NextCareTime.load());
}

TEST_F(WorkerTest, AWorkerThatEndsInsteadOfPausingReleasesTheWaitingUiThread)
{
    // An error escaping a pass a second time ends the worker; Stop must not wait forever for a pause
    // that will never come.
    context.startCountdown = [](qint32) { throw std::runtime_error("no countdown"); };
    serveErrors();
    makeWorker();
    worker->session().NextCareTime = worker->session().now() + 3600;
    runUntilFirstWait(); // the wait after the friend scan
    step(10000);         // the first error: restarted, its own care's wait
    step(10000);         // the wait after the friend scan
    const qint64 ended = clock.waitsEnded();
    clock.advance(10000);
    ASSERT_TRUE(clock.waitForWaitsEnded(ended + 1));
    worker->pause();
    withinLimit("the worker to pause or end", [this] { worker->waitUntilPaused(); });
    EXPECT_TRUE(worker->isEnded());
    EXPECT_EQ(worker->activity(), GameWorker::Activity::Stopped);
    EXPECT_EQ(worker->stoppedWhy(), QStringLiteral("no countdown"));
}

// An error that ends the passes restarts the worker once, with its bootstrap, and says so; a second
// within the hour of that restart ends it, with one line, the reason kept for the status bar, and the
// signal the window's tray notice hangs on.
TEST_F(WorkerTest, AnErrorRestartsTheWorkerOnceAndASecondWithinTheHourStopsIt)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString why;
        qint64 hoursAfterRestart; // how long the restarted worker plays before the next error
        int restarts;
    };
    const Case cases[] = {
        {"an error with a reason", [] { throw std::runtime_error("no countdown"); }, QStringLiteral("no countdown"), 0,
         1},
        {"an error of no known kind", [] { throw 42; }, QStringLiteral("未知错误"), 0, 1},
        {"an error an hour after the restart restarts it again", [] { throw std::runtime_error("no countdown"); },
         QStringLiteral("no countdown"), 1, 2},
    };
    serveErrors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.startCountdown = [&c](qint32) { c.fail(); };
        makeWorker();
        std::vector<QString> stopped;
        QObject::connect(
            worker.get(), &GameWorker::stoppedAfterError, worker.get(),
            [&stopped](const QString& why) { stopped.push_back(why); }, Qt::DirectConnection);
        worker->session().NextCareTime = worker->session().now() + 3600;
        state.clearLog();
        runUntilFirstWait(); // the wait after the friend scan
        step(10000);         // the first error: the restarted worker's own care is due, its wait
        if (c.hoursAfterRestart > 0) {
            step(c.hoursAfterRestart * 3600 * 1000); // the wait after the friend scan
            step(10000);                             // the next error restarts again: own care's wait
        }
        step(10000); // the wait after the friend scan
        clock.advance(10000);
        withinLimit("the worker to end", [this] { worker->waitUntilEnded(); });

        const QString restarted =
            QStringLiteral("[系统]执行策略出错：") + c.why + QStringLiteral("。工作线程重新启动。");
        QStringList expected;
        for (int i = 0; i < c.restarts; ++i)
            expected << restarted;
        expected << QString(QStringLiteral("[系统]执行策略出错，工作线程已停止：") + c.why +
                            QStringLiteral("。请重新登录。"));
        EXPECT_EQ(logTextsOf(state).filter(QStringLiteral("[系统]执行策略出错")), expected);
        // Each restart ran the bootstrap again, on the worker's thread.
        EXPECT_EQ(logTextsOf(state).filter(QStringLiteral("[系统]获取腾讯通信KEY失败。")).size(), c.restarts);
        EXPECT_EQ(worker->activity(), GameWorker::Activity::Stopped);
        EXPECT_EQ(worker->stoppedWhy(), c.why);
        EXPECT_FALSE(worker->isRunning());
        EXPECT_EQ(stopped, std::vector<QString>{c.why});
        worker.reset();
    }
}

TEST_F(WorkerTest, SleepsUntilTheEarliestUnprotectedFriendThenStartsTheNextPass)
{
    makeWorker();
    const qint32 start = worker->session().now();
    FriendRecord due;
    due.ActionTime = start + 100;
    state.addFriend(due);
    FriendRecord protectedFriend;
    protectedFriend.ActionTime = start + 50;
    protectedFriend.White = true;
    state.addFriend(protectedFriend);

    worker->session().NextCareTime = start + 3600;

    runUntilFirstWait(); // the wait after the friend scan
    step(10000);         // the first one-second tick of the sleep
    EXPECT_EQ(countdowns.load(), 1);
    EXPECT_EQ(lastCountdown.load(), start + 100);
    EXPECT_EQ(worker->session().NextWakeTime.load(), start + 100);

    // 10 s have passed; 90 more ticks reach the wake time and the next pass begins.
    for (int i = 0; i < 89; ++i) {
        step(1000);
    }
    EXPECT_EQ(state.status(), QStringLiteral("执行策略完毕."));
    clock.advance(1000);
    EXPECT_TRUE(processEventsUntil([&] { return state.status() == QStringLiteral("开始执行策略."); },
                                   "the next pass to begin"));
}

TEST_F(WorkerTest, OwnCareNotDueSkipsItsWaitButKeepsTheOneAfterTheScan)
{
    makeWorker();
    worker->session().NextCareTime = worker->session().now() + 3600;
    runUntilFirstWait(); // this is already the wait after the friend scan
    const qint64 ended = clock.waitsEnded();
    clock.advance(10000);
    ASSERT_TRUE(clock.waitForWaitsEnded(ended + 1));
    ASSERT_TRUE(processEventsUntil([&] { return countdowns.load() == 1; }, "the countdown to start"));
    EXPECT_EQ(state.status(), QStringLiteral("执行策略完毕."));
    EXPECT_EQ(lastCountdown.load(), worker->session().NextCareTime.load());
}

TEST_F(WorkerTest, TerminateBeforeTheFirstRunEndsAtOnce)
{
    makeWorker();
    worker->terminate();
    withinLimit("the never-run worker to end", [this] { worker->waitUntilEnded(); });
    EXPECT_TRUE(worker->isEnded());
}

} // namespace
