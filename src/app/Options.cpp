#include "app/Options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <limits>
#include <optional>

namespace Startup {

namespace {

// The parser and the options it knows, as --help lists them.
struct Definitions {
    explicit Definitions(Program program)
    {
        const QString withoutWindow =
            program == Program::Desktop ? QStringLiteral("Without a window: --headless --qq NUMBER (or tallo-headless)")
                                        : QStringLiteral("Tallo without a window: --qq NUMBER");
        parser.setApplicationDescription(
            QStringLiteral("Tallo plays QQ摩天大楼 for its user.\n") + withoutWindow +
            QStringLiteral("; the password comes from --password-file,\n"
                           "TALLO_PASSWORD or a prompt without echo, never from the command line.\n"
                           "The earnings of an account, per day: --ledger --qq NUMBER [--days D].\n"
                           "What every account of the data folder is doing: status [--json].\n"
                           "Exit codes: 0 done, 1 usage, 2 update check ended the program, 3 sign-in failed, "
                           "4 set-up failed (the demo world included)."));
        parser.addHelpOption();
        parser.addVersionOption();
        // tallo-headless takes it too, so a command line written for `tallo --headless` runs unchanged.
        if (program == Program::Headless)
            headless.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOptions({headless, demo, qq, passwordFile, passes, hosts, dataDir, demoFriends, ledger, days, json});
        parser.addPositionalArgument(QStringLiteral("status"),
                                     QStringLiteral("Print what every account of the data folder is doing and end."),
                                     QStringLiteral("[status]"));
    }

    QCommandLineParser parser;
    QCommandLineOption headless{QStringLiteral("headless"), QStringLiteral("Run without a window.")};
    const QCommandLineOption demo{QStringLiteral("demo"),
                                  QStringLiteral("Play the bundled game world on loopback with the demo account.")};
    const QCommandLineOption qq{QStringLiteral("qq"), QStringLiteral("QQ number to sign in with (without a window)."),
                                QStringLiteral("NUMBER")};
    const QCommandLineOption passwordFile{QStringLiteral("password-file"),
                                          QStringLiteral("Read the password from the first line of FILE."),
                                          QStringLiteral("FILE")};
    const QCommandLineOption passes{QStringLiteral("passes"), QStringLiteral("End after N passes (without a window)."),
                                    QStringLiteral("N")};
    const QCommandLineOption hosts{QStringLiteral("hosts"),
                                   QStringLiteral("Host settings file (default: hosts.xml in the data folder)."),
                                   QStringLiteral("FILE")};
    const QCommandLineOption dataDir{QStringLiteral("data-dir"),
                                     QStringLiteral("Folder for the per-user files (also TALLO_DATA_DIR)."),
                                     QStringLiteral("DIR")};
    const QCommandLineOption demoFriends{
        QStringLiteral("demo-friends"),
        QStringLiteral("With --demo: N friends on both networks instead of the demo world's few (for measuring)."),
        QStringLiteral("N")};
    const QCommandLineOption ledger{QStringLiteral("ledger"),
                                    QStringLiteral("Print the earnings ledger of --qq NUMBER per day and end.")};
    const QCommandLineOption json{QStringLiteral("json"), QStringLiteral("With status: print JSON, for scripts.")};
    const QCommandLineOption days{QStringLiteral("days"),
                                  QStringLiteral("With --ledger: the last D days, today included (default 30)."),
                                  QStringLiteral("D")};
};

// A whole number within [low, high], or nothing.
std::optional<int> wholeNumber(const QString& text, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

OptionsReading wrong(const QString& error)
{
    OptionsReading reading;
    reading.outcome = OptionsReading::Outcome::Wrong;
    reading.error = error;
    return reading;
}

// The options the parser has taken, checked against each other in the order they are refused.
OptionsReading interpret(const Definitions& d, Program program)
{
    const QCommandLineParser& parser = d.parser;
    Options options;
    options.program = program;
    options.headless = program == Program::Headless || parser.isSet(d.headless);
    options.ledger = parser.isSet(d.ledger);
    const QStringList commands = parser.positionalArguments();
    if (commands.size() > 1 || (commands.size() == 1 && commands[0] != QStringLiteral("status")))
        return wrong(QStringLiteral("unknown command %1; the one command is status").arg(commands.join(u' ')));
    options.status = !commands.isEmpty();
    options.json = parser.isSet(d.json);
    if (options.json && !options.status)
        return wrong(QStringLiteral("--json goes with status"));
    if (options.status) {
        for (const QCommandLineOption* other :
             {&d.demo, &d.qq, &d.ledger, &d.passes, &d.passwordFile, &d.demoFriends}) {
            if (parser.isSet(*other))
                return wrong(QStringLiteral("status reads the data folder (--data-dir) and takes no --%1")
                                 .arg(other->names().constFirst()));
        }
    }
    if (parser.isSet(d.days)) {
        const std::optional<int> days = wholeNumber(parser.value(d.days), 1, 3660);
        if (!days || !options.ledger)
            return wrong(QStringLiteral("--days needs --ledger and a whole number from 1 to 3660"));
        options.ledgerDays = *days;
    }
    if (options.ledger && parser.isSet(d.demo))
        return wrong(QStringLiteral("--ledger reads the data folder (--data-dir), not the demo's"));
    options.demo = parser.isSet(d.demo);
    options.hostsFile = parser.value(d.hosts);
    options.dataDir = parser.value(d.dataDir);
    options.qq = parser.value(d.qq);
    options.passwordFile = parser.value(d.passwordFile);
    if (parser.isSet(d.passes)) {
        const std::optional<int> passes = wholeNumber(parser.value(d.passes), 0, std::numeric_limits<int>::max());
        if (!passes)
            return wrong(QStringLiteral("--passes needs a whole number of 0 or more"));
        options.passes = *passes;
    }
    if (parser.isSet(d.demoFriends)) {
        const std::optional<int> friends = wholeNumber(parser.value(d.demoFriends), 0, 200000);
        if (!friends || !options.demo)
            return wrong(QStringLiteral("--demo-friends needs --demo and a whole number from 0 to 200000"));
        options.demoFriends = *friends;
    }
    OptionsReading reading;
    reading.options = options;
    return reading;
}

} // namespace

OptionsReading readOptions(const QStringList& arguments, Program program)
{
    Definitions d(program);
    if (!d.parser.parse(arguments))
        return wrong(d.parser.errorText());
    // In the order Qt's own handling takes them: the version before the help.
    OptionsReading reading;
    const QStringList given = d.parser.optionNames();
    if (d.parser.isSet(QStringLiteral("version")))
        reading.outcome = OptionsReading::Outcome::Version;
    else if (d.parser.isSet(QStringLiteral("help")) || given.contains(QStringLiteral("help-all")))
        reading.outcome = OptionsReading::Outcome::Help;
    else
        return interpret(d, program);
    return reading;
}

OptionsReading readOptions(const QCoreApplication& app, Program program)
{
    Definitions d(program);
    d.parser.process(app);
    return interpret(d, program);
}

} // namespace Startup
