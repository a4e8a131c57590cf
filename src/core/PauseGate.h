#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>

class Clock;

// Thrown out of a pause point when the worker has been asked to end. It deliberately does not
// derive from std::exception, so code that turns failures into log lines never swallows it.
struct WorkerTerminated {};

// The one place where a worker can be paused, continued or ended. The worker calls checkpoint()
// at the start of a pass and delay() for every wait; requests from other threads take effect
// there and nowhere else, so a hand-over, a file write or a request is never cut half-way.
class PauseGate {
public:
    explicit PauseGate(Clock& clock, bool startPaused = true);

    // Worker side.
    void checkpoint();
    // Waits ms on the clock. A pause arriving meanwhile holds the wait and, after continue, the
    // rest of it is served; a termination ends it at once.
    void delay(qint64 ms);

    // Controller side (any thread).
    void requestPause();
    void resume();
    void terminate();

    bool isPauseRequested() const;
    bool isTerminateRequested() const;
    // True while the worker sits held at a pause point.
    bool isParked() const;

    // Called (on the worker's thread) each time the worker becomes held at a pause point.
    void setParkedCallback(std::function<void()> callback);

    // The gate of the calling thread, if that thread is a worker (used by Delay).
    static PauseGate* current();
    static void setCurrent(PauseGate* gate);

private:
    void holdWhilePaused(std::unique_lock<std::mutex>& lock);

    Clock& m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_pause;
    bool m_terminate = false;
    bool m_parked = false;
    std::function<void()> m_parkedCallback;
};

// A wait in milliseconds. On a worker's thread it is a pause point (pause holds it, terminate
// ends it); elsewhere it processes the thread's pending events before and after sleeping on `clock`.
void Delay(qint64 ms, Clock& clock);
void Delay(qint64 ms);
