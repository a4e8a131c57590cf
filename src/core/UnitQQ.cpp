#include "core/UnitQQ.h"

#include "core/Clock.h"
#include "core/PauseGate.h"
#include "platform/OsInfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

namespace {

constexpr double UnixEpochDays = 25569.0;
constexpr double SecondsPerDay = 86400.0;
constexpr qint64 MsPerDay = 86400000;
constexpr qint64 BeijingOffsetSeconds = 28800;
// Far beyond any date a QDate or the game can hold; keeps the day count well inside qint64.
constexpr double MaxAbsDays = 1.0e9;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only a-z are raised: a multibyte character keeps its bytes, as the peer expects.
QString asciiUpper(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return out;
}

QByteArray rawMd5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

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

QString Md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(rawMd5(bytes).toHex().toUpper());
}

QByteArray HexToBytes(const QByteArray& hex)
{
    const qsizetype count = std::min<qsizetype>(hex.size() / 2, 64);
    QByteArray out(count, '\0');
    for (qsizetype i = 0; i < count; ++i) {
        const int high = hexDigit(hex.at(2 * i));
        const int low = hexDigit(hex.at(2 * i + 1));
        if (high < 0 || low < 0)
            break;
        out[i] = static_cast<char>((high << 4) | low);
    }
    return out;
}

QString TripleMd5Hex(const QString& password)
{
    return Md5Hex(rawMd5(rawMd5(ToGbk(password))));
}

QString SignInDigest(const QString& passwordField, const QString& pictureCode)
{
    const QString digest =
        ToGbk(passwordField).size() == 32 ? asciiUpper(passwordField) : asciiUpper(TripleMd5Hex(passwordField));
    return asciiUpper(Md5Hex(ToGbk(digest) + ToGbk(asciiUpper(pictureCode))));
}

QString FileMd5Hex(const QString& path)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && !hash.addData(&file))
        hash.reset(); // a read error part-way gives the digest of no data, not of a fragment
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

QByteArray ToGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString FromGbk(const QByteArray& bytes)
{
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

QString CutToGbkBytes(const QString& text, int maxBytes)
{
    if (maxBytes <= 0)
        return {};
    // No character takes more than four bytes: a text that short fits without being encoded (the
    // common case, a nickname or a guest name; a roster of thousands reads thousands of them).
    if (text.size() * 4 <= maxBytes)
        return text;
    QStringEncoder encoder("GBK");
    if (QByteArray(encoder.encode(text)).size() <= maxBytes)
        return text;
    encoder.resetState();
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is one character: it is kept or dropped whole.
        const qsizetype length = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const qsizetype bytes = QByteArray(encoder.encode(QStringView(text).mid(i, length))).size();
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        i += length;
    }
    return text.left(i);
}

qint64 DateTimeToUnix(TDateTime value)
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

TDateTime UnixToDateTime(qint64 seconds)
{
    return static_cast<double>(seconds) / SecondsPerDay + UnixEpochDays;
}

qint64 DateTimeToBeijingUnix(TDateTime value)
{
    const qint64 seconds = DateTimeToUnix(value);
    if (seconds < std::numeric_limits<qint64>::min() + BeijingOffsetSeconds)
        return std::numeric_limits<qint64>::min();
    return seconds - BeijingOffsetSeconds;
}

TDateTime BeijingUnixToDateTime(qint64 seconds)
{
    if (seconds > std::numeric_limits<qint64>::max() - BeijingOffsetSeconds)
        return UnixToDateTime(std::numeric_limits<qint64>::max());
    return UnixToDateTime(seconds + BeijingOffsetSeconds);
}

TDateTime DateTimeFromQDateTime(const QDateTime& local)
{
    if (!local.isValid())
        return 0.0;
    // The wall-clock reading counts, whatever zone the QDateTime carries.
    const qint64 days = QDate(1899, 12, 30).daysTo(local.date());
    const qint64 ms = local.time().msecsSinceStartOfDay();
    return static_cast<double>(days) + static_cast<double>(ms) / static_cast<double>(MsPerDay);
}

QDateTime QDateTimeFromDateTime(TDateTime value)
{
    DayAndTime parts;
    if (!splitDateTime(value, parts))
        return {};
    return QDateTime(parts.date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(parts.msOfDay)));
}

qint64 BeijingNow(const Clock& clock)
{
    return DateTimeToBeijingUnix(DateTimeFromQDateTime(clock.localNow()));
}

qint64 BeijingNow()
{
    return BeijingNow(Clock::system());
}

QString FormatDateTimeText(TDateTime value)
{
    return FormatDateTimeText(value, Platform::OsMajorVersion(), Platform::DateSeparator(), Platform::TimeSeparator());
}

QString FormatDateTimeText(TDateTime value, int osMajorVersion, QChar dateSeparator, QChar timeSeparator)
{
    DayAndTime parts;
    if (!splitDateTime(value, parts))
        return {};
    const QChar dateSep = osMajorVersion >= 6 ? dateSeparator : QChar(u'-');
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(parts.msOfDay));
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')); };
    return QStringLiteral("%1").arg(parts.date.year(), 4, 10, QChar(u'0')) + dateSep + two(parts.date.month()) +
           dateSep + two(parts.date.day()) + u' ' + two(time.hour()) + timeSeparator + two(time.minute()) +
           timeSeparator + two(time.second());
}

QString BeijingTimeText(qint64 seconds)
{
    if (seconds <= 0)
        return {};
    return FormatDateTimeText(BeijingUnixToDateTime(seconds));
}

void Delay(qint64 ms)
{
    Delay(ms, Clock::system());
}

void Delay(qint64 ms, Clock& clock)
{
    if (PauseGate* gate = PauseGate::current()) {
        gate->delay(ms);
        return;
    }
    QThread::yieldCurrentThread();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    if (ms > 0)
        clock.sleepMs(ms);
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    QThread::yieldCurrentThread();
}
