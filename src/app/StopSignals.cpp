#include "app/StopSignals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace StopSignals {

namespace {

int g_pipe[2] = {-1, -1};

// The state the signal thread and the main thread share.
struct Shared {
    std::mutex mutex; // guards the members below
    QString program;
    std::function<void()> cleanUp;
    QObject* context = nullptr; // cleared by release() before it goes
    std::function<void(int)> stop;
    bool handedOver = false;
    std::optional<termios> terminal;
};

Shared& shared()
{
    static Shared* const s = new Shared; // never destroyed: the signal thread may outlive main()
    return *s;
}

std::mutex& outputMutex()
{
    static std::mutex* const m = new std::mutex;
    return *m;
}

void onSignal(int signal)
{
    // Only async-signal-safe work here.
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int saved = errno;
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

[[noreturn]] void endNow(int signal)
{
    // Taken and never given back: whatever the main thread writes from here on waits for the exit.
    outputMutex().lock();
    Shared& s = shared();
    std::function<void()> cleanUp;
    QString program;
    {
        std::lock_guard lock(s.mutex);
        cleanUp = s.cleanUp;
        program = s.program;
        if (s.terminal)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &*s.terminal);
    }
    std::fflush(stdout);
    if (s.terminal)
        std::fputc('\n', stderr); // the prompt's line ends before the stop line
    const QByteArray line = (program + QStringLiteral(": ") + stopLine(signal)).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    if (cleanUp)
        cleanUp();
    ::_exit(0);
}

void readSignals()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(g_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return;
        const int signal = byte;
        Shared& s = shared();
        std::unique_lock lock(s.mutex);
        if (!s.handedOver) {
            lock.unlock();
            endNow(signal);
        }
        if (s.context) {
            QMetaObject::invokeMethod(
                s.context, [stop = s.stop, signal] { stop(signal); }, Qt::QueuedConnection);
        }
    }
}

} // namespace

void install(const QString& program)
{
    Shared& s = shared();
    {
        std::lock_guard lock(s.mutex);
        if (g_pipe[0] >= 0)
            return;
        s.program = program;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
            return;
    }
    std::thread(readSignals).detach();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void setCleanUp(std::function<void()> cleanUp)
{
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.cleanUp = std::move(cleanUp);
}

void handOver(QObject* context, std::function<void(int)> stop)
{
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (g_pipe[0] < 0)
        return; // not installed: the signals keep their default
    s.context = context;
    s.stop = std::move(stop);
    s.handedOver = true;
}

void release(QObject* context)
{
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (s.context == context) {
        s.context = nullptr;
        s.stop = {};
    }
}

void leave()
{
    // An early end under way holds the output: it is waited for here, before what its clean-up uses goes.
    const std::unique_lock hold = output();
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.cleanUp = {};
    // The program is ending with its own code: a signal from now on is let pass.
    s.handedOver = true;
    s.context = nullptr;
    s.stop = {};
}

void setTerminalToRestore(const termios* saved)
{
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (saved)
        s.terminal = *saved;
    else
        s.terminal.reset();
}

std::unique_lock<std::mutex> output()
{
    return std::unique_lock(outputMutex());
}

QString stopLine(int signal)
{
    const QString name = signal == SIGINT    ? QStringLiteral("SIGINT")
                         : signal == SIGTERM ? QStringLiteral("SIGTERM")
                                             : QString::number(signal);
    return QCoreApplication::translate("StopSignals", "stopped (%1)").arg(name);
}

} // namespace StopSignals
