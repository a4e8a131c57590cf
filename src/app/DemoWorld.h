#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// --demo: the bundled game world (tallo-sim, beside the program) as a child process on loopback, a data
// folder holding the hosts file it writes, and the demo account it names. The world never outlives the
// program: it is stopped when this object goes, and the kernel ends it when the program ends any other
// way (a signal, a crash).
class DemoWorld {
public:
    // How long a world may take to say it is ready; a world of the largest size builds in a few seconds.
    static constexpr int ReadyLimitSeconds = 60;

    DemoWorld();
    ~DemoWorld();
    DemoWorld(const DemoWorld&) = delete;
    DemoWorld& operator=(const DemoWorld&) = delete;

    // Starts the world and returns without waiting for it. dataDir empty: a fresh temporary folder that
    // is removed at the end. friends 0: the world's own few friends; N: N generated friends on both
    // networks (the scale the benchmarks measure). programFile: the running executable, which the world
    // publishes as the current build. False with the reason when the world cannot be started.
    bool start(const QString& dataDir, int friends, const QString& programFile, QString* error);
    // Waits until the world has written its hosts file and named its demo account, at most
    // ReadyLimitSeconds. False with the reason (the world's own last words included) when it ended first,
    // was not started or said nothing in time; the world is stopped then.
    bool waitUntilReady(QString* error);
    // Asks the world to end and waits for it (briefly; then it is killed).
    void stop();

    // The world's program: tallo-sim in the program's own folder (the build folder, or bin/ installed).
    static QString worldProgram();

    QString dataDir() const { return m_dataDir; }
    QString hostsFile() const { return m_dataDir + QStringLiteral("/hosts.xml"); }
    QString account() const { return m_account; }
    QString password() const { return m_password; }

private:
    bool fail(const QString& why, QString* error);

    QProcess m_process;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDir;
    QString m_account;
    QString m_password;
    QByteArray m_worldErrors; // its standard error until it is ready
    bool m_started = false;
    bool m_ready = false;
};
