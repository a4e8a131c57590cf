#include "ManualClock.h"

#include "core/BeijingTime.h"
#include "platform/OsInfo.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(DateTimeToUnix(25569.0 + c.dayFraction), c.seconds);
    }
}

TEST(BeijingTime, DateTimeToUnixGuardsValuesItCannotHold)
{
    EXPECT_EQ(DateTimeToUnix(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(DateTimeToUnix(-1e300), std::numeric_limits<qint64>::min());
    EXPECT_EQ(DateTimeToUnix(std::nan("")), 0);
    EXPECT_EQ(DateTimeToBeijingUnix(-1e300), std::numeric_limits<qint64>::min());
    EXPECT_FALSE(QDateTimeFromDateTime(1e300).isValid());
    EXPECT_EQ(FormatDateTimeText(std::nan(""), 6, u'/', u':'), QString());
}

TEST(BeijingTime, UnixAndDateTimeRoundTrip)
{
    for (const qint64 s : {qint64(0), qint64(1), qint64(-1), qint64(1299186367), qint64(2147483647), qint64(-86401)}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(DateTimeToUnix(UnixToDateTime(s)), s);
        EXPECT_EQ(DateTimeToBeijingUnix(BeijingUnixToDateTime(s)), s);
    }
    EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(UnixToDateTime(86400 + 43200), 25570.5);
}

TEST(BeijingTime, BeijingEightOClockIsZero)
{
    const QDateTime eight = local(1970, 1, 1, 8, 0, 0);
    EXPECT_EQ(DateTimeToBeijingUnix(DateTimeFromQDateTime(eight)), 0);
    EXPECT_EQ(QDateTimeFromDateTime(BeijingUnixToDateTime(0)), eight);

    const QDateTime moment = local(2011, 3, 4, 5, 6, 7);
    EXPECT_EQ(DateTimeToBeijingUnix(DateTimeFromQDateTime(moment)), 1299186367);
    EXPECT_EQ(QDateTimeFromDateTime(BeijingUnixToDateTime(1299186367)), moment);
    // Before 1899-12-30 the value is negative; the date and time must still come back.
    const QDateTime old = local(1899, 12, 29, 18, 0, 0);
    EXPECT_DOUBLE_EQ(DateTimeFromQDateTime(old), -0.25);
    EXPECT_EQ(QDateTimeFromDateTime(-0.25), old);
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
    const TDateTime day = DateTimeFromQDateTime(local(2011, 3, 4, 0, 0, 0));
    const Case cases[] = {
        {"0.4 ms before midnight", day + 1 - 0.4 * Ms, local(2011, 3, 5, 0, 0, 0), "2011/03/05 00:00:00"},
        {"0.1 ms before midnight", day + 1 - 0.1 * Ms, local(2011, 3, 5, 0, 0, 0), "2011/03/05 00:00:00"},
        {"0.6 ms before midnight stays on its day", day + 1 - 0.6 * Ms,
         QDateTime(QDate(2011, 3, 4), QTime(23, 59, 59, 999)), "2011/03/04 23:59:59"},
        {"before 1899-12-30, just under midnight", -0.1 * Ms, local(1899, 12, 30, 0, 0, 0), "1899/12/30 00:00:00"},
        {"the last day of a year", DateTimeFromQDateTime(local(2011, 12, 31, 0, 0, 0)) + 1 - 0.2 * Ms,
         local(2012, 1, 1, 0, 0, 0), "2012/01/01 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QDateTimeFromDateTime(c.value), c.expected);
        EXPECT_EQ(FormatDateTimeText(c.value, 6, u'/', u':'), QString::fromLatin1(c.text));
    }
}

TEST(BeijingTime, BeijingNowReadsTheGivenClock)
{
    ManualClock clock(local(2026, 12, 14, 10, 0, 0));
    const qint64 expected = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0), Qt::UTC).toSecsSinceEpoch() - 28800;
    EXPECT_EQ(BeijingNow(clock), expected);
    clock.setLocalNow(local(1970, 1, 1, 8, 0, 1));
    EXPECT_EQ(BeijingNow(clock), 1);
}

// The game's day changes at Beijing midnight, the local midnight of the machine's Beijing clock.
TEST(BeijingTime, TheGameDayChangesAtBeijingMidnight)
{
    struct Case {
        QDateTime at;
        qint64 day; // days since 1970-01-01 on Beijing's calendar
    };
    const Case cases[] = {
        {local(1970, 1, 1, 0, 0, 0), 0},       {local(1970, 1, 1, 7, 59, 59), 0}, // Beijing Unix time below 0
        {local(1970, 1, 1, 23, 59, 59), 0},    {local(1970, 1, 2, 0, 0, 0), 1},
        {local(1969, 12, 31, 23, 59, 59), -1}, {local(2026, 12, 14, 23, 59, 59), 20801},
        {local(2026, 12, 15, 0, 0, 0), 20802},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.toString(Qt::ISODate).toStdString());
        ManualClock clock(c.at);
        EXPECT_EQ(BeijingDay(BeijingNow(clock)), c.day);
    }
    EXPECT_EQ(BeijingDay(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max() / 86400);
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
    const TDateTime moment = DateTimeFromQDateTime(local(2011, 3, 4, 5, 6, 7));
    const Case cases[] = {
        {"Windows 5.1", 5, u'/', u':', "2011-03-04 05:06:07"},
        {"Windows 6.1, Chinese", 6, u'/', u':', "2011/03/04 05:06:07"},
        {"later version, other separators", 10, u'.', u'.', "2011.03.04 05.06.07"},
        {"old version keeps dashes but uses the time separator", 5, u'.', u'.', "2011-03-04 05.06.07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatDateTimeText(moment, c.os, c.dateSep, c.timeSep), QString::fromLatin1(c.expected));
    }
    // A value from Unix seconds (not exact in binary) reads as that very second.
    EXPECT_EQ(FormatDateTimeText(UnixToDateTime(1299215167), 6, u'/', u':'), QStringLiteral("2011/03/04 05:06:07"));
}

TEST(BeijingTime, BeijingTimeText)
{
    EXPECT_EQ(BeijingTimeText(0), QString());
    EXPECT_EQ(BeijingTimeText(-5), QString());
    const QChar d = Platform::DateSeparator();
    const QChar t = Platform::TimeSeparator();
    EXPECT_EQ(BeijingTimeText(1299186367), QStringLiteral("2011/03/04 05:06:07").replace(u'/', d).replace(u':', t));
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
        EXPECT_EQ(Platform::FormatSeparator(QString::fromLatin1(c.format), u'#'), c.expected);
    }
}

} // namespace
