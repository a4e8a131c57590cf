#include "app/Startup.h"

#include "app/DemoWorld.h"
#include "app/HeadlessRunner.h"
#include "core/Clock.h"
#include "game/HostSettings.h"
#include "platform/DataRoot.h"
#include "platform/EventLoop.h"
#include "platform/PowerOff.h"
#include "signin/QQLogin.h"
#include "state/EarningsLedger.h"
#include "worker/GameWorker.h"
#include "worker/TalloSession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <curl/curl.h>

namespace Startup {

namespace {

// Exits with the usage code on a wrong option; --help and --version print and exit 0.
Options parseOptions(const QCoreApplication& app, Program program)
{
    QCommandLineParser parser;
    const QString withoutWindow = program == Program::Desktop
                                      ? QStringLiteral("Without a window: --headless --qq NUMBER (or tallo-headless)")
                                      : QStringLiteral("Tallo without a window: --qq NUMBER");
    parser.setApplicationDescription(
        QStringLiteral("Tallo plays QQ摩天大楼 for its user.\n") + withoutWindow +
        QStringLiteral("; the password comes from --password-file,\n"
                       "TALLO_PASSWORD or a prompt without echo, never from the command line.\n"
                       "The earnings of an account, per day: --ledger --qq NUMBER [--days D].\n"
                       "Exit codes: 0 done, 1 usage, 2 update check ended the program, 3 sign-in failed, "
                       "4 set-up failed (the demo world included)."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("Run without a window."));
    // tallo-headless takes it too, so a command line written for `tallo --headless` runs unchanged.
    if (program == Program::Headless)
        headless.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Play the bundled game world on loopback with the demo account."));
    const QCommandLineOption qq(QStringLiteral("qq"), QStringLiteral("QQ number to sign in with (without a window)."),
                                QStringLiteral("NUMBER"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("Read the password from the first line of FILE."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption passes(QStringLiteral("passes"), QStringLiteral("End after N passes (without a window)."),
                                    QStringLiteral("N"));
    const QCommandLineOption hosts(QStringLiteral("hosts"),
                                   QStringLiteral("Host settings file (default: hosts.xml in the data folder)."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Folder for the per-user files (also TALLO_DATA_DIR)."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption demoFriends(
        QStringLiteral("demo-friends"),
        QStringLiteral("With --demo: N friends on both networks instead of the demo world's few (for measuring)."),
        QStringLiteral("N"));
    const QCommandLineOption ledger(QStringLiteral("ledger"),
                                    QStringLiteral("Print the earnings ledger of --qq NUMBER per day and end."));
    const QCommandLineOption days(QStringLiteral("days"),
                                  QStringLiteral("With --ledger: the last D days, today included (default 30)."),
                                  QStringLiteral("D"));
    parser.addOptions({headless, demo, qq, passwordFile, passes, hosts, dataDir, demoFriends, ledger, days});
    parser.process(app);

    Options options;
    options.program = program;
    options.headless = program == Program::Headless || parser.isSet(headless);
    options.ledger = parser.isSet(ledger);
    if (parser.isSet(days)) {
        bool ok = false;
        options.ledgerDays = parser.value(days).toInt(&ok);
        if (!ok || options.ledgerDays < 1 || options.ledgerDays > 3660 || !options.ledger) {
            printError(QStringLiteral("--days needs --ledger and a whole number from 1 to 3660"));
            std::exit(HeadlessRunner::Usage);
        }
    }
    if (options.ledger && parser.isSet(demo)) {
        printError(QStringLiteral("--ledger reads the data folder (--data-dir), not the demo's"));
        std::exit(HeadlessRunner::Usage);
    }
    options.demo = parser.isSet(demo);
    options.hostsFile = parser.value(hosts);
    options.dataDir = parser.value(dataDir);
    options.qq = parser.value(qq);
    options.passwordFile = parser.value(passwordFile);
    if (parser.isSet(passes)) {
        bool ok = false;
        options.passes = parser.value(passes).toInt(&ok);
        if (!ok || options.passes < 0) {
            printError(QStringLiteral("--passes needs a whole number of 0 or more"));
            std::exit(HeadlessRunner::Usage);
        }
    }
    if (parser.isSet(demoFriends)) {
        bool ok = false;
        options.demoFriends = parser.value(demoFriends).toInt(&ok);
        if (!ok || options.demoFriends < 0 || options.demoFriends > 200000 || !options.demo) {
            printError(QStringLiteral("--demo-friends needs --demo and a whole number from 0 to 200000"));
            std::exit(HeadlessRunner::Usage);
        }
    }
    return options;
}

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
    Options options = parseOptions(reader, program);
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

} // namespace Startup
