/*
 * Gives tests two clocks: one that stands still until advance() moves it, and one that runs at a
 * multiple of real time. Threads sleeping on the manual clock register their condition variable
 * and mutex in a shared list, and advance() wakes them through it. The counts of waits let a test
 * hold on until a thread has gone to sleep or woken. m_mutex guards the list, the counts and the
 * manual time.
 */
#include "ManualClock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>

ManualClock::ManualClock(QDateTime localStart) : m_start(std::move(localStart)) {}

QDateTime ManualClock::localNow() const
{
    std::lock_guard lock(m_mutex);
    return m_start.addMSecs(m_ms + m_wallOffsetMs);
}

qint64 ManualClock::monotonicMs() const
{
    std::lock_guard lock(m_mutex);
    return m_ms;
}

// Called with lock held. Returns after one wake-up, even if the deadline is still ahead, so
// callers must check the time again.
void ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, qint64 deadlineMs)
{
    std::function<void()> onChange;
    {
        std::lock_guard own(m_mutex);
        if (m_ms >= deadlineMs)
            return;
        m_waiters.emplace_back(&cv, lock.mutex());
        ++m_waitsStarted;
        m_sleepersChanged.notify_all();
        onChange = m_onChange;
    }
    // Run without m_mutex, so the callback may call this clock, but the caller's mutex is still
    // held.
    if (onChange)
        onChange();
    // advance() takes the caller's mutex before notifying, so the wake-up cannot slip in between
    // the check above and this wait.
    cv.wait(lock);
    {
        std::lock_guard own(m_mutex);
        // The same pair can be listed more than once; one entry is removed per wait.
        auto it = std::find(m_waiters.begin(), m_waiters.end(), std::make_pair(&cv, lock.mutex()));
        if (it != m_waiters.end())
            m_waiters.erase(it);
        ++m_waitsEnded;
        m_sleepersChanged.notify_all();
        onChange = m_onChange;
    }
    if (onChange)
        onChange();
}

qint64 ManualClock::waitsStarted() const
{
    std::lock_guard own(m_mutex);
    return m_waitsStarted;
}

qint64 ManualClock::waitsEnded() const
{
    std::lock_guard own(m_mutex);
    return m_waitsEnded;
}

bool ManualClock::waitForWaitsEnded(qint64 n)
{
    std::unique_lock own(m_mutex);
    if (m_sleepersChanged.wait_for(own, std::chrono::milliseconds(TestWaitLimitMs), [&] { return m_waitsEnded >= n; }))
        return true;
    ADD_FAILURE() << "gave up waiting for " << n << " waits on the clock to end (" << m_waitsEnded << " ended)";
    return false;
}

void ManualClock::setOnChange(std::function<void()> callback)
{
    std::lock_guard own(m_mutex);
    m_onChange = std::move(callback);
}

void ManualClock::advance(qint64 ms)
{
    std::vector<std::pair<std::condition_variable*, std::mutex*>> waiters;
    {
        std::lock_guard own(m_mutex);
        m_ms += ms;
        // Copied so that m_mutex is free before a waiter's mutex is taken; waitUntil() locks them
        // in the opposite order, and holding both here could deadlock.
        waiters = m_waiters;
    }
    for (auto [cv, mutex] : waiters) {
        std::lock_guard lock(*mutex);
        cv->notify_all();
    }
}

void ManualClock::setLocalNow(const QDateTime& local)
{
    std::lock_guard own(m_mutex);
    // Only wall time jumps. With 60 s advanced, setting two hours past the start gives 7200000 -
    // 60000 = 7140000 ms.
    m_wallOffsetMs = m_start.msecsTo(local) - m_ms;
}

bool ManualClock::waitForSleepers(int n)
{
    std::unique_lock own(m_mutex);
    if (m_sleepersChanged.wait_for(own, std::chrono::milliseconds(TestWaitLimitMs),
                                   [&] { return static_cast<int>(m_waiters.size()) >= n; }))
        return true;
    ADD_FAILURE() << "gave up waiting for " << n << " sleepers on the clock (" << m_waiters.size() << " asleep)";
    return false;
}

int ManualClock::sleepers() const
{
    std::lock_guard own(m_mutex);
    return static_cast<int>(m_waiters.size());
}

ScaledClock::ScaledClock(QDateTime localStart, double speed)
    : ScaledClock(std::move(localStart), speed, std::chrono::steady_clock::now())
{}

ScaledClock::ScaledClock(QDateTime localStart, double speed, std::chrono::steady_clock::time_point realStart)
    : m_start(std::move(localStart)), m_speed(speed), m_realStart(realStart)
{}

QDateTime ScaledClock::localNow() const
{
    return m_start.addMSecs(monotonicMs());
}

qint64 ScaledClock::monotonicMs() const
{
    const std::chrono::duration<double, std::milli> real = std::chrono::steady_clock::now() - m_realStart;
    return qint64(real.count() * m_speed);
}

void ScaledClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, qint64 deadlineMs)
{
    // At speed 60 a deadline of 120000 ms falls 2000 real ms after m_realStart.
    const std::chrono::duration<double, std::milli> real(double(deadlineMs) / m_speed);
    cv.wait_until(lock, m_realStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(real));
}
