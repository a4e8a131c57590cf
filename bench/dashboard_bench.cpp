// tallo-dashboard on a data folder of 1,000 accounts (records made here, each naming a running program):
// how long the overview takes to answer, the first time (every record read) and then as a browser polls
// it (records read again only when they changed; a tenth of them changes between rounds), and the
// dashboard's peak resident memory after all of it.
#include "BenchSupport.h"

#include "state/StatusRecord.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <curl/curl.h>

#include <csignal>
#include <cstdio>

namespace {

constexpr int Accounts = 1000;
constexpr int Rounds = 30;

size_t collect(char* data, size_t size, size_t count, void* into)
{
    static_cast<QByteArray*>(into)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// One GET; the seconds it took, or a negative figure when it did not answer 200.
double get(const QByteArray& url, const QByteArray& cookie, QByteArray* body, QByteArray* headers = nullptr)
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (!cookie.isEmpty())
        curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
    if (headers) {
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, headers);
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    const double t0 = Bench::now();
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const double took = Bench::now() - t0;
    curl_easy_cleanup(curl);
    return status == 200 || status == 303 ? took : -1;
}

StatusRecord record(int i, qint64 pid, qint64 now)
{
    StatusRecord r;
    r.account = QString::number(100000 + i);
    r.nickname = QStringLiteral("玩家%1").arg(i);
    r.program = QStringLiteral("tallo-headless");
    r.pid = pid;
    r.state = i % 7 == 0 ? StatusRecord::State::Playing : StatusRecord::State::Sleeping;
    r.stateText = QStringLiteral("睡到 15:42");
    r.since = now - i;
    r.until = now + 600;
    r.plan = {
        QStringLiteral("sleeping until 15:42:10: next own care, floor 5000011 chair 3"),
        QStringLiteral("  friends due: 小明 15:50:00, 小红 16:01:30, 10020 16:05:00, 小刚 16:10:00, 小丽 16:20:00")};
    r.today.day = QStringLiteral("2027-01-04");
    r.today.coins = 1000 + i;
    r.today.guests = i % 50;
    r.lastPass = now - 60;
    r.written = now;
    return r;
}

qint64 peakKib(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

int fail(const char* what)
{
    std::fprintf(stderr, "dashboard_bench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    // The records name a running program, so the dashboard checks each one as it would in use.
    const QString standIn = dir.filePath(QStringLiteral("tallo-headless"));
    if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), standIn))
        return fail("cannot make the stand-in program");
    const pid_t program = Bench::spawn(standIn, {QStringLiteral("600")});
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < Accounts; ++i) {
        const StatusRecord r = record(i, program, now);
        QDir().mkpath(root + QStringLiteral("/tallo/") + r.account);
        if (!r.save(StatusRecord::fileFor(root, r.account)))
            return fail("cannot write a record");
    }

    const QString output = dir.filePath(QStringLiteral("dashboard.out"));
    const pid_t dashboard =
        Bench::spawn(QStringLiteral(TALLO_DASHBOARD_BINARY),
                     {QStringLiteral("--data-dir"), root, QStringLiteral("--port"), QStringLiteral("0")}, output);
    QByteArray link;
    for (int i = 0; i < 200 && link.isEmpty(); ++i) {
        QFile out(output);
        if (out.open(QIODevice::ReadOnly)) {
            const QByteArray line = out.readLine();
            if (line.endsWith('\n'))
                link = line.mid(line.indexOf("http")).trimmed();
        }
        if (link.isEmpty())
            QThread::msleep(50);
    }
    if (link.isEmpty()) {
        Bench::kill(dashboard);
        Bench::kill(program);
        return fail("tallo-dashboard printed no link");
    }
    const QByteArray base = link.left(link.indexOf("/login"));
    QByteArray body, headers;
    if (get(link, {}, &body, &headers) < 0)
        return fail("the start link was refused");
    const qsizetype at = headers.indexOf("tallo_session=");
    const QByteArray cookie = headers.mid(at, headers.indexOf(';', at) - at);

    body.clear();
    const double first = get(base + "/", cookie, &body);
    if (first < 0 || !body.contains("玩家999"))
        return fail("the first overview did not list every account");
    std::vector<double> page, api;
    for (int round = 0; round < Rounds; ++round) {
        // A tenth of the accounts writes a new record between two polls, as sleeping programs do.
        for (int i = round % 10; i < Accounts; i += 10) {
            StatusRecord r = record(i, program, now);
            r.written = now + round + 1;
            r.today.coins += round;
            r.save(StatusRecord::fileFor(root, r.account));
        }
        body.clear();
        page.push_back(get(base + "/", cookie, &body));
        body.clear();
        api.push_back(get(base + "/api/overview", cookie, &body));
        if (page.back() < 0 || api.back() < 0)
            return fail("an overview was refused");
    }
    const qint64 peak = peakKib(dashboard);
    Bench::kill(dashboard);
    Bench::kill(program);
    Bench::info("dashboard-overview-api-ms", Bench::median(api) * 1000, "ms");
    Bench::report("dashboard-overview-first-ms", first * 1000, "ms", "<=", 100);
    Bench::report("dashboard-overview-ms", Bench::median(page) * 1000, "ms", "<=", 100);
    if (peak < 0)
        return fail("cannot read the dashboard's peak memory");
    Bench::report("dashboard-rss", double(peak) / 1024, "MB", "<=", 40);
    return 0;
}
