#include "app/DemoWorld.h"

#include "core/ProgramDigest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// The line in which the world names the account that signs in without a picture code.
const QRegularExpression& demoAccountLine()
{
    static const QRegularExpression line(QStringLiteral("^Demo account: (\\S+)  password: (\\S+)"));
    return line;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Everything readable on fd appended to bytes, without waiting. False at its end (or on an error).
bool readAvailable(int fd, QByteArray& bytes)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void pauseMs(int ms)
{
    timespec t{0, long(ms) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

} // namespace

DemoWorld::DemoWorld() = default;

DemoWorld::~DemoWorld()
{
    stop();
}

QString DemoWorld::worldProgram(const QString& programFile)
{
    return QFileInfo(programFile).absolutePath() + QStringLiteral("/tallo-sim");
}

bool DemoWorld::start(const QString& dataDir, int friends, const QString& programFile, QString* error)
{
    if (dataDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tallo-demo-XXXXXX"));
        if (!m_tempDir->isValid())
            return fail(QCoreApplication::translate("DemoWorld", "cannot create a data folder for it: %1")
                            .arg(m_tempDir->errorString()),
                        error);
        m_dataDir = m_tempDir->path();
        std::lock_guard lock(m_endMutex);
        m_tempPath = m_dataDir;
    } else {
        m_dataDir = QDir(dataDir).absolutePath();
        if (!QDir().mkpath(m_dataDir))
            return fail(QCoreApplication::translate("DemoWorld", "cannot create the data folder %1").arg(m_dataDir),
                        error);
    }
    m_program = worldProgram(programFile);
    if (!QFileInfo(m_program).isExecutable())
        return fail(
            QCoreApplication::translate("DemoWorld", "%1 is not there (it comes with the program)").arg(m_program),
            error);

    // A stale hosts file of an earlier demo in the same folder must not pass for this world's.
    QFile::remove(hostsFile());
    QStringList arguments = {
        m_program,  QStringLiteral("--hosts"), hostsFile(), QStringLiteral("--no-admin"), QStringLiteral("--program"),
        programFile};
    // The world publishes this very program as the current build, so the update check passes. The
    // digest is the one the update check reads back (the data folder keeps it), so the program file is
    // hashed once at most.
    arguments << QStringLiteral("--program-md5") << ProgramDigest::md5Hex(programFile, m_dataDir);
    if (friends > 0)
        arguments << QStringLiteral("--friends") << QString::number(friends);

    // Everything the child needs is made before the fork: between fork and exec it may only make the
    // calls that are safe in a copy of a process with threads.
    std::vector<std::string> texts;
    for (const QString& a : arguments)
        texts.push_back(QFile::encodeName(a).toStdString());
    std::vector<char*> argv;
    for (std::string& t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);

    int out[2] = {-1, -1};
    int errors[2] = {-1, -1};
    int exec[2] = {-1, -1};
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const auto closeAll = [&] {
        for (int* fd : {&out[0], &out[1], &errors[0], &errors[1], &exec[0], &exec[1]})
            closeFd(*fd);
        if (nothing >= 0)
            ::close(nothing);
    };
    if (nothing < 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0 ||
        ::pipe2(exec, O_CLOEXEC) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        closeAll();
        return fail(QCoreApplication::translate("DemoWorld", "cannot make its pipes: %1").arg(why), error);
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        closeAll();
        return fail(QStringLiteral("%1: %2").arg(m_program, why), error);
    }
    if (pid > 0) {
        std::lock_guard lock(m_endMutex);
        m_livePid = pid;
    }
    if (pid == 0) {
        // The kernel sends the world SIGTERM when the thread that forked it (the program's main thread)
        // ends, however it ends; a program that ended before that was set up is seen as a parent that
        // changed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        if (::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
            ::dup2(errors[1], STDERR_FILENO) < 0) {
            const int e = errno;
            [[maybe_unused]] const ssize_t n = ::write(exec[1], &e, sizeof e);
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        const int e = errno;
        [[maybe_unused]] const ssize_t n = ::write(exec[1], &e, sizeof e);
        ::_exit(127);
    }
    m_pid = pid;
    m_out = out[0];
    m_errors = errors[0];
    m_exec = exec[0];
    out[0] = errors[0] = exec[0] = -1;
    closeAll();
    for (const int fd : {m_out, m_errors, m_exec})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool DemoWorld::reap(int flags)
{
    if (m_reaped)
        return true;
    if (m_pid <= 0)
        return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, flags);
    } while (r < 0 && errno == EINTR);
    if (r != m_pid)
        return false;
    m_status = status;
    m_reaped = true;
    std::lock_guard lock(m_endMutex);
    m_livePid = -1;
    return true;
}

QString DemoWorld::howItEnded() const
{
    return WIFSIGNALED(m_status)
               ? QCoreApplication::translate("DemoWorld", "was ended by a signal")
               : QCoreApplication::translate("DemoWorld", "ended with exit code %1").arg(WEXITSTATUS(m_status));
}

bool DemoWorld::drain()
{
    if (m_out >= 0 && !readAvailable(m_out, m_lines))
        closeFd(m_out);
    if (m_errors >= 0 && !readAvailable(m_errors, m_worldErrors))
        closeFd(m_errors);
    return m_out >= 0 || m_errors >= 0;
}

bool DemoWorld::waitUntilReady(QString* error)
{
    if (m_ready)
        return true;
    if (m_pid <= 0)
        return fail(QCoreApplication::translate("DemoWorld", "it was not started"), error);
    const QDeadlineTimer deadline(ReadyLimitSeconds * 1000);
    while (!m_ready) {
        if (m_exec >= 0) {
            int e = 0;
            const ssize_t n = ::read(m_exec, &e, sizeof e);
            if (n == ssize_t(sizeof e)) {
                closeFd(m_exec);
                reap(0);
                return fail(QStringLiteral("%1: %2").arg(m_program, QString::fromLocal8Bit(std::strerror(e))), error);
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                closeFd(m_exec); // exec went through
        }
        const bool open = drain();
        qsizetype end;
        while (!m_ready && (end = m_lines.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_lines.left(end)).trimmed();
            m_lines.remove(0, end + 1);
            const QRegularExpressionMatch match = demoAccountLine().match(line);
            if (match.hasMatch()) {
                m_account = match.captured(1);
                m_password = match.captured(2);
                m_ready = true;
            }
        }
        if (m_ready)
            break;
        if (!open && m_exec < 0 && reap(WNOHANG)) {
            const QString how = howItEnded();
            const QString said = QString::fromUtf8(m_worldErrors).trimmed();
            return fail(QCoreApplication::translate("DemoWorld", "it %1 before it was ready%2")
                            .arg(how, said.isEmpty() ? QString() : u": " + said),
                        error);
        }
        if (deadline.hasExpired())
            return fail(QCoreApplication::translate("DemoWorld", "it did not say it was ready within %1 s")
                            .arg(ReadyLimitSeconds),
                        error);
        // Its output has ended: it is ending, which waitpid tells without a descriptor to wait on.
        std::vector<pollfd> fds;
        for (const int fd : {m_out, m_errors, m_exec})
            if (fd >= 0)
                fds.push_back(pollfd{fd, POLLIN, 0});
        const int wait = int(qMin<qint64>(deadline.remainingTime(), fds.empty() ? 10 : 500));
        if (fds.empty())
            pauseMs(wait);
        else
            ::poll(fds.data(), nfds_t(fds.size()), wait);
    }
    // From now on what the world says on standard error goes to the program's own, as it comes; its
    // standard output is read and let go, so that it never fills the pipe.
    if (!m_worldErrors.isEmpty())
        std::fwrite(m_worldErrors.constData(), 1, size_t(m_worldErrors.size()), stderr);
    m_worldErrors.clear();
    m_lines.clear();
    if (m_errors >= 0) {
        m_errorNotifier = std::make_unique<QSocketNotifier>(m_errors, QSocketNotifier::Read);
        QObject::connect(m_errorNotifier.get(), &QSocketNotifier::activated, m_errorNotifier.get(), [this] {
            QByteArray text;
            const bool open = readAvailable(m_errors, text);
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
            if (!open) {
                m_errorNotifier->setEnabled(false);
                // Its standard error ends with it: the world has gone, and the program cannot play on.
                if (m_onEnded) {
                    reap(0);
                    m_onEnded(howItEnded());
                }
            }
        });
    }
    if (m_out >= 0) {
        m_outNotifier = std::make_unique<QSocketNotifier>(m_out, QSocketNotifier::Read);
        QObject::connect(m_outNotifier.get(), &QSocketNotifier::activated, m_outNotifier.get(), [this] {
            QByteArray text;
            if (!readAvailable(m_out, text))
                m_outNotifier->setEnabled(false);
        });
    }
    return true;
}

void DemoWorld::closePipes()
{
    m_outNotifier.reset();
    m_errorNotifier.reset();
    closeFd(m_out);
    closeFd(m_errors);
    closeFd(m_exec);
}

void DemoWorld::stop()
{
    if (m_pid > 0 && !reap(WNOHANG)) {
        ::kill(m_pid, SIGTERM);
        const QDeadlineTimer deadline(StopLimitMs);
        while (!reap(WNOHANG) && !deadline.hasExpired())
            pauseMs(5);
        if (!m_reaped) {
            ::kill(m_pid, SIGKILL);
            reap(0);
        }
    }
    closePipes();
    removeTemporaryFolder();
}

void DemoWorld::removeTemporaryFolder()
{
    std::lock_guard lock(m_endMutex);
    m_tempPath.clear();
    m_tempDir.reset(); // QTemporaryDir removes its folder
}

void DemoWorld::stopFromAnyThread()
{
    std::lock_guard lock(m_endMutex);
    if (m_livePid > 0) {
        ::kill(m_livePid, SIGTERM);
        const QDeadlineTimer deadline(StopLimitMs);
        bool gone = false;
        while (!gone && !deadline.hasExpired()) {
            int status = 0;
            const pid_t r = ::waitpid(m_livePid, &status, WNOHANG);
            // ECHILD: the main thread reaped it just now.
            gone = r == m_livePid || (r < 0 && errno == ECHILD);
            if (!gone)
                pauseMs(5);
        }
        if (!gone) {
            ::kill(m_livePid, SIGKILL);
            ::waitpid(m_livePid, nullptr, 0);
        }
    }
    if (!m_tempPath.isEmpty())
        QDir(m_tempPath).removeRecursively();
}

bool DemoWorld::fail(const QString& why, QString* error)
{
    stop();
    *error = QCoreApplication::translate("DemoWorld", "cannot start the demo world: %1").arg(why);
    return false;
}
