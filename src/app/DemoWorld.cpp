#include "app/DemoWorld.h"

#include "core/ProgramDigest.h"

#include "GameWorld.h"

#include <QDir>

DemoWorld::DemoWorld() = default;

DemoWorld::~DemoWorld()
{
    if (m_world)
        m_world->stop();
}

bool DemoWorld::start(const QString& dataDir, int friends, const QString& programFile, QString* error)
{
    if (dataDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tallo-demo-XXXXXX"));
        if (!m_tempDir->isValid()) {
            *error = QStringLiteral("cannot create a data folder for the demo: %1").arg(m_tempDir->errorString());
            return false;
        }
        m_dataDir = m_tempDir->path();
    } else {
        m_dataDir = QDir(dataDir).absolutePath();
        if (!QDir().mkpath(m_dataDir)) {
            *error = QStringLiteral("cannot create the data folder %1").arg(m_dataDir);
            return false;
        }
    }
    tallosim::WorldOptions options;
    options.friends = friends;
    // The world publishes this very program as the current build, so the update check passes. The
    // digest is the one the update check reads back (the data folder keeps it), so the program file
    // is hashed once at most.
    options.programFile = programFile;
    options.programMd5 = ProgramDigest::md5Hex(options.programFile, m_dataDir);
    options.adminListener = false;
    // One program plays the demo world, one request at a time on each service; nobody reads its journal.
    options.serverThreads = 1;
    m_world = std::make_unique<tallosim::GameWorld>(options);
    m_world->journal().setLimit(0);
    if (!m_world->start(error))
        return false;
    return m_world->writeHostsFile(hostsFile(), error);
}

QString DemoWorld::account() const
{
    return m_world ? m_world->demoAccount() : QString();
}

QString DemoWorld::password() const
{
    return m_world ? m_world->demoPassword() : QString();
}
