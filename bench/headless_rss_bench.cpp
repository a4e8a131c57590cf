// Memory of the program without a window: `tallo-headless` against a game world of 10,000 friends
// on each network, one whole pass (sign-in, own care, the roster of both networks, the friend scan),
// then the end. The world runs as a process of its own (tallo-sim), started here rather than by the
// program's --demo, so that the figure is the program's alone: its peak resident size as the kernel
// accounts it (ru_maxrss of the one process waited for, which has no child of its own).
#include "BenchSupport.h"
#include "HeadlessPass.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int Friends = 10000;
constexpr int Rounds = 3;
constexpr double PassLimitSeconds = 600;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<double> peaks, seconds;
    for (int round = 0; round < Rounds; ++round) {
        HeadlessPass pass;
        QString error;
        if (!pass.prepare(&error) ||
            !pass.startWorld(QStringLiteral(TALLO_SIM_BINARY), QStringLiteral(TALLO_BINARY), Friends, false, &error)) {
            std::fprintf(stderr, "headless_rss_bench: %s\n", qPrintable(error));
            return 1;
        }
        const double t0 = Bench::now();
        const pid_t child = Bench::spawn(QStringLiteral(TALLO_BINARY), pass.programArguments());
        const std::optional<Bench::Finished> done = child > 0 ? Bench::waitFor(child, PassLimitSeconds) : std::nullopt;
        pass.stopWorld();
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
    Bench::report("headless-rss", Bench::median(peaks), "MB", "<=", 29);
    return 0;
}
