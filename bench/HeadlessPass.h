#pragma once

// One pass of `tallo-headless` against `tallo-sim`, each in a process of its own, as the benchmarks of
// the program without a window run it: a fresh data folder (no friend cache, so every friend is due,
// and timings without rests), the demo account's password in a file, the world started with the
// chosen number of friends on each network and waited for until it has announced itself.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

class HeadlessPass {
public:
    HeadlessPass() = default;
    ~HeadlessPass();
    HeadlessPass(const HeadlessPass&) = delete;
    HeadlessPass& operator=(const HeadlessPass&) = delete;

    // The data folder and the password file; false (and why) when they cannot be written.
    bool prepare(QString* error);
    // Starts the world (with its admin endpoint when asked: its journal is then kept and can be asked)
    // and waits at most a minute for its announcement.
    bool startWorld(const QString& worldProgram, const QString& talloProgram, int friends, bool admin, QString* error);
    void stopWorld();

    // The program's arguments for one pass against the world, into the data folder.
    QStringList programArguments() const;
    // host:port of the world's admin endpoint; empty without one.
    const QString& adminHost() const { return m_adminHost; }
    QString dataPath() const { return m_data.path(); }

private:
    QTemporaryDir m_data;
    QString m_hostsFile;
    QString m_passwordFile;
    QString m_adminHost;
    pid_t m_world = 0;
};
