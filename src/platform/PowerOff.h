#pragma once

class QDBusConnection;

// Powers the computer off through systemd-logind. Never asks the user: a refusal (no system bus,
// no logind, not allowed by the system's policy) simply returns false.
namespace Platform {
bool powerOff();
// The same request on a given bus; the program itself always uses the system bus.
bool powerOff(const QDBusConnection& bus);
} // namespace Platform
