#pragma once

namespace Platform {
// Chromium (inside the browser panes) refuses to run as root with its sandbox on and takes the
// whole process down with it. False then, unless the sandbox was switched off on purpose; the
// panes stay empty, as after a failed load.
bool browserCanStart();
} // namespace Platform
