// The soak run: whole passes against the bundled game world with faults in a fifth of the game calls
// (silence, status 500, an HTML page, cut JSON, a member of the wrong type, gzip that is not gzip).
// The world runs here; the program runs in a child process on the same fast game time, so a crash or
// a hang of the program is seen and counted instead of ending the run. At the end:
//   soak: calls N faults F failure-lines L crashes C hangs H rss-growth P% ok|fail
// and a non-zero exit on any breach: a failed call without exactly one failure line, a crash, a hang
// longer than the call's silence limit allows, a written file that no longer parses, or memory that
// grew by more than a tenth after the first pass.
//
//   tallo_soak [--calls N] [--seed S]     the soak run
//   tallo_soak --kills N [--seed S]        the crash-safety run
// SOAK_TRACE=1 in the environment prints each fault and each failure line, with their game times.
#include "SoakParts.h"

#include "core/XmlFile.h"
#include "worker/AccountPlay.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include <signal.h>

namespace {

using harness::rssKiB;
using harness::SoakWorld;
using harness::unreadableFiles;

constexpr double Speed = 600;         // game seconds per real second
constexpr int SilenceLimitMs = 500;   // a game call fails after this long without a byte
constexpr int SilenceHoldSeconds = 3; // well past the limit: curl looks at a silent transfer about once a second
constexpr qint64 HangLimitMs = SilenceLimitMs + 15000; // no request for this long: the program hangs
const QDateTime Start(QDate(2026, 12, 14), QTime(9, 0, 0));

// The line a failed game call writes: its request-failure text.
const QRegularExpression& failureLine()
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\[大楼\\](?:"
        "\\[系统\\](?:收获自己东西失败|移动顾客失败|服务顾客失败|从招财宝宝邀请顾客失败|从招财宝宝移动顾客失败|"
        "升级用户休息椅子失败|打开我的休息椅子失败|升级用户椅子失败|打开我的椅子失败|升星失败|购买道具失败|"
        "领取任务失败|获取包租婆的问题失败|回答包租婆的问题出错|获取牛奶失败|处理每日翻牌事件失败)。"
        "|获取用户店铺信息失败。"
        "|\\[(?:空间|朋友)\\]获取好友信息失败。"
        "|\\[(?:空间|朋友)\\]获取好友【.+】第\\d+楼层信息失败。"
        "|\\[(?:空间|朋友)\\]从好友【.+】第\\d+层数偷人失败。"
        "|\\[(?:空间|校友)\\]到好友【.+】家第\\d+层收东西失败。"
        ")$"));
    return pattern;
}

// The world of both runs: the demo world on the soak's game time and dice.
tallosim::WorldOptions worldOptions(const QCommandLineParser& options)
{
    tallosim::WorldOptions world;
    world.speed = Speed;
    world.startTime = Start.toSecsSinceEpoch();
    world.seed = options.value(QStringLiteral("seed")).toULongLong();
    return world;
}

struct Tally {
    qint64 calls = 0;
    qint64 faults = 0;
    std::map<QString, qint64> faultsByEndpoint;
    qint64 doneUpTo = 0;   // every entry up to this one is counted
    std::set<qint64> done; // counted entries after it (an earlier one is still held back)
};

// Counts the journal's finished entries not counted yet: game commands and the faults that broke them.
void readJournal(tallosim::GameWorld& world, Tally& tally)
{
    for (const tallosim::JournalEntry& entry : world.journal().entries(tally.doneUpTo)) {
        if (entry.status == 0 || tally.done.count(entry.seq))
            continue;
        tally.done.insert(entry.seq);
        if (entry.endpoint.startsWith(QLatin1Char('/')))
            continue;
        ++tally.calls;
        if (!entry.fault.isEmpty()) {
            if (qEnvironmentVariableIsSet("SOAK_TRACE"))
                std::fprintf(
                    stderr, "TRACE %s %s %s %s\n",
                    qPrintable(QDateTime::fromSecsSinceEpoch(entry.worldTime).toString(QStringLiteral("HH:mm:ss"))),
                    qPrintable(entry.endpoint), qPrintable(entry.fault), entry.answer.left(300).constData());
            ++tally.faults;
            ++tally.faultsByEndpoint[entry.endpoint + QLatin1Char(' ') + entry.fault];
        }
    }
    while (tally.done.count(tally.doneUpTo + 1))
        tally.done.erase(++tally.doneUpTo);
}

int runHarness(const QCommandLineParser& options)
{
    const qint64 wantedCalls = options.value(QStringLiteral("calls")).toLongLong();
    QTemporaryDir data;
    SoakWorld soak;
    if (!harness::startWorld(soak, data.path(), worldOptions(options)))
        return 2;
    tallosim::GameWorld& world = *soak.world;
    using tallosim::FaultKind;
    world.faults().setRandom(0.2,
                             {FaultKind::Silence, FaultKind::Status500, FaultKind::HtmlPage, FaultKind::CutJson,
                              FaultKind::WrongType, FaultKind::BadGzip},
                             tallosim::GameWorld::hostSettings(), SilenceHoldSeconds,
                             options.value(QStringLiteral("seed")).toULongLong());

    QProcess child;
    harness::prepareChild(child, soak, data.path());
    QStringList lines;
    QByteArray pending;
    int passes = 0;
    qint64 failedCalls = -1; // as the program counted them, told when it ends
    qint64 rssAfterFirstPass = 0;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        pending += child.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            lines << QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
        }
    });
    QObject::connect(&child, &QProcess::readyReadStandardError, [&] {
        const QByteArray text = child.readAllStandardError();
        for (qsizetype at = text.indexOf(harness::PassFinished); at >= 0;
             at = text.indexOf(harness::PassFinished, at + 1)) {
            if (++passes == 1)
                rssAfterFirstPass = rssKiB(child.processId());
        }
        static const QRegularExpression failedCallsLine(QStringLiteral("soak: failed calls (\\d+)"));
        const QRegularExpressionMatch failed = failedCallsLine.match(QString::fromUtf8(text));
        if (failed.hasMatch())
            failedCalls = failed.captured(1).toLongLong();
        if (!text.contains(harness::PassFinished) && !failed.hasMatch())
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    });

    Tally tally;
    int hangs = 0;
    qint64 rssAtEnd = 0;
    qint64 lastSeq = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        readJournal(world, tally);
        if (world.journal().lastSeq() != lastSeq) {
            lastSeq = world.journal().lastSeq();
            sinceProgress.restart();
        }
        if (child.state() != QProcess::Running)
            return;
        if (sinceProgress.elapsed() > HangLimitMs) {
            ++hangs;
            std::fprintf(stderr, "soak: no request for %lld ms; the program is stopped\n", HangLimitMs);
            child.kill();
        } else if (tally.calls >= wantedCalls) {
            rssAtEnd = rssKiB(child.processId());
            watch.stop();
            child.terminate(); // stops at the next pause point, writes the friend cache, ends
        }
    });
    QObject::connect(&child, &QProcess::finished, &QCoreApplication::quit);
    watch.start(20);
    child.start();
    if (!child.waitForStarted(10000)) {
        std::fprintf(stderr, "soak: cannot start the program: %s\n", qPrintable(child.errorString()));
        return 2;
    }
    QCoreApplication::exec();
    if (child.state() != QProcess::NotRunning && !child.waitForFinished(HangLimitMs)) {
        ++hangs;
        child.kill();
        child.waitForFinished(5000);
    }
    pending += child.readAllStandardOutput();
    lines += QString::fromUtf8(pending).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    // The world finishes what it held back before the last faults are counted.
    const auto allAnswered = [&] {
        for (const tallosim::JournalEntry& entry : world.journal().entries(tally.doneUpTo)) {
            if (entry.status == 0)
                return false;
        }
        return true;
    };
    QElapsedTimer settle;
    settle.start();
    while (!allAnswered() && settle.elapsed() < SilenceHoldSeconds * 1000 + 2000)
        QThread::msleep(50);
    readJournal(world, tally);
    world.stop();

    const bool crashed = child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0;
    const int crashes = crashed && hangs == 0 ? 1 : 0;
    qint64 failureLines = 0;
    std::map<QString, qint64> failureTexts;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = failureLine().match(line);
        if (match.hasMatch()) {
            if (qEnvironmentVariableIsSet("SOAK_TRACE"))
                std::fprintf(stderr, "TRACE %s LINE\n", qPrintable(line.mid(11)));
            ++failureLines;
            ++failureTexts[line.mid(line.indexOf(QStringLiteral("[大楼]")))];
        }
    }
    if (qEnvironmentVariableIsSet("SOAK_TRACE")) {
        for (const QString& line : lines)
            std::fprintf(stderr, "TRACE %s ALL\n", qPrintable(line.mid(11)));
    }
    const QStringList unreadable = unreadableFiles(data.path());
    const double growth =
        rssAfterFirstPass > 0 ? 100.0 * double(rssAtEnd - rssAfterFirstPass) / double(rssAfterFirstPass) : 100.0;

    // Every broken answer fails its call; a failed call may also break the next (a collection meeting
    // the chairs of the floor read before, when this floor's reading failed). Each failed call, for
    // whatever reason, writes exactly one failure line.
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back (its quarantine) to catch late uses: the growth is its own.
    constexpr double GrowthLimit = std::numeric_limits<double>::infinity();
#else
    constexpr double GrowthLimit = 10.0;
#endif
    const bool ok = tally.calls >= wantedCalls && failedCalls >= tally.faults && failureLines == failedCalls &&
                    crashes == 0 && hangs == 0 && unreadable.isEmpty() && growth <= GrowthLimit;
    if (!ok) {
        std::fprintf(stderr,
                     "soak: %d passes, %lld failed calls, RSS %lld KiB after the first, %lld KiB at the end, exit %d\n",
                     passes, failedCalls, rssAfterFirstPass, rssAtEnd, child.exitCode());
        for (const auto& [what, n] : tally.faultsByEndpoint)
            std::fprintf(stderr, "  fault %-40s %lld\n", qPrintable(what), n);
        for (const auto& [what, n] : failureTexts)
            std::fprintf(stderr, "  line  %-40s %lld\n", qPrintable(what), n);
        for (const QString& file : unreadable)
            std::fprintf(stderr, "  unreadable %s\n", qPrintable(file));
    }
    std::printf("soak: calls %lld faults %lld failure-lines %lld crashes %d hangs %d rss-growth %.1f%% %s\n",
                tally.calls, tally.faults, failureLines, crashes, hangs, growth, ok ? "ok" : "fail");
    return ok ? 0 : 1;
}

// Kills the playing program (SIGKILL) at random moments of its passes, again and again on one data
// folder: every file must still parse, and the friend cache must be whole (all friends, old or new).
int runKills(const QCommandLineParser& options)
{
    const int kills = options.value(QStringLiteral("kills")).toInt();
    QTemporaryDir data;
    SoakWorld soak;
    if (!harness::startWorld(soak, data.path(), worldOptions(options)))
        return 2;
    const QString cache =
        data.path() + QStringLiteral("/tallo/") + soak.world->demoAccount() + QStringLiteral("/Friend.xml");
    quint64 dice = options.value(QStringLiteral("seed")).toULongLong();
    int friendsInCache = -1;
    int damaged = 0;
    int killed = 0;
    for (int round = 0; round < kills; ++round) {
        QProcess child;
        harness::prepareChild(child, soak, data.path());
        child.start();
        // Once a pass has ended (one cache written in this run), a random moment of the passes after it.
        QByteArray err;
        QElapsedTimer waited;
        waited.start();
        while (!err.contains(harness::PassFinished) && waited.elapsed() < HangLimitMs &&
               child.state() != QProcess::NotRunning) {
            child.waitForReadyRead(100);
            err += child.readAllStandardError();
            child.readAllStandardOutput();
        }
        if (!err.contains(harness::PassFinished)) {
            std::fprintf(stderr, "crash-safety: round %d: no pass ended\n%s", round, err.constData());
            child.kill();
            child.waitForFinished(5000);
            ++damaged;
            continue;
        }
        dice = dice * 6364136223846793005ull + 1442695040888963407ull;
        QThread::msleep(static_cast<unsigned long>((dice >> 33) % 1500));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished(5000);
        if (child.exitStatus() == QProcess::CrashExit)
            ++killed;

        const QStringList unreadable = unreadableFiles(data.path());
        pugi::xml_document doc;
        const bool loaded = XmlFile::load(doc, cache) == XmlFile::LoadResult::Loaded;
        int friends = 0;
        for (pugi::xml_node f = doc.document_element().child("Friend"); f; f = f.next_sibling("Friend"))
            ++friends;
        if (friendsInCache < 0 && loaded)
            friendsInCache = friends;
        if (!unreadable.isEmpty() || !loaded || friends == 0 || friends != friendsInCache) {
            ++damaged;
            std::fprintf(stderr, "crash-safety: round %d: cache %s with %d friends (%d before); %s\n", round,
                         loaded ? "read" : "unreadable", friends, friendsInCache,
                         qPrintable(unreadable.join(QStringLiteral("; "))));
        }
    }
    const bool ok = damaged == 0 && killed == kills;
    std::printf("crash-safety: kills %d damaged %d %s\n", killed, damaged, ok ? "ok" : "fail");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addOptions({
        {QStringLiteral("calls"), QStringLiteral("game calls to play"), QStringLiteral("N"), QStringLiteral("10000")},
        {QStringLiteral("seed"), QStringLiteral("the dice of the world and of the faults"), QStringLiteral("S"),
         QStringLiteral("20261214")},
        {QStringLiteral("kills"), QStringLiteral("instead: kill the playing program N times, then check its files"),
         QStringLiteral("N")},
    });
    harness::addChildOptions(options);
    options.process(app);
    if (options.isSet(QStringLiteral("child")))
        return harness::runChild(options, [](AccountPlay& play) { play.context().gameSilenceMs = SilenceLimitMs; });
    return options.isSet(QStringLiteral("kills")) ? runKills(options) : runHarness(options);
}
