#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace Startup {

enum class Program { Desktop, Headless };

// What the command line asks of tallo or tallo-headless.
struct Options {
    Program program = Program::Desktop;
    bool headless = false;
    bool demo = false;
    bool ledger = false;
    int ledgerDays = 30;
    bool status = false; // `status`: every account of the data folder, one line each
    bool json = false;   // with status: as JSON
    QString hostsFile;
    QString dataDir;
    QString qq;
    QString passwordFile;
    int passes = -1;
    int demoFriends = 0; // 0: the demo world's own few friends
    QString programFile; // the running executable, as the options were read
};

// A command line as read: the options to run with, or why the program ends at once.
struct OptionsReading {
    enum class Outcome {
        Run,     // `options` holds what to run with
        Help,    // --help or --help-all: the help text, then exit 0
        Version, // --version: the version line, then exit 0
        Wrong,   // `error` says what is wrong; the program ends with the usage code
    };
    Outcome outcome = Outcome::Run;
    Options options;
    QString error;
};

// Reads `arguments` (the program's own name first) as `program` takes them. Prints nothing and ends
// nothing; `programFile` is left empty.
OptionsReading readOptions(const QStringList& arguments, Program program);

// The application's own command line. --help, --version and what the parser cannot take at all (an
// unknown option, a missing value) are printed as Qt's parser prints them and end the process there;
// a value the program refuses comes back as Wrong.
OptionsReading readOptions(const QCoreApplication& app, Program program);

} // namespace Startup
