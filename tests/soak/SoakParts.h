#pragma once

// What the soak, the crash-safety run and the week share: the world started in this process on a fast
// clock, the program as a child process of the harness on the same game time, its memory and the files
// it wrote.

#include "GameWorld.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QCommandLineParser;
class QProcess;
class AccountPlay;

namespace harness {

// The line the child writes on standard error at the end of each pass.
inline constexpr const char* PassFinished = "soak: pass finished";

// Resident memory of a process, in KiB (0 when it cannot be read).
qint64 rssKiB(qint64 pid);

// Every XML file under `folder` that no longer parses, with the reason.
QStringList unreadableFiles(const QString& folder);

// The world on loopback, its game time begun now, its hosts file in the harness's folder.
struct SoakWorld {
    std::unique_ptr<tallosim::GameWorld> world;
    QString hostsFile;
    std::chrono::steady_clock::time_point realStart;
    double speed = 1;
    qint64 startTime = 0;
};

// Starts the world of `options` (its speed and start time; no admin listener), its clock begun at
// `options.startTime` at the moment recorded in `realStart`.
bool startWorld(SoakWorld& soak, const QString& folder, tallosim::WorldOptions options);

// The options a child is started with (see prepareChild).
void addChildOptions(QCommandLineParser& parser);

// The program as a child process of this one (this executable with --child), playing the demo account
// on the world's game time with its data in `dataFolder`.
void prepareChild(QProcess& child, const SoakWorld& soak, const QString& dataFolder);

// The child's side: signs in to the world named by the hosts file and plays until SIGTERM, on the
// parent's game time; `configure` adjusts the play before the sign-in.
int runChild(const QCommandLineParser& options, const std::function<void(AccountPlay&)>& configure = {});

} // namespace harness
