#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tallosim {
class GameWorld;
}

// --demo: the bundled game world started in-process on loopback, a fresh data folder holding the
// world's hosts file, and the demo account to sign in with.
class DemoWorld {
public:
    DemoWorld();
    ~DemoWorld();

    // dataDir empty: a fresh temporary folder that is removed at the end. friends 0: the world's own
    // few friends; N: N generated friends on both networks (the scale the benchmarks measure).
    // programFile: the running executable, which the world publishes as the current build. Needs no
    // application object, so it may run on another thread while one is made.
    bool start(const QString& dataDir, int friends, const QString& programFile, QString* error);

    QString dataDir() const { return m_dataDir; }
    QString hostsFile() const { return m_dataDir + QStringLiteral("/hosts.xml"); }
    QString account() const;
    QString password() const;

private:
    std::unique_ptr<tallosim::GameWorld> m_world;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDir;
};
