#pragma once

#include <QChar>

// What the operating system says about itself and its locale.
namespace Platform {
// The major version the date-time text depends on; Linux counts as a current system (6 or above).
int OsMajorVersion();
// The system's date and time separators, from the locale's short formats.
QChar DateSeparator();
QChar TimeSeparator();
} // namespace Platform
