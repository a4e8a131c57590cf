#pragma once

#include <QDateTime>

#include <condition_variable>
#include <mutex>

// Every reading of "now" and every wait of the program goes through a Clock, so tests and the
// bundled world can run passes with a chosen time and without real waiting.
class Clock {
public:
    virtual ~Clock() = default;

    // Now as a date-time; its moment counts (the machine's local time on the system clock, whatever
    // zone a test's clock carries).
    virtual QDateTime localNow() const = 0;

    // Now as milliseconds since 1970-01-01 00:00 UTC, whatever the machine's zone.
    virtual qint64 unixMs() const { return localNow().toMSecsSinceEpoch(); }

    // A monotonic millisecond count; only differences mean anything.
    virtual qint64 monotonicMs() const = 0;

    // Blocks on `cv` (with `lock` held on entry and on return) until notified or until
    // monotonicMs() reaches `deadlineMs`. Spurious returns are allowed: callers loop.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, qint64 deadlineMs) = 0;

    // A plain uninterruptible sleep measured on this clock.
    void sleepMs(qint64 ms);

    // The clock the program runs on.
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    QDateTime localNow() const override;
    qint64 unixMs() const override;
    qint64 monotonicMs() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, qint64 deadlineMs) override;
};
