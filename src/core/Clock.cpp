#include "core/Clock.h"

#include <chrono>

void Clock::sleepMs(qint64 ms)
{
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    const qint64 deadline = monotonicMs() + ms;
    // Nothing notifies this local cv; the loop covers waits that return early.
    while (monotonicMs() < deadline)
        waitUntil(lock, cv, deadline);
}

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

QDateTime SystemClock::localNow() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::unixMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 SystemClock::monotonicMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, qint64 deadlineMs)
{
    using namespace std::chrono;
    cv.wait_until(lock, steady_clock::time_point(milliseconds(deadlineMs)));
}
