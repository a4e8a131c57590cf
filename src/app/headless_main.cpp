// tallo-headless: the engine without a window, for a machine without a display; links no widget library.
#include "app/Startup.h"

int main(int argc, char** argv)
{
    const Startup::Options options = Startup::begin(argc, argv, Startup::Program::Headless);
    if (options.ledger)
        return Startup::runLedger(argc, argv, options);
    if (options.status)
        return Startup::runStatus(argc, argv, options);
    return Startup::runHeadless(argc, argv, options);
}
