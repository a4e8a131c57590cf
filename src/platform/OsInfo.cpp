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
QChar formatSeparator(const QString& format, QChar fallback)
{
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || c.isLetterOrNumber() || c.isSpace())
            continue;
        if (c.isPunct() || c.isSymbol())
            return c;
    }
    return fallback;
}

QString longTimeFormat()
{
    return withoutTimeZone(QLocale::system().timeFormat(QLocale::LongFormat));
}

QString shortTimeFormat()
{
    return withoutTimeZone(QLocale::system().timeFormat(QLocale::ShortFormat));
}

int osMajorVersion()
{
    return 6;
}

QChar dateSeparator()
{
    return formatSeparator(QLocale::system().dateFormat(QLocale::ShortFormat), u'/');
}

QChar timeSeparator()
{
    return formatSeparator(QLocale::system().timeFormat(QLocale::ShortFormat), u':');
}

} // namespace Platform
