#include "SoakParts.h"

#include "ManualClock.h"

#include "app/HeadlessRunner.h"
#include "core/XmlFile.h"
#include "net/HostSettings.h"
#include "platform/DataRoot.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <pugixml.hpp>

#include <cstdio>

namespace harness {

qint64 rssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QStringList unreadableFiles(const QString& folder)
{
    QStringList bad;
    QDirIterator it(folder, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        pugi::xml_document doc;
        QString reason;
        if (XmlFile::load(doc, path, pugi::parse_default, &reason) != XmlFile::LoadResult::Loaded)
            bad << path + QStringLiteral(": ") + reason;
    }
    return bad;
}

bool startWorld(SoakWorld& soak, const QString& folder, tallosim::WorldOptions options)
{
    options.adminListener = false;
    soak.speed = options.speed;
    soak.startTime = options.startTime;
    soak.world = std::make_unique<tallosim::GameWorld>(options);
    soak.world->holdClock();
    // The program's game time starts at startTime; the world's may run apart from it.
    soak.world->setTime(options.startTime + options.clockOffset);
    soak.realStart = std::chrono::steady_clock::now();
    soak.world->runClock();
    QString error;
    soak.hostsFile = folder + QStringLiteral("/hosts.xml");
    if (!soak.world->start(&error) || !soak.world->writeHostsFile(soak.hostsFile, &error)) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(error));
        return false;
    }
    soak.world->journal().setLimit(20000);
    return true;
}

void addChildOptions(QCommandLineParser& parser)
{
    parser.addOptions({
        {QStringLiteral("child"), QStringLiteral("run as the program (started by the harness itself)")},
        {QStringLiteral("data-dir"), QStringLiteral("child: data folder"), QStringLiteral("DIR")},
        {QStringLiteral("hosts"), QStringLiteral("child: hosts file"), QStringLiteral("FILE")},
        {QStringLiteral("qq"), QStringLiteral("child: account"), QStringLiteral("QQ")},
        {QStringLiteral("steady-ms"), QStringLiteral("child: the monotonic moment game time began"),
         QStringLiteral("MS")},
        {QStringLiteral("game-start"), QStringLiteral("child: the game time (Unix seconds) at that moment"),
         QStringLiteral("UNIX")},
        {QStringLiteral("game-speed"), QStringLiteral("child: game seconds per real second"), QStringLiteral("X")},
    });
}

void prepareChild(QProcess& child, const SoakWorld& soak, const QString& dataFolder)
{
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(
        {QStringLiteral("--child"), QStringLiteral("--data-dir"), dataFolder, QStringLiteral("--hosts"), soak.hostsFile,
         QStringLiteral("--qq"), soak.world->demoAccount(), QStringLiteral("--steady-ms"),
         QString::number(
             std::chrono::duration_cast<std::chrono::milliseconds>(soak.realStart.time_since_epoch()).count()),
         QStringLiteral("--game-start"), QString::number(soak.startTime), QStringLiteral("--game-speed"),
         QString::number(soak.speed, 'g', 17)});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TALLO_PASSWORD"), soak.world->demoPassword());
    child.setProcessEnvironment(environment);
}

int runChild(const QCommandLineParser& options, const std::function<void(AccountPlay&)>& configure)
{
    DataRoot::setOverride(options.value(QStringLiteral("data-dir")));
    HostSettings hosts;
    QString error;
    if (!hosts.load(options.value(QStringLiteral("hosts")), &error)) {
        std::fprintf(stderr, "soak child: %s\n", qPrintable(error));
        return HeadlessRunner::SetupFailed;
    }
    const std::chrono::steady_clock::time_point realStart{
        std::chrono::milliseconds(options.value(QStringLiteral("steady-ms")).toLongLong())};
    ScaledClock clock(QDateTime::fromSecsSinceEpoch(options.value(QStringLiteral("game-start")).toLongLong()),
                      options.value(QStringLiteral("game-speed")).toDouble(), realStart);
    AccountPlay play(clock, hosts);
    if (configure)
        configure(play);
    QObject::connect(&play.workers(), &WorkerHost::replaced, [&play] {
        QObject::connect(play.workers().current(), &GameWorker::passFinished, [] {
            std::fprintf(stderr, "%s\n", PassFinished);
            std::fflush(stderr);
        });
    });
    HeadlessRunner::Options run;
    run.qq = options.value(QStringLiteral("qq"));
    run.password = qEnvironmentVariable("TALLO_PASSWORD");
    run.skipUpdateCheck = true;
    HeadlessRunner runner(play, run);
    const int code = runner.run();
    std::fprintf(stderr, "soak: failed calls %lld\n", static_cast<long long>(play.context().failedGameCalls.load()));
    return code;
}

} // namespace harness
