#include "core/BeijingTime.h"

#include "core/Clock.h"
#include "platform/OsInfo.h"

#include <QTimeZone>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

constexpr double UnixEpochDays = 25569.0;
constexpr double SecondsPerDay = 86400.0;
constexpr qint64 MsPerDay = 86400000;
constexpr qint64 BeijingOffsetSeconds = 28800;
// Beyond about 290 million years a QDateTime holds nothing; the zone is not asked there.
constexpr qint64 MaxZoneSeconds = qint64(9000000) * 1000000;
// Far beyond any date a QDate or the game can hold; keeps the day count well inside qint64.
constexpr double MaxAbsDays = 1.0e9;

struct DayAndTime {
    QDate date;
    qint64 msOfDay = 0;
};

// Splits a date-time value into the calendar day and the time of day, rounded to the millisecond
// so that a value like 7.9999999 s past the minute reads as 8 s.
bool splitDateTime(TDateTime value, DayAndTime& out)
{
    if (!std::isfinite(value) || std::fabs(value) > MaxAbsDays)
        return false;
    const double whole = std::floor(value);
    auto days = static_cast<qint64>(whole);
    auto ms = static_cast<qint64>(std::llround((value - whole) * static_cast<double>(MsPerDay)));
    if (ms >= MsPerDay) {
        ++days;
        ms -= MsPerDay;
    }
    out.date = QDate(1899, 12, 30).addDays(days);
    out.msOfDay = ms;
    return out.date.isValid();
}

} // namespace

qint64 dateTimeToUnix(TDateTime value)
{
    if (std::isnan(value))
        return 0;
    const double seconds = (value - UnixEpochDays) * SecondsPerDay;
    // 2^63 is exact as a double; anything at or beyond it cannot be converted without UB.
    constexpr double limit = 9223372036854775808.0;
    if (seconds >= limit)
        return std::numeric_limits<qint64>::max();
    if (seconds < -limit)
        return std::numeric_limits<qint64>::min();
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(seconds);
    std::fesetround(previous);
    if (rounded >= limit)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(rounded);
}

TDateTime unixToDateTime(qint64 seconds)
{
    return static_cast<double>(seconds) / SecondsPerDay + UnixEpochDays;
}

qint64 dateTimeToBeijingUnix(TDateTime local)
{
    const qint64 wall = dateTimeToUnix(local);
    // The zone's offset at that wall reading (in a gap that daylight saving skips, the offset of the
    // moment that reads as it in UTC, an hour either way).
    qint64 offset = 0;
    if (wall > -MaxZoneSeconds && wall < MaxZoneSeconds) {
        const QDateTime asUtc = QDateTime::fromSecsSinceEpoch(wall, QTimeZone::utc());
        const QDateTime there(asUtc.date(), asUtc.time());
        offset = there.isValid() ? there.offsetFromUtc() : asUtc.toLocalTime().offsetFromUtc();
    }
    if (offset > 0 && wall < std::numeric_limits<qint64>::min() + offset)
        return std::numeric_limits<qint64>::min();
    if (offset < 0 && wall > std::numeric_limits<qint64>::max() + offset)
        return std::numeric_limits<qint64>::max();
    return wall - offset;
}

TDateTime beijingUnixToDateTime(qint64 seconds)
{
    qint64 offset = 0;
    if (seconds > -MaxZoneSeconds && seconds < MaxZoneSeconds)
        offset = QDateTime::fromSecsSinceEpoch(seconds).offsetFromUtc();
    return unixToDateTime(seconds + offset);
}

TDateTime dateTimeFromQDateTime(const QDateTime& local)
{
    if (!local.isValid())
        return 0.0;
    // The wall-clock reading counts, in whatever zone the QDateTime carries.
    const qint64 days = QDate(1899, 12, 30).daysTo(local.date());
    const qint64 ms = local.time().msecsSinceStartOfDay();
    return static_cast<double>(days) + static_cast<double>(ms) / static_cast<double>(MsPerDay);
}

QDateTime qDateTimeFromDateTime(TDateTime value)
{
    DayAndTime parts;
    if (!splitDateTime(value, parts))
        return {};
    return QDateTime(parts.date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(parts.msOfDay)));
}

qint64 beijingNow(const Clock& clock)
{
    const qint64 ms = clock.unixMs();
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

qint64 beijingNow()
{
    return beijingNow(Clock::system());
}

qint64 beijingDay(qint64 beijingSeconds)
{
    constexpr qint64 SecondsPerWholeDay = 86400;
    // Beijing's calendar runs 8 hours ahead of the Unix epoch's; rounded down, also before 1970.
    const qint64 local = beijingSeconds > std::numeric_limits<qint64>::max() - BeijingOffsetSeconds
                             ? std::numeric_limits<qint64>::max()
                             : beijingSeconds + BeijingOffsetSeconds;
    qint64 day = local / SecondsPerWholeDay;
    if (local % SecondsPerWholeDay < 0)
        --day;
    return day;
}

QString formatDateTimeText(TDateTime value)
{
    return formatDateTimeText(value, Platform::osMajorVersion(), Platform::dateSeparator(), Platform::timeSeparator());
}

QString formatDateTimeText(TDateTime value, int osMajorVersion, QChar dateSeparator, QChar timeSeparator)
{
    DayAndTime parts;
    if (!splitDateTime(value, parts))
        return {};
    const QChar dateSep = osMajorVersion >= 6 ? dateSeparator : QChar(u'-');
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(parts.msOfDay));
    const int year = parts.date.year();
    if (year >= 0 && year <= 9999) {
        // Every log line begins with one: its digits are written in place ("yyyy?MM?dd hh?mm?ss").
        QString text(19, Qt::Uninitialized);
        QChar* out = text.data();
        const auto digits = [&out](int n, int count) {
            for (int i = count - 1; i >= 0; --i, n /= 10)
                out[i] = QChar(u'0' + n % 10);
            out += count;
        };
        digits(year, 4);
        *out++ = dateSep;
        digits(parts.date.month(), 2);
        *out++ = dateSep;
        digits(parts.date.day(), 2);
        *out++ = u' ';
        digits(time.hour(), 2);
        *out++ = timeSeparator;
        digits(time.minute(), 2);
        *out++ = timeSeparator;
        digits(time.second(), 2);
        return text;
    }
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')); };
    return QStringLiteral("%1").arg(year, 4, 10, QChar(u'0')) + dateSep + two(parts.date.month()) + dateSep +
           two(parts.date.day()) + u' ' + two(time.hour()) + timeSeparator + two(time.minute()) + timeSeparator +
           two(time.second());
}

QString beijingTimeText(qint64 seconds)
{
    if (seconds <= 0)
        return {};
    return formatDateTimeText(beijingUnixToDateTime(seconds));
}
