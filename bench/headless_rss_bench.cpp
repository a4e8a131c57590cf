// Memory of the program without a window: `tallo-headless` against a game world of 10,000 friends
// on each network, one whole pass (sign-in, own care, the roster of both networks, the friend scan),
// then the end. The world runs as a process of its own (tallo-sim), started here rather than by the
// program's --demo, so that the figure is the program's alone: its peak resident size as the kernel
// accounts it (ru_maxrss of the one process waited for, which has no child of its own).
#include "BenchSupport.h"

#include "Scenario.h"

#include "platform/DataRoot.h"
#include "settings/SettingsFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int Friends = 10000;
constexpr int Rounds = 3;
constexpr double PassLimitSeconds = 600;

// A fresh data folder for one run: no friend cache (so every friend is due) and timings without rests.
bool prepareDataFolder(const QString& folder)
{
    DataRoot::setOverride(folder);
    TimeSettings quick;
    quick.TimeAction = quick.TimeScan = quick.TimeSleep = 0;
    return SettingsFiles::SaveTimeSettings(QString::fromLatin1(tallosim::demo::kAccount), quick);
}

// Starts tallo-sim with the friends and waits (bounded) until its hosts file is whole; 0 on failure.
pid_t startWorld(const QString& hostsFile)
{
    const pid_t world =
        Bench::spawn(QStringLiteral(TALLO_SIM_BINARY),
                     {QStringLiteral("--friends"), QString::number(Friends), QStringLiteral("--hosts"), hostsFile,
                      QStringLiteral("--program"), QStringLiteral(TALLO_BINARY), QStringLiteral("--no-admin")});
    if (world <= 0)
        return 0;
    const double deadline = Bench::now() + 60;
    while (Bench::now() < deadline) {
        QFile file(hostsFile);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("</Hosts>"))
            return world;
        usleep(20 * 1000);
    }
    Bench::kill(world);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<double> peaks, seconds;
    for (int round = 0; round < Rounds; ++round) {
        QTemporaryDir data;
        if (!prepareDataFolder(data.path())) {
            std::fprintf(stderr, "headless_rss_bench: cannot write the timing file\n");
            return 1;
        }
        const QString hostsFile = data.filePath(QStringLiteral("world-hosts.xml"));
        const QString passwordFile = data.filePath(QStringLiteral("password"));
        QFile password(passwordFile);
        if (!password.open(QIODevice::WriteOnly) || password.write(tallosim::demo::kPassword) < 0) {
            std::fprintf(stderr, "headless_rss_bench: cannot write the password file\n");
            return 1;
        }
        password.close();
        const pid_t world = startWorld(hostsFile);
        if (!world) {
            std::fprintf(stderr, "headless_rss_bench: tallo-sim did not start\n");
            return 1;
        }
        const QStringList arguments = {QStringLiteral("--qq"),
                                       QString::fromLatin1(tallosim::demo::kAccount),
                                       QStringLiteral("--password-file"),
                                       passwordFile,
                                       QStringLiteral("--hosts"),
                                       hostsFile,
                                       QStringLiteral("--passes"),
                                       QStringLiteral("1"),
                                       QStringLiteral("--data-dir"),
                                       data.path()};
        const double t0 = Bench::now();
        const pid_t child = Bench::spawn(QStringLiteral(TALLO_BINARY), arguments);
        const std::optional<Bench::Finished> done = child > 0 ? Bench::waitFor(child, PassLimitSeconds) : std::nullopt;
        Bench::kill(world);
        if (!done || done->exitCode != 0) {
            std::fprintf(stderr, "headless_rss_bench: tallo-headless %s\n",
                         !done ? "did not finish its pass in time" : "ended with an error");
            return 1;
        }
        seconds.push_back(Bench::now() - t0);
        peaks.push_back(double(done->usage.ru_maxrss) / 1024);
    }
    std::fprintf(stderr, "headless_rss_bench: one pass on %d friends took %.1f s (median)\n", Friends,
                 Bench::median(seconds));
    Bench::report("headless-rss", Bench::median(peaks), "MB", "<=", 30);
    return 0;
}
