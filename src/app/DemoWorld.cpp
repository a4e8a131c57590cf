#include "app/DemoWorld.h"

#include "core/ProgramDigest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The line in which the world names the account that signs in without a picture code.
const QRegularExpression& demoAccountLine()
{
    static const QRegularExpression line(QStringLiteral("^Demo account: (\\S+)  password: (\\S+)"));
    return line;
}

} // namespace

DemoWorld::DemoWorld() = default;

DemoWorld::~DemoWorld()
{
    stop();
}

QString DemoWorld::worldProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tallo-sim");
}

bool DemoWorld::start(const QString& dataDir, int friends, const QString& programFile, QString* error)
{
    if (dataDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tallo-demo-XXXXXX"));
        if (!m_tempDir->isValid())
            return fail(QStringLiteral("cannot create a data folder for it: %1").arg(m_tempDir->errorString()), error);
        m_dataDir = m_tempDir->path();
    } else {
        m_dataDir = QDir(dataDir).absolutePath();
        if (!QDir().mkpath(m_dataDir))
            return fail(QStringLiteral("cannot create the data folder %1").arg(m_dataDir), error);
    }
    const QString program = worldProgram();
    if (!QFileInfo(program).isExecutable())
        return fail(QStringLiteral("%1 is not there (it comes with the program)").arg(program), error);

    // A stale hosts file of an earlier demo in the same folder must not pass for this world's.
    QFile::remove(hostsFile());
    QStringList arguments = {QStringLiteral("--hosts"), hostsFile(), QStringLiteral("--no-admin"),
                             QStringLiteral("--program"), programFile};
    // The world publishes this very program as the current build, so the update check passes. The
    // digest is the one the update check reads back (the data folder keeps it), so the program file is
    // hashed once at most.
    arguments << QStringLiteral("--program-md5") << ProgramDigest::md5Hex(programFile, m_dataDir);
    if (friends > 0)
        arguments << QStringLiteral("--friends") << QString::number(friends);
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec. The kernel sends the world SIGTERM when this thread (the
    // program's main thread) ends, however it ends; a program that ended before that was set up is seen
    // as a parent that changed.
    const pid_t parent = ::getpid();
    m_process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    m_process.start();
    m_started = true;
    return true;
}

bool DemoWorld::waitUntilReady(QString* error)
{
    if (m_ready)
        return true;
    if (!m_started)
        return fail(QStringLiteral("it was not started"), error);
    const QDeadlineTimer deadline(ReadyLimitSeconds * 1000);
    while (!m_ready) {
        while (!m_ready && m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QRegularExpressionMatch match = demoAccountLine().match(line);
            if (match.hasMatch()) {
                m_account = match.captured(1);
                m_password = match.captured(2);
                m_ready = true;
            }
        }
        m_worldErrors += m_process.readAllStandardError();
        if (m_ready)
            break;
        if (m_process.state() == QProcess::NotRunning) {
            if (m_process.error() == QProcess::FailedToStart)
                return fail(QStringLiteral("%1: %2").arg(m_process.program(), m_process.errorString()), error);
            const QString how = m_process.exitStatus() == QProcess::CrashExit
                                    ? QStringLiteral("was ended by a signal")
                                    : QStringLiteral("ended with exit code %1").arg(m_process.exitCode());
            const QString said = QString::fromUtf8(m_worldErrors).trimmed();
            return fail(
                QStringLiteral("it %1 before it was ready%2").arg(how, said.isEmpty() ? QString() : u": " + said),
                error);
        }
        if (deadline.hasExpired())
            return fail(QStringLiteral("it did not say it was ready within %1 s").arg(ReadyLimitSeconds), error);
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 500)));
    }
    // From now on what the world says on standard error goes to the program's own, as it comes.
    if (!m_worldErrors.isEmpty())
        std::fwrite(m_worldErrors.constData(), 1, size_t(m_worldErrors.size()), stderr);
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] {
        const QByteArray text = m_process.readAllStandardError();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    });
    return true;
}

void DemoWorld::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool DemoWorld::fail(const QString& why, QString* error)
{
    stop();
    *error = QStringLiteral("cannot start the demo world: %1").arg(why);
    return false;
}
