#pragma once

#include <QString>

#include <functional>
#include <mutex>

class QObject;
struct termios;

// SIGINT and SIGTERM for the program without a window, from its first moment on. The handler only
// writes a byte; a thread of its own reads it, so a signal is seen whatever the main thread is blocked
// in (the world's start, the update check, the sign-in, a prompt, a picture code).
//
// Until the runner takes the signals over (handOver), a signal ends the program at once: the one stop
// line, the clean-up (the demo world stopped and its folder removed, the terminal's echo restored), exit
// 0. Nothing written after that moment reaches the output: every line the program writes is written
// under output(), which the ending holds.
namespace StopSignals {

// `program` prefixes the stop line. Once per process; later calls do nothing.
void install(const QString& program);
// What an early end must undo, run on the signal thread before the exit; replaces the previous one.
void setCleanUp(std::function<void()> cleanUp);
// From now on a signal calls `stop(signal)` on `context`'s thread through its event loop; the ending is
// then the runner's (the worker stopped at its next pause point, the friend cache written).
void handOver(QObject* context, std::function<void(int signal)> stop);
// Before `context` goes: a signal from then on is let pass (the program is ending with a code of its own).
void release(QObject* context);
// Before what the clean-up uses goes (the end of the run): waits out an early end already under way,
// then drops the clean-up; a signal after that is let pass.
void leave();
// The terminal whose echo a password prompt turned off (nullptr: none any more).
void setTerminalToRestore(const termios* saved);

// Held while a line is written: an ending under way holds it for good, so the line after the stop line
// never comes.
std::unique_lock<std::mutex> output();

// "stopped (SIGINT)": the one line a stop by a signal prints, without the program's name.
QString stopLine(int signal);

} // namespace StopSignals
