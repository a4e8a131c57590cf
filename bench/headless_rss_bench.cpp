// Memory of the program without a window: `tallo --demo --headless` on a world of 10,000 friends,
// one whole pass (sign-in, own care, the roster of both networks, the friend scan), then the end.
// The figure is the peak resident size of the process as the kernel accounts it (ru_maxrss), so the
// world it serves in-process and the roster it builds are both in it.
#include "BenchSupport.h"

#include "Scenario.h"

#include "platform/DataRoot.h"
#include "settings/SettingsFiles.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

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
        const QStringList arguments = {QStringLiteral("--demo"),         QStringLiteral("--headless"),
                                       QStringLiteral("--demo-friends"), QString::number(Friends),
                                       QStringLiteral("--passes"),       QStringLiteral("1"),
                                       QStringLiteral("--data-dir"),     data.path()};
        const double t0 = Bench::now();
        const pid_t child = Bench::spawn(QStringLiteral(TALLO_BINARY), arguments);
        const std::optional<Bench::Finished> done = child > 0 ? Bench::waitFor(child, PassLimitSeconds) : std::nullopt;
        if (!done || done->exitCode != 0) {
            std::fprintf(stderr, "headless_rss_bench: tallo %s\n",
                         !done ? "did not finish its pass in time" : "ended with an error");
            return 1;
        }
        seconds.push_back(Bench::now() - t0);
        peaks.push_back(double(done->usage.ru_maxrss) / 1024);
    }
    Bench::info("headless-pass-time", Bench::median(seconds), "s");
    Bench::report("headless-rss", Bench::median(peaks), "MB", "<=", 30);
    return 0;
}
