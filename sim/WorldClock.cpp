#include "WorldClock.h"

#include <cmath>

namespace tallosim {

WorldClock::WorldClock(qint64 startTime, double speed, bool held)
    : base_(static_cast<double>(startTime)), realBase_(Steady::now()), speed_(speed > 0 ? speed : 1.0), held_(held)
{}

double WorldClock::nowLocked() const
{
    if (held_)
        return base_;
    const std::chrono::duration<double> elapsed = Steady::now() - realBase_;
    return base_ + elapsed.count() * speed_;
}

void WorldClock::rebase()
{
    base_ = nowLocked();
    realBase_ = Steady::now();
}

qint64 WorldClock::now() const
{
    std::lock_guard lock(mutex_);
    return static_cast<qint64>(std::floor(nowLocked()));
}

void WorldClock::advance(qint64 seconds)
{
    std::lock_guard lock(mutex_);
    rebase();
    base_ += static_cast<double>(seconds);
}

void WorldClock::set(qint64 unixSeconds)
{
    std::lock_guard lock(mutex_);
    base_ = static_cast<double>(unixSeconds);
    realBase_ = Steady::now();
}

void WorldClock::hold()
{
    std::lock_guard lock(mutex_);
    rebase();
    // Whole seconds only, so a held clock reads the same value that was last shown.
    base_ = std::floor(base_);
    held_ = true;
}

void WorldClock::run()
{
    std::lock_guard lock(mutex_);
    if (held_) {
        held_ = false;
        realBase_ = Steady::now();
    }
}

bool WorldClock::held() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

double WorldClock::speed() const
{
    std::lock_guard lock(mutex_);
    return speed_;
}

void WorldClock::setSpeed(double speed)
{
    std::lock_guard lock(mutex_);
    rebase();
    if (speed > 0)
        speed_ = speed;
}

} // namespace tallosim
