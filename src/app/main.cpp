// tallo: the desktop program; with --headless the same run as tallo-headless, with --ledger the table, with
// status the accounts.
#include "app/DesktopMain.h"
#include "app/Startup.h"

int main(int argc, char** argv)
{
    const Startup::Options options = Startup::begin(argc, argv, Startup::Program::Desktop);
    if (options.ledger)
        return Startup::runLedger(argc, argv, options);
    if (options.status)
        return Startup::runStatus(argc, argv, options);
    if (options.headless)
        return Startup::runHeadless(argc, argv, options);
    return runDesktop(argc, argv, options);
}
