#include "ManualClock.h"
#include "TestSupport.h"

#include "core/PauseGate.h"
#include "core/UnitQQ.h"
#include "platform/OsInfo.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>
#include <thread>

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Carries no explicit zone, so Qt takes the fields as local time. The conversions under test are
// expected to give fixed numbers from these wall-clock fields.
QDateTime local(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

TEST(UnitQQDigest, Md5HexGivesTheRfc1321VectorsInUpperCase)
{
    struct Case {
        const char* input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Md5Hex(QByteArray(c.input)), QString::fromLatin1(c.digest));
    }
}

// The inner digests go on as 16 raw bytes, not as 32 hex characters; feeding the hex text forward
// would give another result.
TEST(UnitQQDigest, TripleMd5HexDigestsTheRawInnerDigests)
{
    // MD5(MD5(MD5("abc"))) with each inner digest as 16 raw bytes, computed independently.
    EXPECT_EQ(TripleMd5Hex(QStringLiteral("abc")), QStringLiteral("8F354F270114BC87029306DB6B405E63"));
    // A Chinese password is digested over its GBK bytes.
    EXPECT_EQ(TripleMd5Hex(QStringLiteral("摩天大楼abc")), QStringLiteral("6F1FDA6000029B983870A87F567EA1E6"));
    // For empty text just the shape is checked: 32 characters, none of them a lower-case letter.
    const QString empty = TripleMd5Hex(QString());
    EXPECT_EQ(empty.size(), 32);
    EXPECT_EQ(empty, empty.toUpper());
}

// A field of 32 GBK bytes skips the triple digest: it is raised to upper case, the raised picture
// code is appended, and the MD5 of that is the result.
TEST(UnitQQDigest, SignInDigestTakesA32ByteFieldAsAStoredDigest)
{
    const QString lower = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString expected = QStringLiteral("8ADC097CB70B60715003F622EC55B25B"); // MD5 of upper digits + "ABCD"
    // Both calls must meet in one value, so the letter case of the stored digest and of the code
    // makes no difference.
    EXPECT_EQ(SignInDigest(lower, QStringLiteral("abcd")), expected);
    EXPECT_EQ(SignInDigest(lower.toUpper(), QStringLiteral("ABCD")), expected);

    // Sixteen Chinese characters are 32 GBK bytes: taken as a digest although only 16 characters long.
    EXPECT_EQ(SignInDigest(QStringLiteral("一二三四五六七八九十甲乙丙丁戊己"), QStringLiteral("xy")),
              QStringLiteral("95FB1EB5CD5B44421BAFE0BCBE54E6B2"));
}

TEST(UnitQQDigest, SignInDigestOfATypedPasswordUsesTheTripleDigestAndRaisedPictureCode)
{
    // MD5("6F1FDA6000029B983870A87F567EA1E6" + "!QWE"), computed independently over GBK bytes.
    EXPECT_EQ(SignInDigest(QStringLiteral("摩天大楼abc"), QStringLiteral("!qwe")),
              QStringLiteral("E42F3FC3E86B466EF0ABB4B349B1F22E"));
    // 31 characters is a password, not a digest.
    const QString short31(31, u'a');
    // With an empty picture code nothing is appended, so the result is the MD5 of the 32 hex
    // characters that TripleMd5Hex returns.
    EXPECT_EQ(SignInDigest(short31, QString()), Md5Hex(TripleMd5Hex(short31).toLatin1()));
}

// The result has one byte for each full pair of digits, and bytes that were not decoded stay 0.
// Decoding ends at the first bad pair: in "0aZZ11" the valid 11 after ZZ is not read, which leaves
// 0a 00 00. The last row has 65 pairs and must be cut to 64 bytes.
TEST(UnitQQDigest, HexToBytes)
{
    struct Case {
        const char* name;
        QByteArray hex;
        QByteArray bytes;
    };
    // Expected values with a zero byte need their explicit length, since a plain C string would
    // end at the first \x00.
    const Case cases[] = {
        {"both cases", "00fFAb", QByteArray("\x00\xff\xab", 3)},
        {"stops at a bad pair, rest stays 0", "0aZZ11", QByteArray("\x0a\x00\x00", 3)},
        {"a bad low digit stops too", "120g34", QByteArray("\x12\x00\x00", 3)},
        {"odd length drops the last digit", "abc", QByteArray("\xab", 1)},
        {"empty", "", QByteArray()},
        {"at most 64 bytes", QByteArray(130, '1'), QByteArray(64, '\x11')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HexToBytes(c.hex).toHex(), c.bytes.toHex());
    }
}

TEST(UnitQQDigest, FileMd5Hex)
{
    QTemporaryDir dir;
    const QString emptyDigest = QStringLiteral("D41D8CD98F00B204E9800998ECF8427E");
    // A file that cannot be read gives the MD5 of no data, the same as a file that exists and is
    // empty, so the digest alone does not tell the two apart.
    EXPECT_EQ(FileMd5Hex(dir.filePath(QStringLiteral("missing"))), emptyDigest);
    ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("empty")), {}));
    EXPECT_EQ(FileMd5Hex(dir.filePath(QStringLiteral("empty"))), emptyDigest);
    ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("abc")), "abc"));
    EXPECT_EQ(FileMd5Hex(dir.filePath(QStringLiteral("abc"))), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(FileMd5Hex(dir.path()), emptyDigest); // a folder cannot be read as a file
}

TEST(UnitQQGbk, ConvertsBothWays)
{
    // Each Chinese character takes two bytes here, d6d0 and cec4, while the ASCII letter stays the
    // single byte 61.
    EXPECT_EQ(ToGbk(QStringLiteral("中文a")).toHex(), QByteArray("d6d0cec461"));
    EXPECT_EQ(FromGbk(QByteArray::fromHex("d6d0cec461")), QStringLiteral("中文a"));
}

// The limit counts GBK bytes, not characters. With a limit of 3, 中 uses two bytes and 文 would need
// bytes three and four, so the cut falls back to 中. Zero and negative limits give empty text.
TEST(UnitQQGbk, CutToGbkBytesNeverCutsACharacter)
{
    struct Case {
        int maxBytes;
        const char16_t* expected;
    };
    const QString text = QStringLiteral("中文ab");
    const Case cases[] = {{-1, u""},  {0, u""},     {1, u""},      {2, u"中"},
                          {3, u"中"}, {4, u"中文"}, {5, u"中文a"}, {99, u"中文ab"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxBytes);
        EXPECT_EQ(CutToGbkBytes(text, c.maxBytes), QString::fromUtf16(c.expected));
    }

    // A character outside the BMP is a surrogate pair: never split into a lone half.
    const QString astral = QStringLiteral("a\U0001F600b中");
    // The upper bound comes from ToGbk itself, so the loop covers each limit up to one past the
    // full length without fixing how many bytes the astral character takes.
    for (int max = 0; max <= ToGbk(astral).size() + 1; ++max) {
        SCOPED_TRACE(max);
        const QString cut = CutToGbkBytes(astral, max);
        // Whatever the limit, the result has to be a prefix of the text, fit into the limit and
        // not end in the first half of a surrogate pair.
        EXPECT_TRUE(astral.startsWith(cut));
        EXPECT_LE(ToGbk(cut).size(), max);
        EXPECT_FALSE(!cut.isEmpty() && cut.back().isHighSurrogate());
    }
}

// Every control character becomes one stand-in, each in its place; everything else, CJK, a surrogate pair,
// a no-break space and the stand-in itself included, stays as it was.
TEST(UnitQQTime, DateTimeToUnixRoundsHalvesToEven)
{
    // 1/256 of a day is exactly 337.5 s, so these values hit a half second with no float error.
    struct Case {
        double dayFraction;
        qint64 seconds;
    };
    // The rows tell the rounding modes apart: 337.5 goes up to 338 but 1012.5 goes down to 1012,
    // because the even neighbour wins. Rounding halves away from zero would give 1013 for the
    // second row.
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
        // 25569 is the day number of 1970-01-01, so the fraction alone decides the expected
        // seconds.
        EXPECT_EQ(DateTimeToUnix(25569.0 + c.dayFraction), c.seconds);
    }
}

TEST(UnitQQTime, DateTimeToUnixGuardsValuesItCannotHold)
{
    // Values beyond qint64 stop at its limits, because converting such a double straight to an
    // integer is undefined behaviour in C++. NaN has no nearest limit and becomes 0.
    EXPECT_EQ(DateTimeToUnix(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(DateTimeToUnix(-1e300), std::numeric_limits<qint64>::min());
    EXPECT_EQ(DateTimeToUnix(std::nan("")), 0);
    // Beijing seconds lie 28800 below the plain ones, so the shift must not be applied to a value
    // already at the minimum, where it would overflow.
    EXPECT_EQ(DateTimeToBeijingUnix(-1e300), std::numeric_limits<qint64>::min());
    EXPECT_FALSE(QDateTimeFromDateTime(1e300).isValid());
    EXPECT_EQ(FormatDateTimeText(std::nan(""), 6, u'/', u':'), QString());
}

TEST(UnitQQTime, UnixAndDateTimeRoundTrip)
{
    // Most seconds are not exact fractions of a day in binary, so the way back depends on rounding
    // to the nearest second. The list takes in both sides of zero and the largest 32-bit value.
    for (const qint64 s : {qint64(0), qint64(1), qint64(-1), qint64(1299186367), qint64(2147483647), qint64(-86401)}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(DateTimeToUnix(UnixToDateTime(s)), s);
        EXPECT_EQ(DateTimeToBeijingUnix(BeijingUnixToDateTime(s)), s);
    }
    EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(UnixToDateTime(86400 + 43200), 25570.5);
}

TEST(UnitQQTime, BeijingEightOClockIsZero)
{
    const QDateTime eight = local(1970, 1, 1, 8, 0, 0);
    EXPECT_EQ(DateTimeToBeijingUnix(DateTimeFromQDateTime(eight)), 0);
    EXPECT_EQ(QDateTimeFromDateTime(BeijingUnixToDateTime(0)), eight);

    const QDateTime moment = local(2011, 3, 4, 5, 6, 7);
    // The same wall-clock moment read as UTC is 1299215167; eight hours, 28800 seconds, less gives
    // 1299186367.
    EXPECT_EQ(DateTimeToBeijingUnix(DateTimeFromQDateTime(moment)), 1299186367);
    EXPECT_EQ(QDateTimeFromDateTime(BeijingUnixToDateTime(1299186367)), moment);
    // Before 1899-12-30 the value is negative; the date and time must still come back.
    const QDateTime old = local(1899, 12, 29, 18, 0, 0);
    // Day 0 is midnight of 1899-12-30 and values run on evenly below it, so six hours earlier is
    // -0.25. The OLE convention, where the fraction counts forward within a negative day, would
    // write -1.75 instead.
    EXPECT_DOUBLE_EQ(DateTimeFromQDateTime(old), -0.25);
    EXPECT_EQ(QDateTimeFromDateTime(-0.25), old);
}

// The time of day is rounded to the millisecond; a value that rounds up to midnight is the next
// day's midnight, never 24:00:00 of the day before or a day too early.
TEST(UnitQQTime, AValueWithinHalfAMillisecondOfMidnightRollsToTheNextDay)
{
    // One millisecond as a fraction of a day. Near day 40606 a double still resolves less than a
    // microsecond, so offsets of 0.1 ms survive the addition.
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
        // The date and the text must agree on the day. At 0.6 ms before midnight the time rounds
        // to 23:59:59.999, and the text drops the milliseconds instead of rounding up again.
        EXPECT_EQ(QDateTimeFromDateTime(c.value), c.expected);
        EXPECT_EQ(FormatDateTimeText(c.value, 6, u'/', u':'), QString::fromLatin1(c.text));
    }
}

TEST(UnitQQTime, BeijingNowReadsTheGivenClock)
{
    ManualClock clock(local(2026, 12, 14, 10, 0, 0));
    // The clock's local reading counts as Beijing time whatever the zone of the machine: its
    // fields are taken as UTC and moved back by eight hours.
    const qint64 expected = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0), Qt::UTC).toSecsSinceEpoch() - 28800;
    EXPECT_EQ(BeijingNow(clock), expected);
    clock.setLocalNow(local(1970, 1, 1, 8, 0, 1));
    EXPECT_EQ(BeijingNow(clock), 1);
}

TEST(UnitQQTime, FormatDateTimeTextFollowsVersionAndSeparators)
{
    struct Case {
        const char* name;
        int os;
        QChar dateSep;
        QChar timeSep;
        const char* expected;
    };
    const TDateTime moment = DateTimeFromQDateTime(local(2011, 3, 4, 5, 6, 7));
    // Version 5 fixes the date to dashes and ignores dateSep, yet still uses timeSep, as the last
    // row shows. The rows for 6 and 10 take both separators as given.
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

TEST(UnitQQTime, BeijingTimeText)
{
    // Zero and negative seconds stand for no time and give empty text, not a date around 1970.
    EXPECT_EQ(BeijingTimeText(0), QString());
    EXPECT_EQ(BeijingTimeText(-5), QString());
    // The separators depend on the machine the test runs on, so the expected text is built from
    // the same Platform calls.
    const QChar d = Platform::DateSeparator();
    const QChar t = Platform::TimeSeparator();
    EXPECT_EQ(BeijingTimeText(1299186367), QStringLiteral("2011/03/04 05:06:07").replace(u'/', d).replace(u':', t));
}

TEST(UnitQQPlatform, FormatSeparatorFindsThePunctuationOfALocaleFormat)
{
    struct Case {
        const char* format;
        QChar expected;
    };
    // Letters, spaces and quoted text are not separators: in "'h' HH.mm" the answer is the dot. A
    // format without punctuation returns the fallback, here #, which appears in none of the
    // formats.
    const Case cases[] = {
        {"yyyy/M/d", u'/'}, {"dd.MM.yy", u'.'},  {"yyyy-MM-dd", u'-'}, {"d MMM yyyy", u'#'},
        {"HH:mm:ss", u':'}, {"'h' HH.mm", u'.'}, {"H 'h' mm", u'#'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Platform::FormatSeparator(QString::fromLatin1(c.format), u'#'), c.expected);
    }
}

TEST(UnitQQDelay, WithoutAGateItProcessesPendingEvents)
{
    bool ran = false;
    // A queued call runs only once events are processed, so ran stays false unless Delay(0) does
    // that. The lambda refers to a local and must therefore run before the test returns.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    Delay(0);
    EXPECT_TRUE(ran);
}

TEST(UnitQQDelay, WithoutAGateItSleepsOnTheGivenClock)
{
    // The bootstrap's waits on the UI thread follow the program's clock like every other wait.
    ManualClock clock;
    std::atomic<bool> finished = false;
    std::thread caller([&] {
        Delay(60000, clock);
        finished = true;
    });
    // The clock may move only after the caller sleeps. Moved earlier, the caller could count its
    // 60000 ms from the new time and would not wake.
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_FALSE(finished);
    clock.advance(60000);
    WithinLimit("the delay to end once its clock passed it", [&] { caller.join(); });
    EXPECT_TRUE(finished);
}

TEST(UnitQQDelay, OnAWorkerItWaitsOnTheGateAndEndsAtTermination)
{
    ManualClock clock;
    PauseGate gate(clock, false);
    std::atomic<bool> finished = false;
    // A plain bool is enough, as it is read only after join(); finished is read while the worker
    // still runs and has to be atomic.
    bool terminated = false;
    clock.setOnChange(WakeEventLoop);
    std::thread worker([&] {
        // Delay is given no gate and finds the one set here, so this must come before the first
        // call. It is taken back after the catch, on the normal path and after a termination
        // alike.
        PauseGate::setCurrent(&gate);
        try {
            Delay(1000);
            finished = true;
            Delay(60000);
        } catch (const WorkerTerminated&) {
            terminated = true;
        }
        PauseGate::setCurrent(nullptr);
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(1000);
    // Inside the long wait now, which the clock never reaches.
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return finished && clock.sleepers() == 1; }, "the worker inside its long wait"));
    // The clock stands still from here on, so the second Delay can end only by throwing
    // WorkerTerminated, which the worker turns into the terminated flag.
    gate.terminate();
    WithinLimit("the terminated worker thread to end", [&] { worker.join(); });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(terminated);
}

} // namespace
