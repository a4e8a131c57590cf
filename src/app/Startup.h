#pragma once

#include "app/Options.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

class DemoWorld;
class HostSettings;

// What tallo and tallo-headless share from main() on: the process set-up and the options (app/Options),
// the data folder and hosts (or the demo world), the run without a window and the ledger table.
namespace Startup {

// The process-wide set-up every program makes before anything else, then the options. Exits with the
// usage code on a wrong option; --help and --version print and exit 0. Needs no display: the kind of
// application object made afterwards depends on the options.
Options begin(int argc, char** argv, Program program);

void printError(const QString& text);

// --demo: starts the bundled world as a child process (see DemoWorld); needs no application object.
// False with the reason.
bool startDemo(const Options& options, DemoWorld& demo, QString* error);
// The data folder and the hosts: for --demo those of the started world, once it says it is ready;
// otherwise those the options name. False with the reason.
bool prepare(const Options& options, DemoWorld& demo, HostSettings* hosts, QString* error);

// The program without a window to its end; returns the exit code.
int runHeadless(int argc, char** argv, const Options& options);
// --ledger: the account's earnings per day as a table on standard output. Reads the ledger only; needs no
// display.
int runLedger(int argc, char** argv, const Options& options);
// status: what every account of the data folder is doing, from the records its programs keep; plays nothing.
int runStatus(int argc, char** argv, const Options& options);

// A worker may be in the middle of a request; it must not hold the exit, and ending a running thread
// through destructors would abort. Everything the program writes is already on disk; the demo world
// must be stopped before.
[[noreturn]] inline void endProgramNow(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace Startup
