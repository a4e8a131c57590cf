#pragma once

#include <QDateTime>
#include <QString>

class Clock;

// The conversions between the local date-time and Unix seconds (Beijing time = local time minus
// 8 hours), and the date-time text shown everywhere.

// A date-time value: days since 1899-12-30 00:00 local, the fraction being the time of day.
using TDateTime = double;

qint64 DateTimeToUnix(TDateTime value); // rounds to the nearest second, halves to even
TDateTime UnixToDateTime(qint64 seconds);
qint64 DateTimeToBeijingUnix(TDateTime value);
TDateTime BeijingUnixToDateTime(qint64 seconds);
TDateTime DateTimeFromQDateTime(const QDateTime& local);
QDateTime QDateTimeFromDateTime(TDateTime value);
qint64 BeijingNow(const Clock& clock);
qint64 BeijingNow(); // on the system clock
// The game's day of a Beijing Unix time: whole days since 1970-01-01 on Beijing's calendar, so two
// times share a day exactly when no Beijing midnight lies between them.
qint64 BeijingDay(qint64 beijingSeconds);

// "yyyy/mm/dd hh:nn:ss" from OS major version 6 on (with the system's date and time separators),
// "yyyy-mm-dd hh:nn:ss" below; the first form uses the running system's values.
QString FormatDateTimeText(TDateTime value);
QString FormatDateTimeText(TDateTime value, int osMajorVersion, QChar dateSeparator, QChar timeSeparator);
// The text of a Beijing Unix time as the lists show it; empty for 0 or less.
QString BeijingTimeText(qint64 seconds);
