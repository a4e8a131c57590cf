#pragma once

#include "game/HostSettings.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <functional>

// The window layer (widgets, dialogs, the main window) is the module libtallo_window beside the
// executable, loaded only when a window is wanted: the program without a window never maps it. main()
// reads the options first, then hands over to the module through these entry points.
struct DesktopStart {
    int* argc = nullptr;
    char** argv = nullptr;
    // The data folder, the bundled world for --demo and the host settings; false with the reason. Run
    // once the application exists, so a failure can be shown in a message box.
    std::function<bool(HostSettings* hosts, QString* error)> prepare;
    // --demo: the account the sign-in dialog comes prefilled with (read after prepare).
    std::function<QString()> demoAccount;
    std::function<QString()> demoPassword;
};

// Runs the desktop program to its end; returns the exit code.
using RunDesktopFunction = int (*)(DesktopStart* start);
// The timed close's power-off (systemd-logind over the system bus), also for the program without a
// window, which loads the module only for it.
using PowerOffFunction = bool (*)();

#define TALLO_RUN_DESKTOP "tallo_run_desktop"
#define TALLO_POWER_OFF "tallo_power_off"

// A worker may be in the middle of a request; it must not hold the exit, and ending a running thread
// through destructors would abort. Everything the program writes is already on disk.
[[noreturn]] inline void EndProgramNow(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
