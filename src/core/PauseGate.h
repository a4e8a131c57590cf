#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <deque>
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
    // rest of it is served; a termination ends it at once. Posted tasks run in it unless it is a wait
    // in the middle of one of the worker's own calls (Tasks::Leave: a call held for the network).
    enum class Tasks { Take, Leave };
    void delay(qint64 ms, Tasks tasks = Tasks::Take);

    // While deferred, the pause the gate started with is kept but not taken: the waits of the worker's
    // first steps run though it starts paused, and that pause holds at the first pause point after. A
    // pause asked for meanwhile holds at once, and a termination ends them at once as ever.
    void deferPauses(bool defer);

    // Controller side (any thread).
    void requestPause();
    void resume();
    void terminate();

    // Runs `task` on the worker's thread at its next pause point — a wait, a held pause, the start of
    // a pass — so it never runs in the middle of the worker's own work. Tasks run in the order posted;
    // a wait inside a task is not a pause point (a pause does not hold it, a termination ends it).
    // False when the gate takes no more tasks (its worker's thread has ended).
    bool post(std::function<void()> task);
    // Worker side, as its thread ends: no task is taken from now on; those still waiting are returned
    // for the caller to run or drop.
    std::deque<std::function<void()>> closeTasks();

    bool isPauseRequested() const;
    bool isTerminateRequested() const;
    // True while the worker sits held at a pause point.
    bool isParked() const;

    // Called (on the worker's thread) each time the worker becomes held at a pause point.
    void setParkedCallback(std::function<void()> callback);

    // The gate of the calling thread, if that thread is a worker (used by delay).
    static PauseGate* current();
    // True on a worker's thread while it runs a posted task (a request of the window's).
    static bool inPostedTask();
    static void setCurrent(PauseGate* gate);

private:
    void holdWhilePaused(std::unique_lock<std::mutex>& lock, Tasks tasks = Tasks::Take);
    bool pauseHolds() const { return m_pause && !(m_deferPauses && m_startPause) && !m_inTask; }
    // Runs the waiting tasks, the lock released meanwhile; true when there were any.
    bool runTasks(std::unique_lock<std::mutex>& lock);

    Clock& m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_pause;
    bool m_terminate = false;
    bool m_parked = false;
    bool m_startPause; // m_pause is still the one the gate started with
    bool m_deferPauses = false;
    bool m_inTask = false;
    bool m_tasksClosed = false;
    std::deque<std::function<void()>> m_tasks;
    std::function<void()> m_parkedCallback;
};

// A wait in milliseconds. On a worker's thread it is a pause point (pause holds it, terminate
// ends it); elsewhere it processes the thread's pending events before and after sleeping on `clock`.
void delay(qint64 ms, Clock& clock);
void delay(qint64 ms);
