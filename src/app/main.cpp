// Entry point: the desktop program, or the same engine without a window (--headless), either of
// them against the bundled game world (--demo).
#include "app/DemoWorld.h"
#include "app/DesktopStart.h"
#include "app/HeadlessRunner.h"
#include "core/Clock.h"
#include "game/HostSettings.h"
#include "platform/DataRoot.h"
#include "platform/EventLoop.h"
#include "platform/Modules.h"
#include "platform/StartHeap.h"
#include "signin/QQLogin.h"
#include "store/EarningsLedger.h"
#include "worker/TalloSession.h"
#include "worker/UnitTalThread.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <thread>

namespace {

struct StartOptions {
    bool headless = false;
    bool demo = false;
    bool ledger = false;
    int ledgerDays = 30;
    QString hostsFile;
    QString dataDir;
    QString qq;
    QString passwordFile;
    int passes = -1;
    int demoFriends = 0; // 0: the demo world's own few friends
    QString programFile; // the executable, read while an application object exists
};

void printError(const QString& text)
{
    std::fprintf(stderr, "tallo: %s\n", text.toUtf8().constData());
}

// Exits with the usage code on a wrong option; --help and --version print and exit 0.
StartOptions parseOptions(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tallo plays QQ摩天大楼 for its user.\n"
        "Without a window: --headless --qq NUMBER; the password comes from --password-file,\n"
        "TALLO_PASSWORD or a prompt without echo, never from the command line.\n"
        "The earnings of an account, per day: --ledger --qq NUMBER [--days D].\n"
        "Exit codes: 0 done, 1 usage, 2 update check ended the program, 3 sign-in failed, 4 set-up failed."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("Run without a window."));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Play the bundled game world on loopback with the demo account."));
    const QCommandLineOption qq(QStringLiteral("qq"), QStringLiteral("QQ number to sign in with (--headless)."),
                                QStringLiteral("NUMBER"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("Read the password from the first line of FILE."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption passes(QStringLiteral("passes"), QStringLiteral("End after N passes (--headless)."),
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

    StartOptions options;
    options.headless = parser.isSet(headless);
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

// The bundled world of --demo, with its data folder and hosts file. It needs no application object, so
// the desktop program starts it while its window platform comes up.
bool startDemo(const StartOptions& options, DemoWorld& demo, QString* error)
{
    return demo.start(options.dataDir, options.demoFriends, options.programFile, error);
}

// The data folder and the hosts: the demo's own (its world already started), or those the options name.
bool prepareStarted(const StartOptions& options, const DemoWorld& demo, HostSettings* hosts, QString* error)
{
    if (options.demo) {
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

bool prepare(const StartOptions& options, DemoWorld& demo, HostSettings* hosts, QString* error)
{
    return (!options.demo || startDemo(options, demo, error)) && prepareStarted(options, demo, hosts, error);
}

#ifdef TALLO_WITH_GUI
// The window layer, loaded when it is wanted (see DesktopStart.h); nullptr, with the reason in error,
// when it cannot be.
QFunctionPointer windowLayer(const char* entry, QString* error)
{
    const QString file = Platform::modulePath(QStringLiteral("tallo_window"));
    if (file.isEmpty()) {
        *error = QStringLiteral("the window layer (libtallo_window.so) is not beside the program; run with --headless");
        return nullptr;
    }
    // Never unloaded: the module's code runs until the process ends.
    QLibrary library(file);
    const QFunctionPointer function = library.resolve(entry);
    if (!function)
        *error = QStringLiteral("cannot load the window layer: %1").arg(library.errorString());
    return function;
}
#endif

int runHeadless(int argc, char** argv, StartOptions options)
{
    QCoreApplication app(argc, argv);
    DemoWorld demo;
    HostSettings hosts;
    QString error;
    if (!prepare(options, demo, &hosts, &error)) {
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
            printError(QStringLiteral("--headless needs --qq NUMBER (a QQ number); see --help"));
            return HeadlessRunner::Usage;
        }
        if (!HeadlessRunner::readPassword(options.passwordFile, &run.password, &error)) {
            printError(error);
            return HeadlessRunner::Usage;
        }
    }

    TalloSession session(Clock::system(), hosts);
#ifdef TALLO_WITH_GUI
    // Powering off goes through the system bus, which the window layer speaks: loaded for it alone.
    session.shutDownSystem = [] {
        QString error;
        const auto powerOff = reinterpret_cast<PowerOffFunction>(windowLayer(TALLO_POWER_OFF, &error));
        if (!powerOff)
            printError(error);
        return powerOff && powerOff();
    };
#endif
    const int code = [&] {
        HeadlessRunner runner(session, run);
        return runner.run();
    }();
    if (session.Worker() && !session.Worker()->isEnded())
        EndProgramNow(code);
    return code;
}

// --ledger: the account's earnings per day as a table on standard output. Reads the ledger only;
// needs no display, loads no window.
int runLedger(int argc, char** argv, const StartOptions& options)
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

#ifdef TALLO_WITH_GUI
// Qt ends the process when the window platform cannot start; without a display say so first.
bool hasDisplay()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

int runDesktop(int argc, char** argv, StartOptions options)
{
    if (!hasDisplay()) {
        printError(QStringLiteral("no display to show the window on; run with --headless (see --help)"));
        return HeadlessRunner::SetupFailed;
    }
    // The window's start takes its heap in one step (the window module shrinks it back once shown).
    Platform::BeginStartHeap(16 * 1024 * 1024);
    // The bundled world starts on its own thread while the window layer is loaded and its platform
    // comes up: each takes about as long as the other.
    DemoWorld demo;
    bool demoStarted = false;
    QString demoError;
    std::thread demoStarting;
    if (options.demo)
        demoStarting = std::thread([&] { demoStarted = startDemo(options, demo, &demoError); });
    const auto joinDemo = qScopeGuard([&] {
        if (demoStarting.joinable())
            demoStarting.join();
    });
    QString error;
    const auto run = reinterpret_cast<RunDesktopFunction>(windowLayer(TALLO_RUN_DESKTOP, &error));
    if (!run) {
        printError(error);
        return HeadlessRunner::SetupFailed;
    }
    DesktopStart start;
    start.argc = &argc;
    start.argv = argv;
    start.prepare = [&](HostSettings* hosts, QString* why) {
        if (demoStarting.joinable())
            demoStarting.join();
        if (options.demo && !demoStarted) {
            *why = demoError;
            return false;
        }
        return prepareStarted(options, demo, hosts, why);
    };
    if (options.demo) {
        start.demoAccount = [&] { return demo.account(); };
        start.demoPassword = [&] { return demo.password(); };
    }
    return run(&start);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    // The bundled world answers on dozens of threads; one malloc arena for each of them holds on to
    // memory the program has long given back (a fifth of it over a pass on 10,000 friends). Two are
    // plenty for a program that mostly waits.
    mallopt(M_ARENA_MAX, 2);
    // A large answer (a friend list of thousands) is read into buffers of megabytes that live for one
    // call. Left to itself, malloc raises its threshold for mapping such blocks after the first is
    // freed, and the next ones come from the heap, which then cannot shrink below what was allocated
    // after them. A fixed threshold keeps every large buffer a mapping of its own, given back whole.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    Platform::PreferQtEventLoop();
    QCoreApplication::setApplicationName(QStringLiteral("Tallo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLO_VERSION_TEXT));
    // The options are read before any window platform is loaded: --help, --version and a wrong
    // option need no display. The kind of application object depends on them.
    StartOptions options;
    {
        QCoreApplication reader(argc, argv);
        options = parseOptions(reader);
        options.programFile = QCoreApplication::applicationFilePath();
    }
    if (options.ledger)
        return runLedger(argc, argv, options);
#ifdef TALLO_WITH_GUI
    if (!options.headless)
        return runDesktop(argc, argv, std::move(options));
#endif
    return runHeadless(argc, argv, std::move(options));
}
