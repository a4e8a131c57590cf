// The program's own work per game call: `tallo-headless` run under valgrind's callgrind for one whole
// pass (sign-in, own care, the roster of both networks, the friend scan) against a game world of 2,000
// friends on each network, its instructions (every thread, from the loader's first to the exit) divided
// by the requests the pass made.
//
// The world is tallo-sim in a process of its own, never under valgrind, so none of its work is counted.
// The requests are counted by the world: each listener counts what arrives at it (GET /journal/counts
// on its admin endpoint), however much of the journal it keeps, and the admin endpoint's own requests
// are left out. The program follows no redirect, so every request is one call it made: the game's
// calls, the static game files, the start pages and the few of the QQ sign-in.
//
// Instructions do not depend on the machine's load, so one round is the figure.
#include "BenchSupport.h"
#include "HeadlessPass.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <curl/curl.h>

#include <cstdio>

namespace {

constexpr int Friends = 2000;
// Under callgrind the program runs many times slower than alone (the pass takes about half a minute):
// an hour is room to spare.
constexpr double PassLimitSeconds = 3600;
constexpr double Target = 420000;

size_t keep(char* data, size_t size, size_t count, void* into)
{
    static_cast<QByteArray*>(into)->append(data, qsizetype(size * count));
    return size * count;
}

// The requests that reached the world's listeners, summed; -1 when the world could not be asked.
qint64 requestsMade(const QString& adminHost)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return -1;
    const QByteArray url = QStringLiteral("http://%1/journal/counts").arg(adminHost).toUtf8();
    QByteArray body;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    long status = 0;
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || status != 200)
        return -1;
    const QJsonObject counts = QJsonDocument::fromJson(body).object();
    qint64 sum = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        sum += it.value().toInteger();
    return sum;
}

// The "totals:" line of a callgrind profile: the instructions of every thread; -1 without one.
double totalInstructions(const QString& profile)
{
    QFile file(profile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("totals:")) {
            bool ok = false;
            const double total = line.mid(7).trimmed().split(' ').value(0).toDouble(&ok);
            return ok ? total : -1;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    if (valgrind.isEmpty()) {
        std::fprintf(stderr, "instructions_per_call_bench: needs valgrind (./run.sh bench installs it)\n");
        return 1;
    }
    HeadlessPass pass;
    QString error;
    if (!pass.prepare(&error) ||
        !pass.startWorld(QStringLiteral(TALLO_SIM_BINARY), QStringLiteral(TALLO_BINARY), Friends, true, &error)) {
        std::fprintf(stderr, "instructions_per_call_bench: %s\n", qPrintable(error));
        return 1;
    }
    const QString profile = pass.dataPath() + QStringLiteral("/callgrind.out");
    const QString valgrindLog = pass.dataPath() + QStringLiteral("/valgrind.out");
    QStringList arguments{QStringLiteral("--tool=callgrind"), QStringLiteral("--callgrind-out-file=") + profile,
                          QStringLiteral(TALLO_BINARY)};
    arguments += pass.programArguments();
    const double t0 = Bench::now();
    const pid_t child = Bench::spawn(valgrind, arguments, valgrindLog);
    const std::optional<Bench::Finished> done = child > 0 ? Bench::waitFor(child, PassLimitSeconds) : std::nullopt;
    const qint64 requests = done ? requestsMade(pass.adminHost()) : -1;
    pass.stopWorld();
    if (!done || done->exitCode != 0) {
        std::fprintf(stderr, "instructions_per_call_bench: tallo-headless under callgrind %s\n",
                     !done ? "did not finish its pass in time" : "ended with an error");
        return 1;
    }
    const double instructions = totalInstructions(profile);
    if (requests <= 0 || instructions <= 0) {
        std::fprintf(stderr, "instructions_per_call_bench: %s\n",
                     requests <= 0 ? "the world could not say how many requests it had" : "callgrind wrote no totals");
        return 1;
    }
    std::fprintf(stderr,
                 "instructions_per_call_bench: one pass on %d friends under callgrind took %.0f s: %.0f instructions, "
                 "%lld requests\n",
                 Friends, Bench::now() - t0, instructions, static_cast<long long>(requests));
    Bench::report("instructions-per-call", instructions / double(requests), "instructions", "<=", Target);
    return 0;
}
