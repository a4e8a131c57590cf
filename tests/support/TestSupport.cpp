/*
 * Gives tests scoped changes of the time zone and data folder, small file and log helpers, and
 * waits with a limit. processEventsUntil keeps the calling thread's event loop running and reports
 * a time-out as a test failure, while withinLimit guards a wait that blocks outside a loop and can
 * only end the process. runOnSmallStack uses both in turn: the loop until the work reports its
 * end, then the guarded wait for the thread itself.
 */
#include "TestSupport.h"

#include "worker/GameWorker.h"

#include "platform/DataRoot.h"
#include "state/ShownState.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

ScopedTimeZone::ScopedTimeZone(const char* zone) : m_before(qgetenv("TZ")), m_wasSet(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", zone);
    // The C library keeps its own idea of the zone and takes over a changed TZ for certain only
    // through tzset.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    // An unset TZ and an empty one both read as empty bytes, so the flag decides between restoring
    // and removing the variable.
    if (m_wasSet)
        qputenv("TZ", m_before);
    else
        qunsetenv("TZ");
    tzset();
}

ScopedDataRoot::ScopedDataRoot()
{
    DataRoot::setOverride(m_dir.path());
}

ScopedDataRoot::~ScopedDataRoot()
{
    DataRoot::setOverride({});
}

QStringList logTextsOf(const ShownState& state)
{
    QStringList texts;
    // The marker is 5 characters long, its leading blank included, so the text starts 5 past the
    // place where it was found.
    for (const QString& line : state.logLines())
        texts << line.mid(line.indexOf(QStringLiteral(" [大楼]")) + 5);
    return texts;
}

TimeSettings quickTimings()
{
    TimeSettings quick;
    quick.TimeAction = quick.TimeScan = quick.TimeSleep = 0;
    return quick;
}

QByteArray readFileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

bool processEventsUntil(const std::function<bool()>& done, const char* what, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    // Wakes the loop at the deadline even when nothing else is posted.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(limitMs);
    // The condition is looked at before the deadline, so one that came true just at the limit
    // still counts as success.
    while (!done()) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "gave up after " << limitMs << " ms waiting for " << what;
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void withinLimit(const char* what, const std::function<void()>& wait, int limitMs)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // A thread of its own: the wait may block the calling thread outside any event loop.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate covers a wait that ended before the watchdog began to wait, when the
        // notification would be lost.
        if (!finished.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return done; })) {
            std::fprintf(stderr, "FAILED: gave up after %d ms waiting for %s\n", limitMs, what);
            std::fflush(stderr);
            // Skips destructors and exit handlers, which could block on the very thread that
            // hangs.
            std::_Exit(1);
        }
    });
    wait();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
}

void waitForBootstrap(GameWorker& worker, int limitMs)
{
    withinLimit(
        "the worker's bootstrap to end", [&worker] { worker.waitUntilPaused(); }, limitMs);
}

void wakeEventLoop()
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

void runOnSmallStack(const std::function<void()>& work, int stackBytes)
{
    std::atomic<bool> done = false;
    std::exception_ptr thrown;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is carried
            // over to the caller.
            thrown = std::current_exception();
        }
        // Set before the wake-up: the other way round, the loop could look too early and then
        // sleep on until its limit.
        done = true;
        wakeEventLoop();
    }));
    // The size takes effect only when set before the thread starts.
    thread->setStackSize(static_cast<uint>(stackBytes));
    thread->start();
    const bool ended = processEventsUntil([&] { return done.load(); }, "the work on the small stack to end");
    withinLimit("the thread with the small stack to end", [&] { thread->wait(); });
    // What the work posted to this thread just before it ended is delivered before this returns: a caller
    // counting the work's hand-overs would otherwise count them with whatever it runs next.
    QCoreApplication::sendPostedEvents();
    if (ended && thrown)
        std::rethrow_exception(thrown);
}
