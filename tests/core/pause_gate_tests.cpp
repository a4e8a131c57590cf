#include "ManualClock.h"
#include "TestSupport.h"

#include "core/PauseGate.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(PauseGateDelay, WithoutAGateItProcessesPendingEvents)
{
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    delay(0);
    EXPECT_TRUE(ran);
}

TEST(PauseGateDelay, WithoutAGateItSleepsOnTheGivenClock)
{
    // The bootstrap's waits on the UI thread follow the program's clock like every other wait.
    ManualClock clock;
    std::atomic<bool> finished = false;
    std::thread caller([&] {
        delay(60000, clock);
        finished = true;
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_FALSE(finished);
    clock.advance(60000);
    withinLimit("the delay to end once its clock passed it", [&] { caller.join(); });
    EXPECT_TRUE(finished);
}

TEST(PauseGateDelay, OnAWorkerItWaitsOnTheGateAndEndsAtTermination)
{
    ManualClock clock;
    PauseGate gate(clock, false);
    std::atomic<bool> finished = false;
    bool terminated = false;
    clock.setOnChange(wakeEventLoop);
    std::thread worker([&] {
        PauseGate::setCurrent(&gate);
        try {
            delay(1000);
            finished = true;
            delay(60000);
        } catch (const WorkerTerminated&) {
            terminated = true;
        }
        PauseGate::setCurrent(nullptr);
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(1000);
    // Inside the long wait now, which the clock never reaches.
    EXPECT_TRUE(
        processEventsUntil([&] { return finished && clock.sleepers() == 1; }, "the worker inside its long wait"));
    gate.terminate();
    withinLimit("the terminated worker thread to end", [&] { worker.join(); });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(terminated);
}

} // namespace
