#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>

class QSocketNotifier;

// --demo: the bundled game world (tallo-sim, beside the program) as a child process on loopback, a data
// folder holding the hosts file it writes, and the demo account it names. The world never outlives the
// program: it is stopped when this object goes, and the kernel ends it when the program ends any other
// way (a signal, a crash).
//
// Started with fork and exec rather than QProcess, so that it can be started before the application
// object exists: the world then comes up while the window platform connects.
class DemoWorld {
public:
    // How long a world may take to say it is ready; a world of the largest size builds in a few seconds.
    static constexpr int ReadyLimitSeconds = 60;
    // How long a world asked to end may take before it is killed.
    static constexpr int StopLimitMs = 5000;

    DemoWorld();
    ~DemoWorld();
    DemoWorld(const DemoWorld&) = delete;
    DemoWorld& operator=(const DemoWorld&) = delete;

    // Starts the world and returns without waiting for it. dataDir empty: a fresh temporary folder that
    // is removed at the end. friends 0: the world's own few friends; N: N generated friends on both
    // networks (the scale the benchmarks measure). programFile: the running executable, which the world
    // publishes as the current build; the world's program lies in the same folder. False with the
    // reason when the world cannot be started. Needs no application object.
    bool start(const QString& dataDir, int friends, const QString& programFile, QString* error);
    // Waits until the world has written its hosts file and named its demo account, at most
    // ReadyLimitSeconds. False with the reason (the world's own last words included) when it ended first,
    // was not started or said nothing in time; the world is stopped then. From then on what the world
    // writes on standard error goes to the program's own, through the event loop of this thread.
    bool waitUntilReady(QString* error);
    // Asks the world to end and waits for it (at most StopLimitMs; then it is killed), then removes the
    // temporary data folder, if the world had one.
    void stop();
    // The same from any thread, while the main thread may be using this object (a stop signal in the
    // first seconds): only the world's process and the temporary folder are touched.
    void stopFromAnyThread();
    // Called on this thread (through its event loop) when the world ends by itself after it was ready,
    // with how it ended.
    void setOnEnded(std::function<void(const QString& how)> onEnded) { m_onEnded = std::move(onEnded); }

    // The world's program: tallo-sim in the folder of the program file (the build folder, or bin/
    // installed).
    static QString worldProgram(const QString& programFile);

    QString dataDir() const { return m_dataDir; }
    QString hostsFile() const { return m_dataDir + QStringLiteral("/hosts.xml"); }
    QString account() const { return m_account; }
    QString password() const { return m_password; }

private:
    bool fail(const QString& why, QString* error);
    // Reads what the world has written on either pipe, without waiting; false at the end of its output.
    bool drain();
    void closePipes();
    // Reaps the world when it has ended; true then, with how it ended in m_ended.
    bool reap(int flags);
    QString howItEnded() const;
    void removeTemporaryFolder();

    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDir;
    QString m_program;
    QString m_account;
    QString m_password;
    pid_t m_pid = -1;
    int m_out = -1;    // the world's standard output
    int m_errors = -1; // its standard error
    int m_exec = -1;   // closed by a successful exec; carries errno when exec failed
    int m_status = 0;  // waitpid's status once reaped
    bool m_reaped = false;
    QByteArray m_lines;       // its standard output not yet read as lines
    QByteArray m_worldErrors; // its standard error until it is ready
    std::unique_ptr<QSocketNotifier> m_outNotifier;
    std::unique_ptr<QSocketNotifier> m_errorNotifier;
    bool m_ready = false;
    std::function<void(const QString&)> m_onEnded;
    // What stopFromAnyThread may touch, under m_endMutex: the world's process while it is not reaped, the
    // temporary folder while it is there.
    std::mutex m_endMutex;
    pid_t m_livePid = -1;
    QString m_tempPath;
};
