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

    mutable std::mutex m_mutex;
    double m_base;                 // world seconds at m_realBase
    Steady::time_point m_realBase; // real moment at which m_base was taken
    double m_speed;
    bool m_held;
};

} // namespace tallosim
