#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Clock;

// The countdown shown while the worker sleeps: once a second it hands the number of seconds left
// before the next pass to the UI thread, down to 0, then ends. It never touches a control itself.
class Countdown {
public:
    using ShowText = std::function<void(const QString& text)>;

    // Ends a countdown before its target: set `stopped` under `mutex`, then notify `cv`.
    struct Stop {
        std::mutex mutex;
        std::condition_variable cv;
        bool stopped = false;
    };

    // The thread body, callable directly on any thread (tests drive it with a manual clock). With a
    // Stop, each one-second wait ends early once it is stopped, and no text follows.
    static void execute(qint32 targetTime, Clock& clock, const ShowText& show, Stop* stop = nullptr);

    // "<n>秒后，执行下一操作。"
    static QString text(qint64 secondsLeft);
};

// The countdowns one owner starts. Each runs to its target whatever the worker does; when the owner
// goes, they are ended and waited for, because each reads the owner's clock, which may go with it.
class Countdowns {
public:
    Countdowns() = default;
    ~Countdowns();
    Countdowns(const Countdowns&) = delete;
    Countdowns& operator=(const Countdowns&) = delete;

    // Starts a countdown on a thread of its own (any thread may call this); nothing once stopped.
    void start(qint32 targetTime, Clock& clock, Countdown::ShowText show);
    // Ends every countdown at once and waits until each thread has finished.
    void stopAll();

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<bool> done; // written under m_stop->mutex
    };
    std::shared_ptr<Countdown::Stop> m_stop = std::make_shared<Countdown::Stop>();
    std::mutex m_threadsMutex;
    std::vector<Running> m_threads;
};
