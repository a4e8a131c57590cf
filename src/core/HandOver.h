#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

// Runs a function on the UI thread and waits for it. From the UI thread itself it runs directly
// (a blocking queued call to an object of the calling thread would deadlock). An exception thrown
// by the function is carried back and rethrown in the caller, so a failing answer handler on the
// UI thread becomes a failure of the worker's call.
//
// The UI thread must never block on a worker with wait()/join(): it waits in a local event loop
// (see waitFor), so pending hand-overs keep running and the two cannot deadlock.
class UiHandOver {
public:
    explicit UiHandOver(QObject* uiContext);

    void run(const std::function<void()>& fn) const;

    // Runs the function on the UI thread without waiting for it: what needs no answer (a log line, a
    // status text). Posted functions run in the order posted, and before anything the poster hands
    // over after them; from the UI thread itself it runs at once, in order with the caller's own work.
    void post(std::function<void()> fn) const;

    bool onUiThread() const;

    // UI thread: keep serving events until `done` holds; re-checked whenever `notifier` emits `signal`.
    template <typename Sender, typename Signal>
    static void waitFor(const std::function<bool()>& done, const Sender* notifier, Signal signal);

private:
    QPointer<QObject> m_context;
};

#include <QEventLoop>

template <typename Sender, typename Signal>
void UiHandOver::waitFor(const std::function<bool()>& done, const Sender* notifier, Signal signal)
{
    if (done())
        return;
    QEventLoop loop;
    auto connection = QObject::connect(
        notifier, signal, &loop,
        [&] {
            if (done())
                loop.quit();
        },
        Qt::QueuedConnection);
    // A notification may have been posted before the connection existed; check once more from
    // inside the loop so it is never missed.
    QMetaObject::invokeMethod(
        &loop,
        [&] {
            if (done())
                loop.quit();
        },
        Qt::QueuedConnection);
    loop.exec();
    QObject::disconnect(connection);
}
