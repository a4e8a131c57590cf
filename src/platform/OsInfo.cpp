/*
 * Reads the system locale's date and time formats and cuts them down to a time format without its
 * zone field or to a single separator character. Both scans toggle a flag at each apostrophe, so
 * quoted text is not taken for fields or separators.
 */
#include "platform/OsInfo.h"

#include <QLocale>
#include <QString>

namespace {
// "h:mm:ss t" becomes "h:mm:ss": the t is dropped, and simplified() removes the blank it leaves at
// the end.
QString withoutTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.simplified();
}
} // namespace

namespace Platform {

// Blanks do not count: "d MMM yyyy" has no separator of its own, so the fallback applies.
QChar FormatSeparator(const QString& format, QChar fallback)
{
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || c.isLetterOrNumber() || c.isSpace())
            continue;
        // "dd.MM.yyyy" returns '.' at its third character.
        if (c.isPunct() || c.isSymbol())
            return c;
    }
    return fallback;
}

QString LongTimeFormat()
{
    return withoutTimeZone(QLocale::system().timeFormat(QLocale::LongFormat));
}

QString ShortTimeFormat()
{
    return withoutTimeZone(QLocale::system().timeFormat(QLocale::ShortFormat));
}

int OsMajorVersion()
{
    return 6;
}

QChar DateSeparator()
{
    return FormatSeparator(QLocale::system().dateFormat(QLocale::ShortFormat), u'/');
}

QChar TimeSeparator()
{
    return FormatSeparator(QLocale::system().timeFormat(QLocale::ShortFormat), u':');
}

} // namespace Platform
