#pragma once

#include <QString>

#include <functional>

class Clock;

// The countdown shown while the worker sleeps: once a second it hands the number of seconds left
// before the next pass to the UI thread, down to 0, then ends and releases itself. Nobody keeps
// a reference to it; it never touches a control itself.
class TTimeDownThread {
public:
    using ShowText = std::function<void(const QString& text)>;

    // Stores the target and starts the thread at once.
    static void Start(qint32 targetTime, Clock& clock, ShowText show);

    // The thread body, callable directly on any thread (tests drive it with a manual clock).
    static void Execute(qint32 targetTime, Clock& clock, const ShowText& show);

    // "<n>秒后，执行下一操作。"
    static QString Text(qint64 secondsLeft);
};
