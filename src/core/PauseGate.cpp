#include "core/PauseGate.h"

#include "core/Clock.h"

#include <QCoreApplication>
#include <QThread>

namespace {
thread_local PauseGate* t_currentGate = nullptr;
}

PauseGate::PauseGate(Clock& clock, bool startPaused) : m_clock(clock), m_pause(startPaused) {}

PauseGate* PauseGate::current()
{
    return t_currentGate;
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

void PauseGate::holdWhilePaused(std::unique_lock<std::mutex>& lock)
{
    if (!m_pause || m_terminate)
        return;
    m_parked = true;
    auto callback = m_parkedCallback;
    if (callback) {
        // The callback posts to the UI thread; never hold our lock while it runs.
        lock.unlock();
        callback();
        lock.lock();
    }
    m_cv.wait(lock, [this] { return !m_pause || m_terminate; });
    m_parked = false;
}

void PauseGate::checkpoint()
{
    std::unique_lock lock(m_mutex);
    holdWhilePaused(lock);
    if (m_terminate)
        throw WorkerTerminated{};
}

void PauseGate::delay(qint64 ms)
{
    std::unique_lock lock(m_mutex);
    qint64 remaining = ms < 0 ? 0 : ms;
    for (;;) {
        if (m_terminate)
            throw WorkerTerminated{};
        if (m_pause) {
            holdWhilePaused(lock);
            continue;
        }
        if (remaining <= 0)
            return;
        const qint64 start = m_clock.monotonicMs();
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
    m_cv.notify_all();
}

void PauseGate::resume()
{
    std::lock_guard lock(m_mutex);
    m_pause = false;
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

void Delay(qint64 ms)
{
    Delay(ms, Clock::system());
}

void Delay(qint64 ms, Clock& clock)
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
