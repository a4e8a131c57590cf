#include "core/GbkText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// GBK keeps ASCII as it is, one byte a character: a text of nothing else needs no converter (and the
// program loads none for the password, the digests and most table texts).
bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QByteArray toGbk(const QString& text)
{
    if (isAscii(text))
        return text.toLatin1();
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString fromGbk(const QByteArray& bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

QString cutToGbkBytes(const QString& text, int maxBytes)
{
    if (maxBytes <= 0)
        return {};
    // No character takes more than four bytes: a text that short fits without being encoded (the
    // common case, a nickname or a guest name; a roster of thousands reads thousands of them).
    if (text.size() * 4 <= maxBytes)
        return text;
    if (isAscii(text))
        return text.left(maxBytes);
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
