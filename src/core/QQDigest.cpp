#include "core/QQDigest.h"

#include "core/GbkText.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

namespace {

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

} // namespace

QString md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(rawMd5(bytes).toHex().toUpper());
}

QByteArray hexToBytes(const QByteArray& hex)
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

QString tripleMd5Hex(const QString& password)
{
    return md5Hex(rawMd5(rawMd5(toGbk(password))));
}

QString signInDigest(const QString& passwordField, const QString& pictureCode)
{
    const QString digest =
        toGbk(passwordField).size() == 32 ? asciiUpper(passwordField) : asciiUpper(tripleMd5Hex(passwordField));
    return asciiUpper(md5Hex(toGbk(digest) + toGbk(asciiUpper(pictureCode))));
}

QString fileMd5Hex(const QString& path)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && !hash.addData(&file))
        hash.reset(); // a read error part-way gives the digest of no data, not of a fragment
    return QString::fromLatin1(hash.result().toHex().toUpper());
}
