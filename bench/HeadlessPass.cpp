#include "HeadlessPass.h"

#include "BenchSupport.h"
#include "Scenario.h"

#include "platform/DataRoot.h"
#include "settings/SettingsFiles.h"

#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

HeadlessPass::~HeadlessPass()
{
    stopWorld();
}

bool HeadlessPass::prepare(QString* error)
{
    if (!m_data.isValid()) {
        *error = QStringLiteral("no temporary folder: %1").arg(m_data.errorString());
        return false;
    }
    DataRoot::setOverride(m_data.path());
    TimeSettings quick;
    quick.TimeAction = quick.TimeScan = quick.TimeSleep = 0;
    if (!SettingsFiles::SaveTimeSettings(QString::fromLatin1(tallosim::demo::kAccount), quick)) {
        *error = QStringLiteral("cannot write the timing file");
        return false;
    }
    m_hostsFile = m_data.filePath(QStringLiteral("world-hosts.xml"));
    m_passwordFile = m_data.filePath(QStringLiteral("password"));
    QFile password(m_passwordFile);
    if (!password.open(QIODevice::WriteOnly) || password.write(tallosim::demo::kPassword) < 0) {
        *error = QStringLiteral("cannot write the password file");
        return false;
    }
    return true;
}

bool HeadlessPass::startWorld(const QString& worldProgram, const QString& talloProgram, int friends, bool admin,
                              QString* error)
{
    // The world's announcement goes to a file: its last line comes after the hosts file is whole, and
    // names the admin endpoint.
    const QString announcement = m_data.filePath(QStringLiteral("world.out"));
    QStringList arguments{QStringLiteral("--friends"), QString::number(friends),
                          QStringLiteral("--hosts"),   m_hostsFile,
                          QStringLiteral("--program"), talloProgram};
    if (!admin)
        arguments << QStringLiteral("--no-admin");
    m_world = Bench::spawn(worldProgram, arguments, announcement);
    if (m_world <= 0) {
        m_world = 0;
        *error = QStringLiteral("%1 could not be started").arg(worldProgram);
        return false;
    }
    const double deadline = Bench::now() + 60;
    while (Bench::now() < deadline) {
        QFile file(announcement);
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (text.contains("Run the program with")) {
            if (admin) {
                const QRegularExpressionMatch m =
                    QRegularExpression(QStringLiteral("Admin: +http://([^/ ]+)/")).match(QString::fromUtf8(text));
                if (!m.hasMatch()) {
                    *error = QStringLiteral("the world named no admin endpoint");
                    stopWorld();
                    return false;
                }
                m_adminHost = m.captured(1);
            }
            return true;
        }
        usleep(20 * 1000);
    }
    *error = QStringLiteral("the world was not ready within 60 s");
    stopWorld();
    return false;
}

void HeadlessPass::stopWorld()
{
    if (m_world > 0)
        Bench::kill(m_world);
    m_world = 0;
}

QStringList HeadlessPass::programArguments() const
{
    return {QStringLiteral("--qq"),
            QString::fromLatin1(tallosim::demo::kAccount),
            QStringLiteral("--password-file"),
            m_passwordFile,
            QStringLiteral("--hosts"),
            m_hostsFile,
            QStringLiteral("--passes"),
            QStringLiteral("1"),
            QStringLiteral("--data-dir"),
            m_data.path()};
}
