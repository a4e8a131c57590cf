#include "app/Startup.h"

#include "app/DemoWorld.h"
#include "app/HeadlessRunner.h"
#include "app/StatusCommand.h"
#include "core/Clock.h"
#include "game/HostSettings.h"
#include "platform/DataRoot.h"
#include "platform/EventLoop.h"
#include "platform/PowerOff.h"
#include "signin/QQLogin.h"
#include "state/EarningsLedger.h"
#include "worker/GameWorker.h"
#include "worker/TalloSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <curl/curl.h>

namespace Startup {

namespace {

// The hosts file named on the command line, else hosts.xml in the data folder, else the real services.
bool loadHosts(const QString& explicitFile, HostSettings* hosts, QString* error)
{
    *hosts = HostSettings::defaults();
    if (!explicitFile.isEmpty())
        return hosts->load(explicitFile, error);
    const QString file = DataRoot::path() + QStringLiteral("/hosts.xml");
    if (QFileInfo::exists(file))
        return hosts->load(file, error);
    return true;
}

QString g_programName = QStringLiteral("tallo");

} // namespace

Options begin(int argc, char** argv, Program program)
{
    g_programName = program == Program::Desktop ? QStringLiteral("tallo") : QStringLiteral("tallo-headless");
    // Before any thread exists, as libcurl asks.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Platform::PreferQtEventLoop();
    QCoreApplication::setApplicationName(QStringLiteral("Tallo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLO_VERSION_TEXT));
    QCoreApplication reader(argc, argv);
    OptionsReading reading = readOptions(reader, program);
    if (reading.outcome == OptionsReading::Outcome::Wrong) {
        printError(reading.error);
        std::exit(HeadlessRunner::Usage);
    }
    Options options = reading.options;
    options.programFile = QCoreApplication::applicationFilePath();
    return options;
}

void printError(const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", g_programName.toUtf8().constData(), text.toUtf8().constData());
}

bool startDemo(const Options& options, DemoWorld& demo, QString* error)
{
    return demo.start(options.dataDir, options.demoFriends, options.programFile, error);
}

bool prepare(const Options& options, DemoWorld& demo, HostSettings* hosts, QString* error)
{
    if (options.demo) {
        if (!demo.waitUntilReady(error))
            return false;
        DataRoot::setOverride(demo.dataDir());
        return hosts->load(demo.hostsFile(), error);
    }
    if (!options.dataDir.isEmpty()) {
        if (!QDir().mkpath(options.dataDir)) {
            *error = QStringLiteral("cannot create the data folder %1").arg(options.dataDir);
            return false;
        }
        DataRoot::setOverride(options.dataDir);
    }
    return loadHosts(options.hostsFile, hosts, error);
}

int runHeadless(int argc, char** argv, const Options& options)
{
    QCoreApplication app(argc, argv);
    DemoWorld demo;
    HostSettings hosts;
    QString error;
    if ((options.demo && !startDemo(options, demo, &error)) || !prepare(options, demo, &hosts, &error)) {
        printError(error);
        return HeadlessRunner::SetupFailed;
    }

    HeadlessRunner::Options run;
    run.passes = options.passes;
    if (options.demo) {
        run.qq = demo.account();
        run.password = demo.password();
    } else {
        run.qq = options.qq;
        // The account names files, so only a QQ number that is also a safe file name is taken.
        if (!QQLogin::IsQQNumber(run.qq) || SafeFileName(run.qq).isEmpty()) {
            printError(options.program == Program::Desktop
                           ? QStringLiteral("--headless needs --qq NUMBER (a QQ number); see --help")
                           : QStringLiteral("tallo-headless needs --qq NUMBER (a QQ number); see --help"));
            return HeadlessRunner::Usage;
        }
        if (!HeadlessRunner::readPassword(options.passwordFile, &run.password, &error)) {
            printError(error);
            return HeadlessRunner::Usage;
        }
    }

    TalloSession session(Clock::system(), hosts);
    session.shutDownSystem = [] { return Platform::PowerOff(); };
    const int code = [&] {
        HeadlessRunner runner(session, run);
        return runner.run();
    }();
    if (session.Worker() && !session.Worker()->isEnded()) {
        demo.stop();
        EndProgramNow(code);
    }
    return code;
}

int runLedger(int argc, char** argv, const Options& options)
{
    QCoreApplication app(argc, argv);
    static const QRegularExpression number(QStringLiteral("^\\d{5,11}$"));
    if (!number.match(options.qq).hasMatch()) {
        printError(options.qq.isEmpty() ? QStringLiteral("--ledger needs --qq NUMBER; see --help")
                                        : QStringLiteral("--qq %1 is not a QQ number").arg(options.qq));
        return HeadlessRunner::Usage;
    }
    if (!options.dataDir.isEmpty())
        DataRoot::setOverride(options.dataDir);
    EarningsLedger ledger;
    QString error;
    if (!ledger.open(EarningsLedger::fileFor(options.qq), EarningsLedger::Access::Read, &error)) {
        printError(error);
        return HeadlessRunner::SetupFailed;
    }
    const QDate to = Clock::system().localNow().date();
    const QDate from = to.addDays(-(options.ledgerDays - 1));
    const std::vector<LedgerDay> days = ledger.days(from, to, &error);
    if (!error.isEmpty()) {
        printError(error);
        return HeadlessRunner::SetupFailed;
    }
    const QString heading = QStringLiteral("QQ %1 收益统计 %2 至 %3\n")
                                .arg(options.qq, from.toString(Qt::ISODate), to.toString(Qt::ISODate));
    const QByteArray text = (heading + LedgerTable::text(days)).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return HeadlessRunner::Ok;
}

int runStatus(int argc, char** argv, const Options& options)
{
    QCoreApplication app(argc, argv);
    if (!options.dataDir.isEmpty())
        DataRoot::setOverride(options.dataDir);
    const std::vector<StatusRecords::Entry> entries = StatusRecords::readAll(DataRoot::path());
    const qint64 now = Clock::system().localNow().toSecsSinceEpoch();
    if (options.json) {
        const QByteArray out = StatusCommand::json(entries, now);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        return HeadlessRunner::Ok;
    }
    if (entries.empty()) {
        printError(QStringLiteral("数据文件夹 %1 中没有账号。").arg(DataRoot::path()));
        return HeadlessRunner::Ok;
    }
    const QByteArray out = StatusCommand::text(entries, now).toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return HeadlessRunner::Ok;
}

} // namespace Startup
