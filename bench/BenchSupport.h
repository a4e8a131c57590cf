#pragma once

// What every benchmark shares: the median of a set of rounds, the "bench:" line, and running a program
// of the build as a child process.

#include <QString>
#include <QStringList>

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <vector>

namespace Bench {

double median(std::vector<double> values);

// "bench: NAME VALUE UNIT target OP LIMIT ok|miss", OP "<=" or ">=".
void report(const char* name, double value, const char* unit, const char* op, double limit);
// A figure shown for reading, with no target (on standard error).
void info(const char* name, double value, const char* unit);

// Seconds on the monotonic clock.
double now();

// Starts program with arguments in a process group of its own (so everything it starts can be ended
// with it), standard output and error thrown away, or written to outputFile when one is given. Returns
// its pid, or 0 when it could not be started.
pid_t spawn(const QString& program, const QStringList& arguments, const QString& outputFile = QString());

struct Finished {
    int exitCode = -1; // -1: ended by a signal
    rusage usage{};    // of the child alone; ru_maxrss is its peak resident size in KiB
};
// Waits for the child to end, at most limitSeconds; nullopt (and the child's group killed) when it did not.
std::optional<Finished> waitFor(pid_t pid, double limitSeconds);
// Ends the child's process group at once and reaps the child.
void kill(pid_t pid);

} // namespace Bench
