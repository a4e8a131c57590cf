#include "BenchSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Bench {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    // Sorted 1, 2, 4, 9 give mid 2 and (2 + 4) / 2 = 3; 1, 2, 9 give mid 1 and 2.
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void report(const char* name, double value, const char* unit, const char* op, double limit)
{
    // Only the first character of op decides the direction; a value equal to the limit passes
    // either way.
    const bool ok = op[0] == '<' ? value <= limit : value >= limit;
    std::printf("bench: %s %.2f %s target %s %.2f %s\n", name, value, unit, op, limit, ok ? "ok" : "miss");
    std::fflush(stdout);
}

void info(const char* name, double value, const char* unit)
{
    // Not a "bench:" line: every one of those has a target and says ok or miss.
    std::fprintf(stderr, "%s %.2f %s\n", name, value, unit);
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

pid_t spawn(const QString& program, const QStringList& arguments, const QString& outputFile)
{
    // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
    const QByteArray path = program.toLocal8Bit();
    const QByteArray output = outputFile.isEmpty() ? QByteArray("/dev/null") : outputFile.toLocal8Bit();
    std::vector<QByteArray> args;
    args.push_back(path);
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        return 0;
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, STDIN_FILENO);
        const int out = open(output.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    setpgid(pid, pid); // also here: the group exists before the parent may signal it
    return pid;
}

std::optional<Finished> waitFor(pid_t pid, double limitSeconds)
{
    const double deadline = now() + limitSeconds;
    for (;;) {
        Finished f;
        int status = 0;
        const pid_t done = wait4(pid, &status, WNOHANG, &f.usage);
        if (done == pid) {
            f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return f;
        }
        if (done < 0)
            return std::nullopt;
        if (now() > deadline) {
            kill(pid);
            return std::nullopt;
        }
        usleep(20000);
    }
}

// The negative pid addresses the whole group; the blocking waitpid then collects the child, so no
// zombie remains.
void kill(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace Bench
