/*
 * Computes world time from a base value plus the real seconds since it was taken, times the speed.
 * With base 1000 and speed 10, three real seconds later it is 1030. Public methods lock the mutex,
 * which is not recursive, so nowLocked and rebase expect it to be held already.
 */
#include "WorldClock.h"

#include <cmath>

namespace tallosim {

WorldClock::WorldClock(qint64 startTime, double speed, bool held)
    : m_base(static_cast<double>(startTime)), m_realBase(Steady::now()), m_speed(speed > 0 ? speed : 1.0), m_held(held)
{}

double WorldClock::nowLocked() const
{
    if (m_held)
        return m_base;
    const std::chrono::duration<double> elapsed = Steady::now() - m_realBase;
    return m_base + elapsed.count() * m_speed;
}

// Folds the time passed so far into the base, so that a change of speed or a hold affects only
// what follows.
void WorldClock::rebase()
{
    m_base = nowLocked();
    m_realBase = Steady::now();
}

qint64 WorldClock::now() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<qint64>(std::floor(nowLocked()));
}

void WorldClock::advance(qint64 seconds)
{
    std::lock_guard lock(m_mutex);
    rebase();
    m_base += static_cast<double>(seconds);
}

void WorldClock::set(qint64 unixSeconds)
{
    std::lock_guard lock(m_mutex);
    m_base = static_cast<double>(unixSeconds);
    m_realBase = Steady::now();
}

void WorldClock::hold()
{
    std::lock_guard lock(m_mutex);
    rebase();
    // Whole seconds only, so a held clock reads the same value that was last shown.
    m_base = std::floor(m_base);
    m_held = true;
}

void WorldClock::run()
{
    std::lock_guard lock(m_mutex);
    // Restarts the real base so that time spent held is not counted. A running clock is left
    // alone.
    if (m_held) {
        m_held = false;
        m_realBase = Steady::now();
    }
}

bool WorldClock::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

double WorldClock::speed() const
{
    std::lock_guard lock(m_mutex);
    return m_speed;
}

void WorldClock::setSpeed(double speed)
{
    std::lock_guard lock(m_mutex);
    rebase();
    if (speed > 0)
        m_speed = speed;
}

} // namespace tallosim
