#include "ManualClock.h"
#include "TestSupport.h"

#include "core/BeijingTime.h"
#include "platform/OsInfo.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace {

QDateTime local(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

TEST(BeijingTime, DateTimeToUnixRoundsHalvesToEven)
{
    // 1/256 of a day is exactly 337.5 s, so these values hit a half second with no float error.
    struct Case {
        double dayFraction;
        qint64 seconds;
    };
    const Case cases[] = {
        {1.0 / 256, 338},    // 337.5
        {3.0 / 256, 1012},   // 1012.5
        {5.0 / 256, 1688},   // 1687.5
        {-1.0 / 256, -338},  // -337.5
        {-3.0 / 256, -1012}, // -1012.5
        {0.25, 21600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dayFraction);
        EXPECT_EQ(dateTimeToUnix(25569.0 + c.dayFraction), c.seconds);
    }
}

TEST(BeijingTime, DateTimeToUnixGuardsValuesItCannotHold)
{
    EXPECT_EQ(dateTimeToUnix(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(dateTimeToUnix(-1e300), std::numeric_limits<qint64>::min());
    EXPECT_EQ(dateTimeToUnix(std::nan("")), 0);
    EXPECT_EQ(dateTimeToBeijingUnix(-1e300), std::numeric_limits<qint64>::min());
    EXPECT_FALSE(qDateTimeFromDateTime(1e300).isValid());
    EXPECT_EQ(formatDateTimeText(std::nan(""), 6, u'/', u':'), QString());
}

TEST(BeijingTime, UnixAndDateTimeRoundTrip)
{
    for (const qint64 s : {qint64(0), qint64(1), qint64(-1), qint64(1299186367), qint64(2147483647), qint64(-86401)}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(dateTimeToUnix(unixToDateTime(s)), s);
        EXPECT_EQ(dateTimeToBeijingUnix(beijingUnixToDateTime(s)), s);
    }
    EXPECT_DOUBLE_EQ(unixToDateTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(unixToDateTime(86400 + 43200), 25570.5);
}

// A Unix time is shown as the machine's own clock reads it, and a local reading means the same moment
// back, whatever the zone: on a machine in China, Beijing time as ever.
TEST(BeijingTime, ALocalDateTimeIsTheMachinesReadingOfTheUnixTime)
{
    struct Case {
        const char* zone;
        qint64 unix;
        QDateTime wall; // the zone's clock at that moment
    };
    const Case cases[] = {
        {"Asia/Shanghai", 0, local(1970, 1, 1, 8, 0, 0)},
        {"Asia/Shanghai", 1299186367, local(2011, 3, 4, 5, 6, 7)},
        {"UTC", 0, local(1970, 1, 1, 0, 0, 0)},
        {"UTC", 1299186367, local(2011, 3, 3, 21, 6, 7)},
        {"America/New_York", 1299186367, local(2011, 3, 3, 16, 6, 7)}, // standard time
        {"America/New_York", 1309727167, local(2011, 7, 3, 17, 6, 7)}, // daylight saving time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.unix));
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(qDateTimeFromDateTime(beijingUnixToDateTime(c.unix)), c.wall);
        EXPECT_EQ(dateTimeToBeijingUnix(dateTimeFromQDateTime(c.wall)), c.unix);
    }
    // Before 1899-12-30 the value is negative; the date and time must still come back.
    const QDateTime old = local(1899, 12, 29, 18, 0, 0);
    EXPECT_DOUBLE_EQ(dateTimeFromQDateTime(old), -0.25);
    EXPECT_EQ(qDateTimeFromDateTime(-0.25), old);
}

// The time of day is rounded to the millisecond; a value that rounds up to midnight is the next
// day's midnight, never 24:00:00 of the day before or a day too early.
TEST(BeijingTime, AValueWithinHalfAMillisecondOfMidnightRollsToTheNextDay)
{
    constexpr double Ms = 1.0 / 86400000.0;
    struct Case {
        const char* name;
        TDateTime value;
        QDateTime expected;
        const char* text;
    };
    const TDateTime day = dateTimeFromQDateTime(local(2011, 3, 4, 0, 0, 0));
    const Case cases[] = {
        {"0.4 ms before midnight", day + 1 - 0.4 * Ms, local(2011, 3, 5, 0, 0, 0), "2011/03/05 00:00:00"},
        {"0.1 ms before midnight", day + 1 - 0.1 * Ms, local(2011, 3, 5, 0, 0, 0), "2011/03/05 00:00:00"},
        {"0.6 ms before midnight stays on its day", day + 1 - 0.6 * Ms,
         QDateTime(QDate(2011, 3, 4), QTime(23, 59, 59, 999)), "2011/03/04 23:59:59"},
        {"before 1899-12-30, just under midnight", -0.1 * Ms, local(1899, 12, 30, 0, 0, 0), "1899/12/30 00:00:00"},
        {"the last day of a year", dateTimeFromQDateTime(local(2011, 12, 31, 0, 0, 0)) + 1 - 0.2 * Ms,
         local(2012, 1, 1, 0, 0, 0), "2012/01/01 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qDateTimeFromDateTime(c.value), c.expected);
        EXPECT_EQ(formatDateTimeText(c.value, 6, u'/', u':'), QString::fromLatin1(c.text));
    }
}

// Now is the clock's moment in Unix seconds in every zone, rounded down: never a second ahead of the
// clock (a moment read half a second before midnight is still the old day).
TEST(BeijingTime, BeijingNowIsTheClocksUnixSecondRoundedDown)
{
    constexpr qint64 moment = 1797213600; // 2026-12-14 10:00 in Beijing
    for (const char* name : TestZones) {
        SCOPED_TRACE(name);
        ScopedTimeZone zone(name);
        ManualClock clock(QDateTime::fromSecsSinceEpoch(moment));
        EXPECT_EQ(beijingNow(clock), moment);
        clock.advance(999);
        EXPECT_EQ(beijingNow(clock), moment);
        clock.advance(1);
        EXPECT_EQ(beijingNow(clock), moment + 1);
        clock.setLocalNow(QDateTime::fromMSecsSinceEpoch(-500));
        EXPECT_EQ(beijingNow(clock), -1);
        // The machine's own clock: its UTC seconds, not its wall reading.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const qint64 now = beijingNow();
        EXPECT_GE(now, before);
        EXPECT_LE(now, QDateTime::currentSecsSinceEpoch());
    }
}

// The game's day changes at Beijing midnight on every machine, whatever its own midnight.
TEST(BeijingTime, TheGameDayChangesAtBeijingMidnight)
{
    const QTimeZone beijing("Asia/Shanghai");
    ASSERT_TRUE(beijing.isValid());
    struct Case {
        QDateTime beijingTime;
        qint64 day; // days since 1970-01-01 on Beijing's calendar
    };
    const auto at = [&beijing](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), beijing);
    };
    const Case cases[] = {
        {at(1970, 1, 1, 0, 0, 0), 0},          {at(1970, 1, 1, 7, 59, 59), 0}, // Unix time below 0
        {at(1970, 1, 1, 23, 59, 59), 0},       {at(1970, 1, 2, 0, 0, 0), 1},       {at(1969, 12, 31, 23, 59, 59), -1},
        {at(2026, 12, 14, 23, 59, 59), 20801}, {at(2026, 12, 15, 0, 0, 0), 20802},
    };
    for (const char* name : TestZones) {
        ScopedTimeZone zone(name);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.beijingTime.toString(Qt::ISODate).toStdString());
            ManualClock clock(c.beijingTime.toLocalTime());
            EXPECT_EQ(beijingDay(beijingNow(clock)), c.day);
        }
    }
    EXPECT_EQ(beijingDay(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max() / 86400);
}

TEST(BeijingTime, FormatDateTimeTextFollowsVersionAndSeparators)
{
    struct Case {
        const char* name;
        int os;
        QChar dateSep;
        QChar timeSep;
        const char* expected;
    };
    const TDateTime moment = dateTimeFromQDateTime(local(2011, 3, 4, 5, 6, 7));
    const Case cases[] = {
        {"Windows 5.1", 5, u'/', u':', "2011-03-04 05:06:07"},
        {"Windows 6.1, Chinese", 6, u'/', u':', "2011/03/04 05:06:07"},
        {"later version, other separators", 10, u'.', u'.', "2011.03.04 05.06.07"},
        {"old version keeps dashes but uses the time separator", 5, u'.', u'.', "2011-03-04 05.06.07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatDateTimeText(moment, c.os, c.dateSep, c.timeSep), QString::fromLatin1(c.expected));
    }
    // A value from Unix seconds (not exact in binary) reads as that very second.
    EXPECT_EQ(formatDateTimeText(unixToDateTime(1299215167), 6, u'/', u':'), QStringLiteral("2011/03/04 05:06:07"));
}

TEST(BeijingTime, BeijingTimeTextIsTheLocalTime)
{
    EXPECT_EQ(beijingTimeText(0), QString());
    EXPECT_EQ(beijingTimeText(-5), QString());
    const QChar d = Platform::dateSeparator();
    const QChar t = Platform::timeSeparator();
    const std::pair<const char*, QString> cases[] = {
        {"Asia/Shanghai", QStringLiteral("2011/03/04 05:06:07")},
        {"UTC", QStringLiteral("2011/03/03 21:06:07")},
        {"America/New_York", QStringLiteral("2011/03/03 16:06:07")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        ScopedTimeZone zone(name);
        EXPECT_EQ(beijingTimeText(1299186367), QString(text).replace(u'/', d).replace(u':', t));
    }
}

TEST(BeijingTimeSeparators, FormatSeparatorFindsThePunctuationOfALocaleFormat)
{
    struct Case {
        const char* format;
        QChar expected;
    };
    const Case cases[] = {
        {"yyyy/M/d", u'/'}, {"dd.MM.yy", u'.'},  {"yyyy-MM-dd", u'-'}, {"d MMM yyyy", u'#'},
        {"HH:mm:ss", u':'}, {"'h' HH.mm", u'.'}, {"H 'h' mm", u'#'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Platform::formatSeparator(QString::fromLatin1(c.format), u'#'), c.expected);
    }
}

} // namespace
