#include "app/Startup.h"

#include "app/DemoWorld.h"
#include "app/HeadlessRunner.h"
#include "app/StatusCommand.h"
#include "app/StopSignals.h"
#include "core/Clock.h"
#include "net/HostSettings.h"
#include "platform/DataRoot.h"
#include "platform/EventLoop.h"
#include "platform/PowerOff.h"
#include "signin/QQLogin.h"
#include "state/EarningsLedger.h"
#include "update/UpdateCheck.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTranslator>

#include <curl/curl.h>

namespace Startup {

namespace {

// The hosts file named on the command line, else hosts.xml in the data folder, else the real services.
bool loadHosts(const QString& explicitFile, HostSettings* hosts, QString* error)
{
    *hosts = HostSettings::defaults();
    // A file named by the user goes to load even if it does not exist, so load's verdict is
    // returned. For hosts.xml the absence is checked first and simply leaves the defaults in
    // place.
    if (!explicitFile.isEmpty())
        return hosts->load(explicitFile, error);
    // The folder must already be settled here, which is why prepare sets the override before it
    // calls loadHosts.
    const QString file = DataRoot::path() + QStringLiteral("/hosts.xml");
    if (QFileInfo::exists(file))
        return hosts->load(file, error);
    return true;
}

QString g_programName = QStringLiteral("tallo");

// A folder the program cannot write would be found only after the whole sign-in, at the first file it
// keeps: it is tried at once, by writing a file there.
bool checkWritable(const QString& folder, QString* error)
{
    if (!QDir().mkpath(folder)) {
        *error = QCoreApplication::translate("Startup", "cannot create the data folder %1").arg(folder);
        return false;
    }
    QTemporaryFile probe(folder + QStringLiteral("/.tallo-write-check-XXXXXX"));
    if (!probe.open()) {
        *error = QCoreApplication::translate("Startup", "the data folder %1 cannot be written: %2")
                     .arg(folder, probe.errorString());
        return false;
    }
    return true;
}

// The program's own texts in the user's language: Chinese for a Chinese locale, English otherwise. The
// game's texts are the game's and stay as they come.
void installTranslations(QCoreApplication& app)
{
    auto* own = new QTranslator(&app);
    if (own->load(QLocale(), QStringLiteral("tallo"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(own);
    else
        delete own;
}

} // namespace

Options begin(int argc, char** argv, Program program)
{
    g_programName = program == Program::Desktop ? QStringLiteral("tallo") : QStringLiteral("tallo-headless");
    // Before any thread exists, as libcurl asks.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Platform::preferQtEventLoop();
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
    const std::unique_lock hold = StopSignals::output();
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
            *error = QCoreApplication::translate("Startup", "cannot create the data folder %1").arg(options.dataDir);
            return false;
        }
        DataRoot::setOverride(options.dataDir);
    }
    if (!checkWritable(DataRoot::path(), error))
        return false;
    return loadHosts(options.hostsFile, hosts, error);
}

int runHeadless(int argc, char** argv, const Options& options)
{
    // From the first moment: a stop signal before the worker plays ends the program at once, cleanly.
    StopSignals::install(g_programName);
    QCoreApplication app(argc, argv);
    installTranslations(app);
    DemoWorld demo;
    StopSignals::setCleanUp([&demo] { demo.stopFromAnyThread(); });
    // Before the world goes with `demo`.
    const auto leave = qScopeGuard([] { StopSignals::leave(); });
    HostSettings hosts;
    QString error;
    // An explicit data folder is tried before the world is started there.
    if (options.demo && !options.dataDir.isEmpty() && !checkWritable(options.dataDir, &error)) {
        printError(error);
        return HeadlessRunner::SetupFailed;
    }
    if ((options.demo && !startDemo(options, demo, &error)) || !prepare(options, demo, &hosts, &error)) {
        printError(error);
        return HeadlessRunner::SetupFailed;
    }

    HeadlessRunner::Options run;
    run.passes = options.passes;
    // `tallo --headless` is the window program's file: its digest is the one that descriptor names.
    if (options.program == Program::Desktop)
        run.updateDescriptor = WindowDescriptorPath;
    if (options.demo) {
        run.qq = demo.account();
        run.password = demo.password();
        run.demoPace = true;
    } else {
        run.qq = options.qq;
        // The account names files, so only a QQ number that is also a safe file name is taken.
        if (!QQLogin::isQQNumber(run.qq) || safeFileName(run.qq).isEmpty()) {
            printError(
                options.program == Program::Desktop
                    ? QCoreApplication::translate("Startup", "--headless needs --qq NUMBER (a QQ number); see --help")
                    : QCoreApplication::translate("Startup",
                                                  "tallo-headless needs --qq NUMBER (a QQ number); see --help"));
            return HeadlessRunner::Usage;
        }
        if (!HeadlessRunner::readPassword(options.passwordFile, &run.password, &error)) {
            printError(error);
            return HeadlessRunner::Usage;
        }
    }

    AccountPlay play(Clock::system(), hosts);
    play.shutDownSystem = [] { return Platform::powerOff(); };
    const int code = [&] {
        HeadlessRunner runner(play, run);
        demo.setOnEnded([&runner](const QString& how) {
            printError(QCoreApplication::translate("Startup", "the demo world %1; the program ends").arg(how));
            runner.stop(HeadlessRunner::SetupFailed);
        });
        const int ran = runner.run();
        demo.setOnEnded({});
        return ran;
    }();
    if (play.workers().current() && !play.workers().current()->isEnded()) {
        demo.stop();
        endProgramNow(code);
    }
    return code;
}

int runLedger(int argc, char** argv, const Options& options)
{
    QCoreApplication app(argc, argv);
    installTranslations(app);
    static const QRegularExpression number(QStringLiteral("^\\d{5,11}$"));
    if (!number.match(options.qq).hasMatch()) {
        printError(options.qq.isEmpty()
                       ? QCoreApplication::translate("Startup", "--ledger needs --qq NUMBER; see --help")
                       : QCoreApplication::translate("Startup", "--qq %1 is not a QQ number").arg(options.qq));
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
