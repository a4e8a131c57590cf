/*
 * Runs a check about once a minute on its own thread: it clears the log at a set interval and, at
 * a set time of day, closes the program or powers off. stop only signals the thread; the
 * destructor also waits for it.
 */
#include "timers/MinuteClock.h"

#include "core/BeijingTime.h"
#include "core/Clock.h"
#include "core/HandOver.h"

#include <QThread>

MinuteClock::MinuteClock(Clock& clock, SettingsHolder<ConfigSettings>& settings, Actions actions)
    : m_clock(clock), m_settings(settings), m_actions(std::move(actions))
{
    m_lastLogClean = static_cast<qint32>(beijingNow(m_clock));
}

MinuteClock::~MinuteClock()
{
    stop();
    if (m_thread) {
        // The loop may be handing an action to the UI thread right now: keep serving events
        // while it winds down instead of blocking in wait().
        UiHandOver::waitFor([this] { return m_thread->isFinished(); }, m_thread, &QThread::finished);
        // isFinished() can turn true while the thread is still in its last steps, and a QThread
        // must not be deleted before it has ended.
        m_thread->wait();
        delete m_thread;
    }
}

void MinuteClock::start()
{
    m_thread = QThread::create([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            // Released during check(), whose actions may need the UI thread: if that thread were
            // blocked in stop() on this mutex, neither could go on.
            lock.unlock();
            check();
            lock.lock();
            const qint64 deadline = m_clock.monotonicMs() + 60000;
            while (!m_stop && m_clock.monotonicMs() < deadline)
                m_clock.waitUntil(lock, m_cv, deadline);
        }
    });
    m_thread->setObjectName(QStringLiteral("MinuteClock"));
    m_thread->start();
}

void MinuteClock::stop()
{
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_cv.notify_all();
}

void MinuteClock::check()
{
    const ConfigSettings settings = m_settings.get();
    const auto now = static_cast<qint32>(beijingNow(m_clock));
    // Counted from construction or the last clearing: a LogClean of 2 means 7200 seconds, and 0
    // clears at each check.
    if (qint64(now) - m_lastLogClean >= qint64(settings.LogClean) * 3600) {
        m_lastLogClean = now;
        if (m_actions.ClearLog)
            m_actions.ClearLog();
    }
    if (!settings.CheckTime)
        return;
    // Seconds are written as 00 on both sides, so a check at 23:30:41 matches a CloseTime of
    // 23:30.
    const QString current = m_clock.localNow().toLocalTime().time().toString(QStringLiteral("HH:mm:00"));
    const QString target = settings.CloseTime.toString(QStringLiteral("HH:mm:00"));
    if (current != target)
        return;
    if (settings.CloseAction != 0) {
        // A refused power-off changes nothing; the minute passes and it is not asked again.
        if (m_actions.ShutDownSystem)
            (void)m_actions.ShutDownSystem();
    } else if (m_actions.CloseQuietly) {
        m_actions.CloseQuietly();
    }
}
