#pragma once

#include <QDateTime>
#include <QString>

class Clock;

// How the program keeps time. Every time it keeps, compares or sends ("Beijing Unix time" in the
// records) is true Unix seconds, the count the game's servers keep too, read from the machine's UTC
// clock whatever its zone. The game's day turns at Beijing midnight (UTC+8) on every machine. Every
// time shown (log stamps, lists, plan, ledger) is the machine's local date-time of such a count: on a
// machine in China, Beijing time.

// A date-time value: days since 1899-12-30 00:00 of a wall clock, the fraction being the time of day.
using TDateTime = double;

// The wall reading taken as if it were UTC (no zone involved).
qint64 dateTimeToUnix(TDateTime value); // rounds to the nearest second, halves to even
TDateTime unixToDateTime(qint64 seconds);
// A local date-time of this machine and the Unix seconds of that moment, both ways.
qint64 dateTimeToBeijingUnix(TDateTime local);
TDateTime beijingUnixToDateTime(qint64 seconds);
TDateTime dateTimeFromQDateTime(const QDateTime& dateTime); // its wall reading, in the zone it carries
QDateTime qDateTimeFromDateTime(TDateTime value);           // a local QDateTime of that wall reading
// Now in whole Unix seconds, rounded down: never a moment ahead of the clock.
qint64 beijingNow(const Clock& clock);
qint64 beijingNow(); // on the system clock
// The game's day of a Unix time: whole days since 1970-01-01 on Beijing's calendar, so two times
// share a day exactly when no Beijing midnight lies between them.
qint64 beijingDay(qint64 beijingSeconds);

// "yyyy/mm/dd hh:nn:ss" from OS major version 6 on (with the system's date and time separators),
// "yyyy-mm-dd hh:nn:ss" below; the first form uses the running system's values.
QString formatDateTimeText(TDateTime value);
QString formatDateTimeText(TDateTime value, int osMajorVersion, QChar dateSeparator, QChar timeSeparator);
// The text of a Unix time in the machine's local time, as the lists show it; empty for 0 or less.
QString beijingTimeText(qint64 seconds);
