#pragma once

#include "app/Startup.h"

// The desktop program from its application object to the end of its event loop; returns the exit code.
int runDesktop(int argc, char** argv, const Startup::Options& options);
