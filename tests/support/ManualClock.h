#pragma once

#include "core/Clock.h"

#include <QDateTime>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// A clock that stands still until the test moves it. Threads waiting on it block until advance()
// passes their deadline; waitForSleepers() lets a test wait (on an event, not a sleep) until a
// thread is really inside a wait.
// 10:00 on 14 December 2026 in Beijing (02:00 UTC), shown in the machine's zone: the moment the
// clocks of the tests start at unless told.
inline QDateTime testStartMoment()
{
    return QDateTime::fromSecsSinceEpoch(1797213600);
}

class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime localStart = testStartMoment());

    QDateTime localNow() const override;
    qint64 monotonicMs() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, qint64 deadlineMs) override;

    void advance(qint64 ms);
    void setLocalNow(const QDateTime& local); // moves wall time only
    // Blocks until at least n threads sit in waitUntil.
    [[nodiscard]] bool waitForSleepers(int n); // false (and a test failure) after the test wait limit
    int sleepers() const;
    // How many waits have begun / returned so far; tests wait for these to move on.
    qint64 waitsStarted() const;
    qint64 waitsEnded() const;
    [[nodiscard]] bool waitForWaitsEnded(qint64 n);
    // Called (on the waiting thread, without locks held) whenever a wait begins or ends, so a
    // test's event loop can be woken to look again.
    void setOnChange(std::function<void()> callback);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_sleepersChanged;
    QDateTime m_start;
    qint64 m_ms = 0;
    qint64 m_wallOffsetMs = 0;
    std::vector<std::pair<std::condition_variable*, std::mutex*>> m_waiters;
    qint64 m_waitsStarted = 0;
    qint64 m_waitsEnded = 0;
    std::function<void()> m_onChange;
};

// A clock running `speed` times faster than real time from a chosen start: a bundled world on the
// same start and speed lives the same game time, so a test plays hours of passes in seconds.
class ScaledClock final : public Clock {
public:
    ScaledClock(QDateTime localStart, double speed);
    // Started at a given moment of the machine's monotonic clock (the same in every process), so a
    // child process can run on its parent's game time.
    ScaledClock(QDateTime localStart, double speed, std::chrono::steady_clock::time_point realStart);

    QDateTime localNow() const override;
    qint64 monotonicMs() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, qint64 deadlineMs) override;

private:
    QDateTime m_start;
    double m_speed;
    std::chrono::steady_clock::time_point m_realStart;
};
