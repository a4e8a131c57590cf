// The minute clock's decisions (log clearing, quiet close, power-off) and the countdown texts, on a
// clock that stands still until the test moves it.
#include "ManualClock.h"
#include "TestSupport.h"

#include "core/BeijingTime.h"
#include "settings/Settings.h"
#include "timers/Countdown.h"
#include "timers/MinuteClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A fixed day keeps the expected times independent of the day on which the tests run.
const QDate Day(2026, 12, 14);

QDateTime at(int h, int m, int s = 0)
{
    return QDateTime(Day, QTime(h, m, s));
}

// What the minute clock asked for, and at which local time.
struct Recorder {
    ManualClock& clock;
    std::vector<QTime> clears, closes, shutdowns;
    bool shutDownAnswer = false;

    // The callbacks hold a pointer to this recorder, so it must stay in place and outlive the
    // MinuteClock that gets them. The tests declare it before the MinuteClock, which is thus
    // destroyed first.
    MinuteClock::Actions actions()
    {
        MinuteClock::Actions a;
        a.ClearLog = [this] { clears.push_back(clock.localNow().time()); };
        a.CloseQuietly = [this] { closes.push_back(clock.localNow().time()); };
        a.ShutDownSystem = [this] {
            shutdowns.push_back(clock.localNow().time());
            return shutDownAnswer;
        };
        return a;
    }
};

// The defaults leave the timed close unarmed, so a test about log clearing gives the hours alone.
ConfigSettings config(qint32 logClean, bool armed = false, QTime closeTime = {}, qint32 closeAction = 0)
{
    ConfigSettings c;
    c.LogClean = logClean;
    c.CheckTime = armed;
    c.CloseTime = closeTime;
    c.CloseAction = closeAction;
    return c;
}

// Runs one check per minute from `from` (inclusive) to `to` (exclusive).
void checkEveryMinute(MinuteClock& thread, ManualClock& clock, const QDateTime& from, const QDateTime& to)
{
    for (QDateTime t = from; t < to; t = t.addSecs(60)) {
        // The clock moves before the check, so the check and the recorder's callbacks both run at
        // time t. From 10:00 to 10:05 that gives checks at 10:00, 10:01, 10:02, 10:03 and 10:04.
        clock.setLocalNow(t);
        thread.check();
    }
}

TEST(MinuteClock, LogIsClearedEveryLogCleanHoursFromTheSignIn)
{
    struct Case {
        const char* name;
        qint32 logClean;
        QDateTime firstCheck;
        std::vector<QTime> expected;
    };
    const std::vector<Case> cases = {
        {"checks on the minute", 4, at(10, 0), {QTime(14, 0), QTime(18, 0)}},
        {"checks between minutes: first check at or after 14:00",
         4,
         at(10, 0, 30),
         {QTime(14, 0, 30), QTime(18, 0, 30)}},
        {"one hour",
         1,
         at(10, 0),
         {QTime(11, 0), QTime(12, 0), QTime(13, 0), QTime(14, 0), QTime(15, 0), QTime(16, 0), QTime(17, 0),
          QTime(18, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock stands at 10:00 when the MinuteClock is made, in the second case too, whose
        // first check comes 30 seconds later. Four hours on is 14:00, which the check at 14:00:30
        // is the first to reach; the next clearing follows at 18:00:30.
        ManualClock clock(at(10, 0));
        SettingsHolder<ConfigSettings> settings;
        settings.set(config(c.logClean));
        // The empty braces are the three lists; shutDownAnswer keeps its default of false.
        Recorder recorder{clock, {}, {}, {}};
        MinuteClock thread(clock, settings, recorder.actions());
        checkEveryMinute(thread, clock, c.firstCheck, at(18, 30));
        EXPECT_EQ(recorder.clears, c.expected);
        EXPECT_TRUE(recorder.closes.empty());
        EXPECT_TRUE(recorder.shutdowns.empty());
    }
}

TEST(MinuteClock, LogCleanZeroClearsAtEveryCheck)
{
    ManualClock clock(at(10, 0));
    SettingsHolder<ConfigSettings> settings;
    // With zero hours even the check at the very start clears, while the cases above first clear
    // after a full interval.
    settings.set(config(0));
    Recorder recorder{clock, {}, {}, {}};
    MinuteClock thread(clock, settings, recorder.actions());
    checkEveryMinute(thread, clock, at(10, 0), at(10, 5));
    EXPECT_EQ(recorder.clears,
              (std::vector<QTime>{QTime(10, 0), QTime(10, 1), QTime(10, 2), QTime(10, 3), QTime(10, 4)}));
}

TEST(MinuteClock, TimedCloseActsOnlyDuringTheChosenMinute)
{
    struct Case {
        const char* name;
        bool armed;
        qint32 closeAction;
        QDateTime now;
        bool closes;
        bool shutsDown;
    };
    const QTime closeTime(23, 30, 45); // its seconds play no part
    const std::vector<Case> cases = {
        {"armed, close, the minute's first second", true, 0, at(23, 30, 0), true, false},
        {"armed, close, before the chosen seconds", true, 0, at(23, 30, 10), true, false},
        {"armed, close, the minute's last second", true, 0, at(23, 30, 59), true, false},
        {"armed, close, a second early", true, 0, at(23, 29, 59), false, false},
        {"armed, close, the next minute", true, 0, at(23, 31, 0), false, false},
        {"armed, close, same minute another hour", true, 0, at(22, 30, 0), false, false},
        {"armed, power off", true, 1, at(23, 30, 20), false, true},
        {"armed, any other action powers off", true, 2, at(23, 30, 20), false, true},
        {"not armed, close", false, 0, at(23, 30, 20), false, false},
        {"not armed, power off", false, 1, at(23, 30, 20), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock(at(23, 0));
        SettingsHolder<ConfigSettings> settings;
        settings.set(config(4, c.armed, closeTime, c.closeAction));
        Recorder recorder{clock, {}, {}, {}};
        MinuteClock thread(clock, settings, recorder.actions());
        // The row at 22:30 moves the clock back from 23:00 and shows that the hour counts as well
        // as the minute.
        clock.setLocalNow(c.now);
        thread.check();
        // Both lists are checked in each row, so a row also proves that the other action stayed
        // away.
        EXPECT_EQ(recorder.closes.size(), c.closes ? 1u : 0u);
        EXPECT_EQ(recorder.shutdowns.size(), c.shutsDown ? 1u : 0u);
    }
}

TEST(MinuteClock, PowerOffIsAskedOncePerMatchingMinuteEvenWhenRefused)
{
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "granted" : "refused");
        ManualClock clock(at(23, 0));
        SettingsHolder<ConfigSettings> settings;
        settings.set(config(4, true, QTime(23, 30, 45), 1));
        Recorder recorder{clock, {}, {}, {}};
        recorder.shutDownAnswer = answer;
        MinuteClock thread(clock, settings, recorder.actions());
        // The checks fall at 23:27:15, 23:28:15 and so on up to 23:33:15, and only 23:30:15 lies
        // in the chosen minute. A refusal must not bring a second request at 23:31:15.
        checkEveryMinute(thread, clock, at(23, 27, 15), at(23, 34));
        EXPECT_EQ(recorder.shutdowns, std::vector<QTime>{QTime(23, 30, 15)});
        EXPECT_TRUE(recorder.closes.empty());
    }
}

TEST(MinuteClock, NotArmedStillClearsTheLog)
{
    ManualClock clock(at(23, 0));
    SettingsHolder<ConfigSettings> settings;
    // Zero hours make the single check due for a clearing. The time matches and the action is
    // power-off, so only the unarmed flag holds the shutdown back.
    settings.set(config(0, false, QTime(23, 30), 1));
    Recorder recorder{clock, {}, {}, {}};
    MinuteClock thread(clock, settings, recorder.actions());
    clock.setLocalNow(at(23, 30));
    thread.check();
    EXPECT_EQ(recorder.clears.size(), 1u);
    EXPECT_TRUE(recorder.closes.empty());
    EXPECT_TRUE(recorder.shutdowns.empty());
}

TEST(MinuteClock, EachCheckReadsTheSettingsAfresh)
{
    ManualClock clock(at(23, 0));
    SettingsHolder<ConfigSettings> settings;
    settings.set(config(4, false, QTime(23, 30), 0));
    Recorder recorder{clock, {}, {}, {}};
    MinuteClock thread(clock, settings, recorder.actions());
    clock.setLocalNow(at(23, 29));
    // This check runs with the close unarmed. The one a minute later can close only if it reads
    // the settings again instead of keeping those seen here.
    thread.check();
    settings.set(config(4, true, QTime(23, 30), 0)); // the options dialog confirmed meanwhile
    clock.setLocalNow(at(23, 30));
    thread.check();
    EXPECT_EQ(recorder.closes, std::vector<QTime>{QTime(23, 30)});
}

// The loop itself: a check at once, then one per 60 seconds of the clock, and Stop ends the wait.
TEST(MinuteClock, LoopChecksOncePerMinute)
{
    ManualClock clock(at(10, 0));
    SettingsHolder<ConfigSettings> settings;
    // With zero hours every check clears the log, so the number of clearings counts the loop's
    // checks.
    settings.set(config(0));
    // ClearLog runs on the loop's thread while the test reads the count on its own.
    std::mutex mutex;
    std::condition_variable changed;
    int clears = 0;
    MinuteClock::Actions actions;
    actions.ClearLog = [&] {
        std::lock_guard lock(mutex);
        ++clears;
    };
    // Held by pointer so that the test can destroy it midway and look at the count afterwards.
    auto thread = std::make_unique<MinuteClock>(clock, settings, actions);
    thread->start();

    // Once the loop sleeps, its first check is over; reading the count or moving the clock earlier
    // would race with it.
    ASSERT_TRUE(clock.waitForSleepers(1));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(clears, 1);
    }
    clock.advance(59999);
    // The ended wait is awaited before the new sleeper, because a sleeper seen at once could still
    // be the one from before the clock moved.
    ASSERT_TRUE(clock.waitForWaitsEnded(1));
    // Not yet a minute: the loop went back to waiting without a check.
    ASSERT_TRUE(clock.waitForSleepers(1));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(clears, 1);
    }
    // 59999 + 1 makes the full 60000 ms, so this step must bring the second check.
    clock.advance(1);
    ASSERT_TRUE(clock.waitForWaitsEnded(2));
    ASSERT_TRUE(clock.waitForSleepers(1));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(clears, 2);
    }
    thread.reset(); // Stop ends the wait without any more time passing
    std::lock_guard lock(mutex);
    // Still 2: stopping wakes the loop but must not count as another minute.
    EXPECT_EQ(clears, 2);
}

// --- countdown ---

// Runs Countdown::execute on its own thread and lets the test step the clock one sleep at a time.
class CountdownRun {
public:
    CountdownRun(ManualClock& clock, qint32 target) : m_clock(clock)
    {
        // Set before the thread starts, so that the countdown's first sleep is not missed by a
        // waiter.
        m_clock.setOnChange([this] {
            // Taking the lock first means a waiter is either before its check or already waiting.
            {
                std::lock_guard lock(m_mutex);
            }
            m_changed.notify_all();
        });
        m_thread = std::thread([this, target] {
            Countdown::execute(target, m_clock, [this](const QString& text) {
                std::lock_guard lock(m_mutex);
                // Each text is kept with the clock's time at that moment, so a test can compare
                // the pace as well as the wording.
                m_texts.push_back({text, m_clock.monotonicMs()});
            });
            std::lock_guard lock(m_mutex);
            // Set only after execute has returned, so a true value means that no further text can
            // come.
            m_ended = true;
            m_changed.notify_all();
        });
    }
    ~CountdownRun()
    {
        // A failed assertion can leave the countdown asleep on a clock that nobody moves any more.
        // Stepping the clock until it ends keeps the join below from blocking for ever.
        while (!ended())
            m_clock.advance(1000);
        m_thread.join();
        // The callback points to this object while the clock lives on, so it is taken back, and
        // only after the thread that sleeps on the clock has ended.
        m_clock.setOnChange({});
    }

    // Waits until the countdown sleeps for the n-th time or has ended; true when it sleeps.
    bool untilSleep(qint64 n)
    {
        std::unique_lock lock(m_mutex);
        // The end counts as well as the sleep, so a countdown that ends too early is noticed at
        // once and not after the whole limit.
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(TestWaitLimitMs),
                                [&] { return m_ended || m_clock.waitsStarted() >= n; }))
            ADD_FAILURE() << "gave up waiting for the countdown's sleep " << n;
        return !m_ended;
    }
    // Waits until the countdown has ended or sleeps once more than `sleeps`; true when it ended.
    bool untilEnd(qint64 sleeps)
    {
        std::unique_lock lock(m_mutex);
        // One sleep too many also ends the wait: after untilEnd(4) a fifth sleep gives false
        // straight away.
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(TestWaitLimitMs),
                                [&] { return m_ended || m_clock.waitsStarted() > sleeps; }))
            ADD_FAILURE() << "gave up waiting for the countdown to end";
        return m_ended;
    }
    bool ended()
    {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }
    std::vector<std::pair<QString, qint64>> texts()
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    ManualClock& m_clock;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<QString, qint64>> m_texts;
    bool m_ended = false;
    std::thread m_thread;
};

qint32 beijingSeconds(const ManualClock& clock)
{
    return static_cast<qint32>(beijingNow(clock));
}

TEST(Countdown, ShowsEverySecondDownToZeroThenEnds)
{
    ManualClock clock(at(12, 0));
    // A target 3 seconds ahead gives four texts, since both the 3 at the start and the 0 at the
    // target are shown.
    CountdownRun run(clock, beijingSeconds(clock) + 3);
    const QString suffix = QStringLiteral("秒后，执行下一操作。");
    const std::vector<std::pair<QString, qint64>> expected = {
        {QStringLiteral("3") + suffix, 0},
        {QStringLiteral("2") + suffix, 1000},
        {QStringLiteral("1") + suffix, 2000},
        {QStringLiteral("0") + suffix, 3000},
    };
    for (qint64 n = 1; n <= 4; ++n) {
        // The clock moves only once the countdown sleeps again, so each step of 1000 ms meets
        // exactly one sleep. The fourth step brings the clock to 4000, one second past the target.
        ASSERT_TRUE(run.untilSleep(n)) << "ended before the text for " << 4 - n;
        EXPECT_EQ(run.texts().size(), size_t(n)) << "one text per second";
        clock.advance(1000);
    }
    // One second after the target it ends without another text.
    EXPECT_TRUE(run.untilEnd(4));
    EXPECT_EQ(run.texts(), expected);
}

TEST(Countdown, PastTargetShowsNothing)
{
    ManualClock clock(at(12, 0));
    std::vector<QString> texts;
    // Runs on the test's own thread, where nothing would move the clock during a sleep, so execute
    // has to return without one; the count of waits below confirms it.
    Countdown::execute(beijingSeconds(clock) - 1, clock, [&](const QString& text) { texts.push_back(text); });
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(clock.waitsStarted(), 0);
}

} // namespace
