// What the status records cost a pass: whole passes of the program without a window (AccountPlay and
// HeadlessRunner in this process) against tallo-sim in a process of its own, with the records written and
// with them only followed (StatusKeeper::setKept), interleaved round by round; this process's CPU time, all
// its threads (the world's work is in its own process and not counted).
//
// Whole passes on this loopback vary by some percent from round to round, more than the 1% the records may
// cost: their side-by-side ratio is printed for reading, and the figure with the target is the keeper's own
// CPU time (everything it does on its thread, counted by it) against the rest of the pass that wrote the
// records, median over the rounds.
#include "BenchSupport.h"
#include "HeadlessPass.h"

#include "app/HeadlessRunner.h"
#include "core/Clock.h"
#include "net/HostSettings.h"
#include "platform/DataRoot.h"
#include "worker/AccountPlay.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Friends = 1000;
constexpr int Rounds = 21;
constexpr double Limit = 1.01;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One pass with every friend due (no friend cache); the CPU seconds it took, or a negative value.
double pass(const HostSettings& hosts, const QString& dataPath, const QString& password, bool records, int* writes,
            double* recordsCpu)
{
    const QString account = QString::fromLatin1("10001");
    QFile::remove(dataPath + QStringLiteral("/tallo/") + account + QStringLiteral("/Friend.xml"));
    std::FILE* out = std::fopen("/dev/null", "w");
    const double before = cpuSeconds();
    int code = -1;
    {
        AccountPlay play(Clock::system(), hosts);
        play.records().status().setKept(records);
        HeadlessRunner::Options options;
        options.qq = account;
        options.password = password;
        options.passes = 1;
        options.skipUpdateCheck = true;
        options.out = out;
        options.err = out;
        HeadlessRunner runner(play, options);
        code = runner.run();
        *writes = play.records().status().writes();
        *recordsCpu = double(play.records().status().cpuNs()) / 1e9;
    }
    const double spent = cpuSeconds() - before;
    std::fclose(out);
    return code == HeadlessRunner::Ok ? spent : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    HeadlessPass world;
    QString error;
    if (!world.prepare(&error) ||
        !world.startWorld(QStringLiteral(TALLO_SIM_BINARY), QStringLiteral(TALLO_BINARY), Friends, false, &error)) {
        std::fprintf(stderr, "status_record_bench: %s\n", error.toUtf8().constData());
        return 1;
    }
    const QStringList arguments = world.programArguments();
    const QString hostsFile = arguments.value(arguments.indexOf(QStringLiteral("--hosts")) + 1);
    const QString passwordFile = arguments.value(arguments.indexOf(QStringLiteral("--password-file")) + 1);
    QFile passwordText(passwordFile);
    if (!passwordText.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "status_record_bench: cannot read %s\n", passwordFile.toUtf8().constData());
        return 1;
    }
    const QString password = QString::fromUtf8(passwordText.readAll()).trimmed();
    HostSettings hosts;
    if (!hosts.load(hostsFile, &error)) {
        std::fprintf(stderr, "status_record_bench: %s\n", error.toUtf8().constData());
        return 1;
    }
    DataRoot::setOverride(world.dataPath());

    int writes = 0;
    double recordsCpu = 0;
    double ignored = 0;
    int ignoredWrites = 0;
    // A pass first for the caches (the game's tables on disk, the libraries' first use), then the rounds.
    if (pass(hosts, world.dataPath(), password, true, &ignoredWrites, &ignored) < 0) {
        std::fprintf(stderr, "status_record_bench: the first pass failed\n");
        return 1;
    }
    std::vector<double> costs, with, without, sideBySide;
    for (int round = 0; round < Rounds; ++round) {
        // Which goes first alternates, so a drift of the machine or the world weighs on both alike.
        const bool recordsFirst = round % 2 == 0;
        double spent[2] = {};
        for (int i = 0; i < 2; ++i) {
            const bool records = (i == 0) == recordsFirst;
            spent[i] = pass(hosts, world.dataPath(), password, records, records ? &writes : &ignoredWrites,
                            records ? &recordsCpu : &ignored);
            if (spent[i] < 0) {
                std::fprintf(stderr, "status_record_bench: a pass failed\n");
                return 1;
            }
        }
        const double kept = recordsFirst ? spent[0] : spent[1];
        const double followed = recordsFirst ? spent[1] : spent[0];
        with.push_back(kept);
        without.push_back(followed);
        sideBySide.push_back(kept / followed);
        // The keeper's own CPU time in the pass that wrote the records, against the rest of that pass.
        costs.push_back(1 + recordsCpu / (kept - recordsCpu));
    }
    std::sort(sideBySide.begin(), sideBySide.end());
    std::fprintf(stderr, "side by side, per-round ratios of whole passes (their spread is the machine's):");
    for (double r : sideBySide)
        std::fprintf(stderr, " %.3f", r);
    std::fprintf(stderr, "\n");
    Bench::info("status-record-writes-per-pass", writes, "writes");
    Bench::info("status-record-cpu-per-pass", recordsCpu * 1e6, "us");
    Bench::info("pass-cpu-with-records", Bench::median(with) * 1000, "ms");
    Bench::info("pass-cpu-without-records", Bench::median(without) * 1000, "ms");
    Bench::info("pass-cpu-ratio-side-by-side", Bench::median(with) / Bench::median(without), "x");
    Bench::report("status-record-cpu-ratio", Bench::median(costs), "x", "<=", Limit);
    world.stopWorld();
    return 0;
}
