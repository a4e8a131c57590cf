#pragma once

#include "QtPrinters.h"

#include "settings/Settings.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// A fresh data root for one test: set as the program's data folder for as long as it lives.
class ScopedDataRoot {
public:
    ScopedDataRoot();
    ~ScopedDataRoot();
    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
};

// The machine's time zone for as long as it lives (TZ, as a user sets it), the one before restored.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray m_before;
    bool m_wasSet;
};
// The zones the time tests look at: Beijing's own, UTC (most servers) and one behind UTC with
// daylight saving.
inline constexpr const char* TestZones[] = {"Asia/Shanghai", "UTC", "America/New_York"};

class GameWorker;
class ShownState;

// The shown state's log as its line texts, without the date-time and " [大楼]" in front.
QStringList logTextsOf(const ShownState& state);

// Reads a whole file (empty when missing).
// Timings without the waits after an action, a scan or a pass (the friend count before a rest as usual).
TimeSettings quickTimings();

QByteArray readFileBytes(const QString& path);
bool writeFileBytes(const QString& path, const QByteArray& bytes);

// How long a test waits for something that should take a moment before it calls it a failure.
constexpr int TestWaitLimitMs = 20000;

// Serves the calling thread's events until `done` holds. Whatever can make `done` true must also
// post an event (a hand-over does; ManualClock::setOnChange can be pointed at wakeEventLoop).
// After limitMs it records a test failure naming `what` and returns false.
[[nodiscard]] bool processEventsUntil(const std::function<bool()>& done, const char* what,
                                      int limitMs = TestWaitLimitMs);

// Runs a wait that has no limit of its own (the worker's waitUntilPaused, a thread's join). When it
// has not returned after limitMs, the test program ends at once with a line naming `what`, so a
// hang shows as that line instead of the test runner's time-out minutes later.
void withinLimit(const char* what, const std::function<void()>& wait, int limitMs = TestWaitLimitMs);
// A worker just made runs its bootstrap on its own thread: this serves the calling thread's events
// until that is over and the worker holds paused (or has ended), within the limit.
void waitForBootstrap(GameWorker& worker, int limitMs = TestWaitLimitMs);
// Posts an empty event to the application's thread so a processEventsUntil looks again.
void wakeEventLoop();

// The stack of a thread that a deep walk must not outgrow: a quarter of what a desktop's threads get
// by default, so work that recursed once per level of its input would run out of it within a few
// thousand levels.
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's frames (red zones around every local) are several times larger.
constexpr int SmallStackBytes = 1024 * 1024;
#else
constexpr int SmallStackBytes = 256 * 1024;
#endif

// Runs `work` on a thread of its own with a stack of that size and serves the calling thread's events
// until it ends (a hand-over from it to this thread is run). An exception from `work` is rethrown here.
void runOnSmallStack(const std::function<void()>& work, int stackBytes = SmallStackBytes);
