#pragma once

#include <QChar>
#include <QString>

// What the operating system says about itself and its locale.
namespace Platform {
// The major version the date-time text depends on; Linux counts as a current system (6 or above).
int osMajorVersion();
// The system's date and time separators, from the locale's short formats.
QChar dateSeparator();
QChar timeSeparator();
// The system's long and short time formats without the time-zone field (a time of day has no zone).
QString longTimeFormat();
QString shortTimeFormat();
// The first punctuation mark of a locale date or time format (quoted text and blanks skipped), or fallback.
QChar formatSeparator(const QString& format, QChar fallback);
} // namespace Platform
