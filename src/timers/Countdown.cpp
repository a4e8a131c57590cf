/*
 * Counts down to a target time once a second, and manages the threads that do so.
 * Countdowns::start runs Countdown::execute on a new thread; all its threads share one Stop, which
 * stopAll sets once and nothing resets. Where both mutexes are held, m_threadsMutex is taken
 * before the Stop's.
 */
#include "timers/Countdown.h"

#include "core/BeijingTime.h"
#include "core/Clock.h"

#include <algorithm>

QString Countdown::text(qint64 secondsLeft)
{
    return QString::number(secondsLeft) + QStringLiteral("秒后，执行下一操作。");
}

void Countdown::execute(qint32 targetTime, Clock& clock, const ShowText& show, Stop* stop)
{
    for (;;) {
        const qint64 now = beijingNow(clock);
        // Strictly less, so 0 is shown as well: a target of 100 seen at 98 shows 2, 1, 0 and ends
        // at 101.
        if (targetTime < now)
            return;
        if (!stop) {
            show(text(qint64(targetTime) - now));
            clock.sleepMs(1000);
            continue;
        }
        std::unique_lock lock(stop->mutex);
        if (stop->stopped)
            return;
        // Released while show runs, so a slow callback does not hold up stopAll at this mutex. A
        // stop set meanwhile is seen by the wait loop's condition.
        lock.unlock();
        show(text(qint64(targetTime) - now));
        lock.lock();
        const qint64 deadline = clock.monotonicMs() + 1000;
        while (!stop->stopped && clock.monotonicMs() < deadline)
            clock.waitUntil(lock, stop->cv, deadline);
        if (stop->stopped)
            return;
    }
}

Countdowns::~Countdowns()
{
    stopAll();
}

void Countdowns::start(qint32 targetTime, Clock& clock, Countdown::ShowText show)
{
    // Held to the end, so stopAll cannot run between the stopped test and the new thread joining
    // the list.
    std::lock_guard threads(m_threadsMutex);
    // Threads that have run to their target are joined here (they are past their last use of the
    // clock), so the list stays short.
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(m_stop->mutex);
        if (m_stop->stopped)
            return;
        for (Running& r : m_threads) {
            if (*r.done)
                finished.push_back(std::move(r.thread));
        }
    }
    for (std::thread& t : finished)
        t.join();
    m_threads.erase(
        std::remove_if(m_threads.begin(), m_threads.end(), [](const Running& r) { return !r.thread.joinable(); }),
        m_threads.end());
    auto done = std::make_shared<bool>(false);
    std::thread thread([targetTime, &clock, show = std::move(show), stop = m_stop, done] {
        Countdown::execute(targetTime, clock, show, stop.get());
        std::lock_guard lock(stop->mutex);
        *done = true;
    });
    m_threads.push_back(Running{std::move(thread), std::move(done)});
}

void Countdowns::stopAll()
{
    std::lock_guard threads(m_threadsMutex);
    {
        std::lock_guard lock(m_stop->mutex);
        m_stop->stopped = true;
    }
    m_stop->cv.notify_all();
    // Joined after the Stop's mutex is released, since each thread needs it to see the stop and
    // finish. A show callback must therefore not wait for the thread that is in here.
    for (Running& r : m_threads) {
        if (r.thread.joinable())
            r.thread.join();
    }
    m_threads.clear();
}
