/*
 * Turns the command line into a running game world and keeps it up until a stop signal arrives.
 * The options are checked and gathered into one options record and an outage plan, and only then
 * is the world built, given its outages, started, and its hosts file written. After that the stop
 * signals are hooked up and the announcement goes to standard output, where DemoWorld reads it as
 * the sign that the world is ready. A signal reaches the event loop as a byte through a socket
 * pair; the loop then ends and the world is stopped in normal code, outside the handler.
 */
#include "GameWorld.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// At file scope because a signal handler receives nothing but the signal number. The handler
// writes to end 1 and the event loop reads end 0; both stay -1 until main makes the pair, so the
// handlers must not be installed before that.
int signalPipe[2] = {-1, -1};

// Runs in the middle of whatever the thread was doing, so it may make only async-signal-safe
// calls: write() is one, while quitting the application or printing is not.
void onSignal(int)
{
    const char c = 1;
    // The byte's value carries no meaning, its arrival does. The result is taken just to satisfy
    // the compiler, since a handler has no way to report a failed write.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}
} // namespace

// Exit codes: 2 for an option that is refused, 1 when the world, its hosts file or the signal
// channel cannot be set up, otherwise what the event loop returns. DemoWorld puts the code and the
// standard error text into its own message when the world ends before it is ready, so each early
// return prints its reason first.
int main(int argc, char** argv)
{
    // Must come first: the folder lookups for the default programs, the socket notifier and the
    // event loop all need the application object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tallo-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The bundled game world of Tallo: QQ sign-in, open key, game start pages, static game files,\n"
                       "game API, friend lists and update server, served on 127.0.0.1. It writes a hosts file\n"
                       "for the program (tallo --hosts FILE) and serves until interrupted."));
    parser.addHelpOption();
    parser.addVersionOption();
    // The last argument is the default as text. It goes through the same conversion and checks as
    // a typed value, so a changed default must pass them too.
    QCommandLineOption speed(QStringLiteral("speed"), QStringLiteral("World clock runs N times real time (default 1)."),
                             QStringLiteral("N"), QStringLiteral("1"));
    QCommandLineOption friends(QStringLiteral("friends"),
                               QStringLiteral("Build N friends on both networks (some on both), 1-3 floors each, "
                                              "instead of the demo friends."),
                               QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption scenario(QStringLiteral("scenario"),
                                QStringLiteral("Load the world's state from a scenario file (JSON)."),
                                QStringLiteral("FILE"));
    QCommandLineOption program(
        QStringLiteral("program"),
        QStringLiteral("Program file the update descriptor names (FileUrl, FileMd5) and serves "
                       "for download. Default: the tallo program beside tallo-sim, else tallo-sim itself."),
        QStringLiteral("FILE"));
    QCommandLineOption programMd5(
        QStringLiteral("program-md5"),
        QStringLiteral("The program file's MD5 when the caller has it already (the program's --demo does)."),
        QStringLiteral("HEX"));
    QCommandLineOption headlessProgram(
        QStringLiteral("headless-program"),
        QStringLiteral("Program file the descriptor of the program without a window (/mq/tallo-headless.xml) "
                       "names and serves. Default: the tallo-headless program beside tallo-sim, else --program."),
        QStringLiteral("FILE"));
    QCommandLineOption headlessProgramMd5(QStringLiteral("headless-program-md5"),
                                          QStringLiteral("That file's MD5 when the caller has it already."),
                                          QStringLiteral("HEX"));
    QCommandLineOption programVersion(
        QStringLiteral("program-version"),
        QStringLiteral("The version both descriptors publish (FileVer, default 1.0.0): a higher one makes an "
                       "update the programs must take."),
        QStringLiteral("VERSION"), QStringLiteral("1.0.0"));
    QCommandLineOption hosts(
        QStringLiteral("hosts"),
        QStringLiteral("Where to write the hosts file (default: tallo-sim-hosts.xml in the temporary folder)."),
        QStringLiteral("FILE"));
    QCommandLineOption hold(
        QStringLiteral("hold-clock"),
        QStringLiteral("Hold the world clock still; step it through the admin endpoint (POST /clock advance=N)."));
    QCommandLineOption start(QStringLiteral("start-time"),
                             QStringLiteral("World time at start, Unix seconds (default now)."),
                             QStringLiteral("SECONDS"));
    QCommandLineOption clockOffset(
        QStringLiteral("clock-offset"),
        QStringLiteral("The world's clock runs this many seconds ahead of the machine's (negative: behind), "
                       "or of --start-time (default 0): a game server whose clock is not the player's."),
        QStringLiteral("SECONDS"), QStringLiteral("0"));
    QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("The world's dice (default 20110315)."),
                            QStringLiteral("N"));
    QCommandLineOption noAdmin(QStringLiteral("no-admin"), QStringLiteral("Do not open the admin endpoint."));
    // The program makes one call at a time; each listener's threads are started before the world is
    // ready, so a demo that waits for the world waits for them too.
    QCommandLineOption threads(QStringLiteral("threads"),
                               QStringLiteral("Requests each host answers at once (default 2; more for load)."),
                               QStringLiteral("N"), QStringLiteral("2"));
    QCommandLineOption outage(
        QStringLiteral("outage"),
        QStringLiteral("Take the network down for N seconds of world time: every game host resets each "
                       "connection at once (the admin endpoint stays up; it counts them: GET /outage)."),
        QStringLiteral("N"));
    QCommandLineOption outageAfter(QStringLiteral("outage-after"),
                                   QStringLiteral("The outage begins this many world seconds after the start "
                                                  "(default 0)."),
                                   QStringLiteral("SECONDS"), QStringLiteral("0"));
    QCommandLineOption outageEvery(QStringLiteral("outage-every"),
                                   QStringLiteral("The outage comes again every this many world seconds "
                                                  "(86400: once a game day), for as long as the world runs."),
                                   QStringLiteral("SECONDS"));
    QCommandLineOption signInLifetime(
        QStringLiteral("signin-lifetime"),
        QStringLiteral("World seconds a QQ sign-in lives before the services refuse it (default 0: for ever)."),
        QStringLiteral("SECONDS"), QStringLiteral("0"));
    // The 60000 is written out here, while the check further down uses GameWorld::MaxLatencyMs; a
    // change of the limit has to touch both.
    QCommandLineOption latency(
        QStringLiteral("latency-ms"),
        QStringLiteral("A slow network: every host holds each answer N milliseconds before sending it (default 0; "
                       "at most 60000). Answers in flight at once are held side by side, not one after another."),
        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOptions({speed,
                       friends,
                       scenario,
                       program,
                       programMd5,
                       headlessProgram,
                       headlessProgramMd5,
                       programVersion,
                       hosts,
                       hold,
                       start,
                       clockOffset,
                       seed,
                       noAdmin,
                       threads,
                       outage,
                       outageAfter,
                       outageEvery,
                       signInLifetime,
                       latency});
    // Does not return for --help, --version or an unknown option: Qt prints its text and exits the
    // process. Whatever runs below has a well-formed option list.
    parser.process(app);

    tallosim::WorldOptions o;
    // Shared by the conversions below, each of which overwrites it, so it has to be tested before
    // the next one runs.
    bool ok = true;
    o.speed = parser.value(speed).toDouble(&ok);
    if (!ok || o.speed <= 0) {
        std::fprintf(stderr, "tallo-sim: --speed needs a positive number\n");
        return 2;
    }
    // toInt also clears ok for text that does not fit an int, so a huge number is refused here
    // instead of wrapping into the range.
    o.friends = parser.value(friends).toInt(&ok);
    if (!ok || o.friends < 0 || o.friends > 200000) {
        std::fprintf(stderr, "tallo-sim: --friends needs a whole number from 0 to 200000\n");
        return 2;
    }
    o.serverThreads = parser.value(threads).toInt(&ok);
    if (!ok || o.serverThreads < 1 || o.serverThreads > 64) {
        std::fprintf(stderr, "tallo-sim: --threads needs a whole number from 1 to 64\n");
        return 2;
    }
    // Stays outside the options because its start is still relative: it becomes a world time once
    // the world, and with it the world's clock, exists.
    tallosim::OutagePlan outagePlan;
    if (parser.isSet(outage)) {
        outagePlan.seconds = parser.value(outage).toLongLong(&ok);
        if (!ok || outagePlan.seconds < 1) {
            std::fprintf(stderr, "tallo-sim: --outage needs a whole number of seconds above 0\n");
            return 2;
        }
        outagePlan.from = parser.value(outageAfter).toLongLong(&ok);
        if (!ok || outagePlan.from < 0) {
            std::fprintf(stderr, "tallo-sim: --outage-after needs a whole number of seconds, 0 or more\n");
            return 2;
        }
        if (parser.isSet(outageEvery)) {
            // The period counts from one beginning to the next, so it must be at least as long as
            // the outage itself. With --outage 60, a period of 30 is refused because the second
            // would begin inside the first; 60 is accepted and leaves no gap.
            outagePlan.every = parser.value(outageEvery).toLongLong(&ok);
            outagePlan.times = 0;
            if (!ok || outagePlan.every < outagePlan.seconds) {
                std::fprintf(stderr, "tallo-sim: --outage-every needs a whole number of seconds, at least --outage\n");
                return 2;
            }
        }
    } else if (parser.isSet(outageAfter) || parser.isSet(outageEvery)) {
        // isSet tells whether the option was typed, not whether it has a value: --outage-after has
        // the default 0 and still counts as unset here. Refusing the pair alone keeps a forgotten
        // --outage from passing unnoticed.
        std::fprintf(stderr, "tallo-sim: --outage-after and --outage-every need --outage\n");
        return 2;
    }
    o.signInLifetime = parser.value(signInLifetime).toLongLong(&ok);
    if (!ok || o.signInLifetime < 0) {
        std::fprintf(stderr, "tallo-sim: --signin-lifetime needs a whole number of seconds, 0 or more\n");
        return 2;
    }
    o.latencyMs = parser.value(latency).toInt(&ok);
    if (!ok || o.latencyMs < 0 || o.latencyMs > tallosim::GameWorld::MaxLatencyMs) {
        std::fprintf(stderr, "tallo-sim: --latency-ms needs a whole number of milliseconds from 0 to %d\n",
                     tallosim::GameWorld::MaxLatencyMs);
        return 2;
    }
    o.holdClock = parser.isSet(hold);
    o.scenarioFile = parser.value(scenario);
    if (parser.isSet(start))
        o.startTime = parser.value(start).toLongLong();
    // Only the conversion is checked, as a negative offset is a valid choice: -3600 gives a world
    // whose clock is an hour behind.
    o.clockOffset = parser.value(clockOffset).toLongLong(&ok);
    if (!ok) {
        std::fprintf(stderr, "tallo-sim: --clock-offset needs a whole number of seconds\n");
        return 2;
    }
    if (parser.isSet(seed))
        o.seed = parser.value(seed).toULongLong();
    o.adminListener = !parser.isSet(noAdmin);
    o.programFile = parser.value(program);
    if (o.programFile.isEmpty()) {
        // Installed and in the build folder alike, the program lies beside tallo-sim.
        const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tallo")));
        // canonicalFilePath follows symbolic links, so the path handed on is that of the real
        // file. It is empty when the file cannot be resolved, which the next test catches together
        // with the case of no such file.
        if (beside.isFile())
            o.programFile = beside.canonicalFilePath();
        if (o.programFile.isEmpty())
            o.programFile = QCoreApplication::applicationFilePath();
    }
    o.programMd5 = parser.value(programMd5);
    o.headlessProgramFile = parser.value(headlessProgram);
    // Looks beside tallo-sim only when --program was not given either. A caller that names its own
    // program, as DemoWorld does, leaves this empty instead of getting a headless build it did not
    // ask for.
    if (o.headlessProgramFile.isEmpty() && !parser.isSet(program)) {
        const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tallo-headless")));
        if (beside.isFile())
            o.headlessProgramFile = beside.canonicalFilePath();
    }
    o.headlessProgramMd5 = parser.value(headlessProgramMd5);
    o.programVersion = parser.value(programVersion);
    // Limits the text to 1 to 64 characters and refuses control characters and the markup
    // characters <, > and &, since the version is published inside an XML descriptor. The form is
    // not checked further: 1.0.1 and 1.0.1-test both pass.
    if (o.programVersion.isEmpty() || o.programVersion.size() > 64 ||
        o.programVersion.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f<>&]")))) {
        std::fprintf(stderr, "tallo-sim: --program-version needs a short version text such as 1.0.1\n");
        return 2;
    }
    // Worlds running side by side need a --hosts each, as the default names the same file for all
    // of them. DemoWorld passes a path in its data folder.
    const QString hostsPath =
        parser.isSet(hosts) ? parser.value(hosts) : QDir::temp().filePath(QStringLiteral("tallo-sim-hosts.xml"));

    // The options have to be complete here; what follows adjusts the world through its own
    // members.
    tallosim::GameWorld world(o);
    if (outagePlan.seconds > 0) {
        // Turns the delay into an absolute world time: with the clock at 1000000 and
        // --outage-after 60, the outage begins at 1000060. Done before start(), so that a delay of
        // 0 covers the first connections too.
        outagePlan.from += world.now();
        world.outages().add(outagePlan);
    }
    // Without the admin endpoint nobody can read the journal: it keeps nothing, however long the world runs.
    if (!o.adminListener)
        world.journal().setLimit(0);
    QString error;
    // The order matters: the hosts file is written only if start() succeeded, and the one error
    // text belongs to whichever of the two failed.
    if (!world.start(&error) || !world.writeHostsFile(hostsPath, &error)) {
        std::fprintf(stderr, "tallo-sim: %s\n", qPrintable(error));
        return 1;
    }

    // Stop signals are caught before the world announces itself: whoever reads the announcement
    // may stop it at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("tallo-sim: socketpair");
        return 1;
    }
    // A byte sent before the event loop runs waits in the socket, and the notifier fires once
    // exec() begins. A stop signal that arrives during the announcement is therefore not lost,
    // whereas a quit() called before exec() would have no effect.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    // Zeroed, so no flags are set and the handler stays installed after the first signal.
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    // DemoWorld ends its world with SIGTERM, and the kernel sends the same signal when the demo's
    // parent thread ends. DemoWorld follows with SIGKILL after a time limit, so the shutdown below
    // has to stay short.
    sigaction(SIGTERM, &sa, nullptr);

    std::printf("tallo-sim: the game world is running.\n");
    std::printf("Hosts file:   %s\n", qPrintable(QFileInfo(hostsPath).absoluteFilePath()));
    // DemoWorld matches this line from its start, including the two spaces before "password:", and
    // takes the account and password from it. It also treats the line as the ready signal, so a
    // changed wording makes the demo wait until its time limit and fail.
    std::printf("Demo account: %s  password: %s  (no picture code)\n", qPrintable(world.demoAccount()),
                qPrintable(world.demoPassword()));
    std::printf("Code account: %s  password: %s  (asks for a picture code)\n", qPrintable(world.codeAccount()),
                qPrintable(world.codePassword()));
    if (!world.adminHost().isEmpty())
        std::printf("Admin:        http://%s/ (journal, faults, clock, scenario, state)\n",
                    qPrintable(world.adminHost()));
    if (o.latencyMs > 0)
        std::printf("Latency:      %d ms before every answer\n", o.latencyMs);
    std::printf("Run the program with:  tallo --hosts %s\n", qPrintable(QFileInfo(hostsPath).absoluteFilePath()));
    // Into a pipe, standard output is buffered in blocks. Without the flush the announcement would
    // stay in this process while DemoWorld waits for it.
    std::fflush(stdout);

    // Blocks until the notifier's handler calls quit(), which makes the result 0. The world is
    // stopped after the loop has ended and while the application object still exists.
    const int rc = app.exec();
    world.stop();
    std::printf("tallo-sim: stopped.\n");
    return rc;
}
