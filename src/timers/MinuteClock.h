#pragma once

#include "settings/Settings.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class Clock;
class QThread;

// The minute clock, started at each sign-in: it empties the log every LogClean hours and, when
// the timed close is armed, closes the program quietly or powers the computer off at the chosen
// minute. Every action is handed to the UI thread and waited for; it never delays the exit.
class MinuteClock {
public:
    struct Actions {
        std::function<void()> ClearLog;       // run on the UI thread
        std::function<void()> CloseQuietly;   // QuietClose ← true, then close the main window
        std::function<bool()> ShutDownSystem; // power off; false when refused
    };

    // LastLogClean ← now. Does not start a thread (see Start).
    MinuteClock(Clock& clock, SettingsHolder<ConfigSettings>& settings, Actions actions);
    ~MinuteClock(); // stops the loop and waits for it, serving UI events meanwhile

    // Starts the minute loop on its own thread.
    void start();
    // Ends the loop at once if it is waiting, else after the check in progress.
    void stop();

    // One check of the loop (steps 1 and 2), on the calling thread.
    void check();

    qint32 LastLogClean() const { return m_lastLogClean; }

private:
    Clock& m_clock;
    SettingsHolder<ConfigSettings>& m_settings;
    Actions m_actions;
    std::atomic<qint32> m_lastLogClean{0};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    QThread* m_thread = nullptr;
};
