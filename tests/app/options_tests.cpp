// The command line of tallo and tallo-headless: what each option sets, which values are refused and in
// what order, and the options that end the program before it starts.
#include "app/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Startup::Options;
using Startup::OptionsReading;
using Startup::Program;
using Outcome = OptionsReading::Outcome;

// What a reading holds, as one text a case can name.
QString said(const OptionsReading& r)
{
    switch (r.outcome) {
    case Outcome::Help:
        return QStringLiteral("help");
    case Outcome::Version:
        return QStringLiteral("version");
    case Outcome::Wrong:
        return QStringLiteral("wrong: ") + r.error;
    case Outcome::Run:
        break;
    }
    const Options& o = r.options;
    return QStringLiteral("run headless=%1 demo=%2 ledger=%3 days=%4 passes=%5 friends=%6 qq=%7 password=%8 "
                          "hosts=%9 data=%10")
               .arg(o.headless)
               .arg(o.demo)
               .arg(o.ledger)
               .arg(o.ledgerDays)
               .arg(o.passes)
               .arg(o.demoFriends)
               .arg(o.qq, o.passwordFile, o.hostsFile, o.dataDir) +
           (o.status ? QStringLiteral(" status") : QString()) + (o.json ? QStringLiteral(" json") : QString());
}

TEST(Options, EachCommandLineRunsEndsOrIsRefusedWithItsReason)
{
    const std::string plain = "run headless=0 demo=0 ledger=0 days=30 passes=-1 friends=0 qq= password= hosts= data=";
    const std::string headless =
        "run headless=1 demo=0 ledger=0 days=30 passes=-1 friends=0 qq= password= hosts= data=";
    const std::string days = "wrong: --days needs --ledger and a whole number from 1 to 3660";
    const std::string passes = "wrong: --passes needs a whole number of 0 or more";
    const std::string friends = "wrong: --demo-friends needs --demo and a whole number from 0 to 200000";
    struct Case {
        Program program;
        std::vector<const char*> arguments;
        std::string expected;
    };
    const Program D = Program::Desktop;
    const Program H = Program::Headless;
    const Case cases[] = {
        {D, {}, plain},
        {H, {}, headless},
        {D, {"--headless"}, headless},
        {H, {"--headless"}, headless},
        {H,
         {"--qq", "10001", "--password-file", "pw", "--passes", "0", "--hosts", "h.xml", "--data-dir", "d"},
         "run headless=1 demo=0 ledger=0 days=30 passes=0 friends=0 qq=10001 password=pw hosts=h.xml "
         "data=d"},
        {D,
         {"--ledger", "--qq", "10001", "--days", "3660"},
         "run headless=0 demo=0 ledger=1 days=3660 passes=-1 friends=0 qq=10001 password= hosts= data="},
        {D,
         {"--demo", "--demo-friends", "200000"},
         "run headless=0 demo=1 ledger=0 days=30 passes=-1 friends=200000 qq= password= hosts= data="},
        // What ends the program before it starts, even beside a value that would be refused.
        {D, {"--help"}, "help"},
        {H, {"-h"}, "help"},
        {H, {"--help-all"}, "help"},
        {H, {"--passes", "x", "--help"}, "help"},
        {D, {"--version"}, "version"},
        {H, {"-v", "--help"}, "version"},
        // What the parser cannot take at all.
        {H, {"--no-such-option"}, "wrong: Unknown option 'no-such-option'."},
        {D, {"--qq"}, "wrong: Missing value after '--qq'."},
        // Values the program refuses.
        {H, {"--passes", "abc"}, passes},
        {H, {"--passes", "-1"}, passes},
        {H, {"--passes", "2.5"}, passes},
        {H, {"--days", "5"}, days},
        {D, {"--ledger", "--days", "0"}, days},
        {D, {"--ledger", "--days", "3661"}, days},
        {D, {"--ledger", "--demo"}, "wrong: --ledger reads the data folder (--data-dir), not the demo's"},
        {H, {"--demo-friends", "10"}, friends},
        {H, {"--demo", "--demo-friends", "200001"}, friends},
        {H, {"--demo", "--demo-friends", "-1"}, friends},
        // Refused in a fixed order, whatever the order on the line.
        {H, {"--passes", "x", "--days", "0"}, days},
        {H, {"--demo-friends", "x", "--passes", "x"}, passes},
        {D,
         {"--demo", "--ledger", "--passes", "x"},
         "wrong: --ledger reads the data folder (--data-dir), not the demo's"},
        // The status command: the data folder only, JSON on asking.
        {D, {"status"}, plain + " status"},
        {H, {"status", "--json", "--data-dir", "d"}, headless + "d status json"},
        {H, {"--json"}, "wrong: --json goes with status"},
        {D, {"stats"}, "wrong: unknown command stats; the one command is status"},
        {H, {"status", "now"}, "wrong: unknown command status now; the one command is status"},
        {H, {"status", "--qq", "10001"}, "wrong: status reads the data folder (--data-dir) and takes no --qq"},
        {D, {"status", "--demo"}, "wrong: status reads the data folder (--data-dir) and takes no --demo"},
        {D, {"status", "--ledger"}, "wrong: status reads the data folder (--data-dir) and takes no --ledger"},
    };
    for (const Case& c : cases) {
        QStringList line{QStringLiteral("tallo")};
        for (const char* argument : c.arguments)
            line << QString::fromUtf8(argument);
        SCOPED_TRACE(line.join(u' ').toStdString());
        EXPECT_EQ(said(Startup::readOptions(line, c.program)).toStdString(), c.expected);
    }
}

} // namespace
