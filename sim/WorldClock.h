#pragma once

#include <QtGlobal>

#include <chrono>
#include <mutex>

namespace tallosim {

// World time in Unix seconds. It runs at `speed` times real time from a chosen start, or stands
// still until a test steps it, so the game's rules over time can be checked without waiting.
class WorldClock {
public:
    WorldClock(qint64 startTime, double speed, bool held);

    qint64 now() const;
    void advance(qint64 seconds);
    void set(qint64 unixSeconds);
    void hold();
    void run();
    bool held() const;
    double speed() const;
    void setSpeed(double speed);

private:
    using Steady = std::chrono::steady_clock;
    double nowLocked() const;
    void rebase();

    mutable std::mutex mutex_;
    double base_;                 // world seconds at realBase_
    Steady::time_point realBase_; // real moment at which base_ was taken
    double speed_;
    bool held_;
};

} // namespace tallosim
