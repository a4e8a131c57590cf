#include "core/PauseGate.h"

#include "core/Clock.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace {
thread_local PauseGate* t_currentGate = nullptr;
}

PauseGate::PauseGate(Clock& clock, bool startPaused) : m_clock(clock), m_pause(startPaused), m_startPause(startPaused)
{}

PauseGate* PauseGate::current()
{
    return t_currentGate;
}

bool PauseGate::inPostedTask()
{
    PauseGate* const gate = t_currentGate;
    if (!gate)
        return false;
    std::lock_guard lock(gate->m_mutex);
    return gate->m_inTask;
}

void PauseGate::setCurrent(PauseGate* gate)
{
    t_currentGate = gate;
}

void PauseGate::setParkedCallback(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    m_parkedCallback = std::move(callback);
}

bool PauseGate::runTasks(std::unique_lock<std::mutex>& lock)
{
    if (m_inTask || m_tasks.empty() || m_terminate)
        return false;
    m_inTask = true;
    while (!m_tasks.empty() && !m_terminate) {
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            lock.lock();
            m_inTask = false;
            throw; // a termination inside the task ends the worker as it would anywhere
        }
        lock.lock();
    }
    m_inTask = false;
    return true;
}

void PauseGate::holdWhilePaused(std::unique_lock<std::mutex>& lock, Tasks tasks)
{
    const bool take = tasks == Tasks::Take;
    if (take)
        runTasks(lock);
    if (!pauseHolds() || m_terminate)
        return;
    m_parked = true;
    auto callback = m_parkedCallback;
    if (callback) {
        // The callback posts to the UI thread; never hold our lock while it runs.
        lock.unlock();
        callback();
        lock.lock();
    }
    for (;;) {
        m_cv.wait(lock, [&] { return !pauseHolds() || m_terminate || (take && !m_tasks.empty()); });
        if (!take || !runTasks(lock))
            break;
    }
    m_parked = false;
}

void PauseGate::checkpoint()
{
    std::unique_lock lock(m_mutex);
    holdWhilePaused(lock);
    if (m_terminate)
        throw WorkerTerminated{};
}

void PauseGate::deferPauses(bool defer)
{
    std::lock_guard lock(m_mutex);
    m_deferPauses = defer;
    m_cv.notify_all();
}

bool PauseGate::post(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    if (m_tasksClosed)
        return false;
    m_tasks.push_back(std::move(task));
    m_cv.notify_all();
    return true;
}

std::deque<std::function<void()>> PauseGate::closeTasks()
{
    std::lock_guard lock(m_mutex);
    m_tasksClosed = true;
    return std::exchange(m_tasks, {});
}

void PauseGate::delay(qint64 ms, Tasks tasks)
{
    std::unique_lock lock(m_mutex);
    qint64 remaining = ms < 0 ? 0 : ms;
    for (;;) {
        if (m_terminate)
            throw WorkerTerminated{};
        if (pauseHolds()) {
            holdWhilePaused(lock, tasks);
            continue;
        }
        const qint64 start = m_clock.monotonicMs();
        if (tasks == Tasks::Take && runTasks(lock)) {
            // The time the tasks took counts against the wait.
            remaining -= m_clock.monotonicMs() - start;
            if (remaining <= 0 && !m_terminate)
                return;
            continue;
        }
        if (remaining <= 0)
            return;
        m_clock.waitUntil(lock, m_cv, start + remaining);
        // Only the time actually spent unpaused counts against the wait; a pause that arrived
        // meanwhile freezes what is left of it.
        remaining -= m_clock.monotonicMs() - start;
        if (remaining <= 0 && !m_terminate)
            return; // the wait is over: a pause asked for now takes effect at the next pause point
    }
}

void PauseGate::requestPause()
{
    std::lock_guard lock(m_mutex);
    m_pause = true;
    m_startPause = false;
    m_cv.notify_all();
}

void PauseGate::resume()
{
    std::lock_guard lock(m_mutex);
    m_pause = false;
    m_startPause = false;
    m_cv.notify_all();
}

void PauseGate::terminate()
{
    std::lock_guard lock(m_mutex);
    m_terminate = true;
    m_cv.notify_all();
}

bool PauseGate::isPauseRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_pause;
}

bool PauseGate::isTerminateRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_terminate;
}

bool PauseGate::isParked() const
{
    std::lock_guard lock(m_mutex);
    return m_parked;
}

void delay(qint64 ms)
{
    delay(ms, Clock::system());
}

void delay(qint64 ms, Clock& clock)
{
    if (PauseGate* gate = PauseGate::current()) {
        gate->delay(ms);
        return;
    }
    QThread::yieldCurrentThread();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    if (ms > 0)
        clock.sleepMs(ms);
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    QThread::yieldCurrentThread();
}
