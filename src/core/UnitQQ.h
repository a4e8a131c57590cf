#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class Clock;

// The small stateless helpers everything shares: MD5 digests in upper-case hex, the QQ password
// digest, the conversions between the local date-time and Unix seconds (Beijing time = local
// time minus 8 hours), the date-time text shown everywhere, and Delay.

// A date-time value: days since 1899-12-30 00:00 local, the fraction being the time of day.
using TDateTime = double;

QString Md5Hex(const QByteArray& bytes);
// Two hex digits per byte, at most 64 bytes; stops at the first pair that is not hex (rest stays 0).
QByteArray HexToBytes(const QByteArray& hex);
// Hex of MD5(MD5(MD5(GBK bytes of the password))), each inner digest taken as its raw bytes.
QString TripleMd5Hex(const QString& password);
// The "p" value of the QQ login: a password field of exactly 32 GBK bytes is taken as a stored digest.
QString SignInDigest(const QString& passwordField, const QString& pictureCode);
// MD5 of a file's whole content; the digest of no data when it cannot be read.
QString FileMd5Hex(const QString& path);

// GBK is the byte form the peers and the record capacities are counted in.
QByteArray ToGbk(const QString& text);
QString FromGbk(const QByteArray& bytes);
// The longest prefix of text whose GBK form fits in maxBytes, never cutting a character in half.
QString CutToGbkBytes(const QString& text, int maxBytes);

qint64 DateTimeToUnix(TDateTime value); // rounds to the nearest second, halves to even
TDateTime UnixToDateTime(qint64 seconds);
qint64 DateTimeToBeijingUnix(TDateTime value);
TDateTime BeijingUnixToDateTime(qint64 seconds);
TDateTime DateTimeFromQDateTime(const QDateTime& local);
QDateTime QDateTimeFromDateTime(TDateTime value);
qint64 BeijingNow(const Clock& clock);
qint64 BeijingNow(); // on the system clock

// "yyyy/mm/dd hh:nn:ss" from OS major version 6 on (with the system's date and time separators),
// "yyyy-mm-dd hh:nn:ss" below; the first form uses the running system's values.
QString FormatDateTimeText(TDateTime value);
QString FormatDateTimeText(TDateTime value, int osMajorVersion, QChar dateSeparator, QChar timeSeparator);
// The text of a Beijing Unix time as the lists show it; empty for 0 or less.
QString BeijingTimeText(qint64 seconds);

// A wait in milliseconds. On a worker's thread it is a pause point (pause holds it, terminate
// ends it); elsewhere it processes the thread's pending events before and after sleeping on `clock`.
void Delay(qint64 ms, Clock& clock);
void Delay(qint64 ms);
