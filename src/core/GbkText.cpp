#include "core/GbkText.h"

#include <QStringDecoder>
#include <QStringEncoder>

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
