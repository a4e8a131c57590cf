/*
 * Runs zlib's deflate over input that is produced piece by piece and collects the output in one
 * byte array. compressGenerated() does the work; the other functions feed it a ready array and
 * choose the stream format through windowBits.
 */
#include "Compression.h"

#include <zlib.h>

#include <algorithm>

namespace tallosim {

QByteArray compressGenerated(qint64 size, const PieceFill& fill, int windowBits, int level)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    QByteArray piece;
    char buffer[64 * 1024];
    int rc = Z_OK;
    for (qint64 offset = 0; rc != Z_STREAM_END;) {
        // At most 1 MiB is asked for at a time. A size of 0 gives an empty piece with Z_FINISH at
        // once, which still yields a complete stream.
        const qint64 n = std::min<qint64>(size - offset, 1 << 20);
        piece.resize(qsizetype(n));
        if (n > 0)
            fill(offset, piece);
        offset += n;
        // Taken only after fill() has run, since fill() may replace the array, as compressBytes()
        // does.
        z.next_in = reinterpret_cast<Bytef*>(piece.data());
        z.avail_in = uInt(n);
        const int flush = offset == size ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            rc = deflate(&z, flush);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc == Z_OK));
        // Z_BUF_ERROR is harmless: it comes when the previous call filled the buffer exactly and
        // nothing was left to do.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            deflateEnd(&z);
            return {};
        }
    }
    deflateEnd(&z);
    return out;
}

QByteArray compressBytes(const QByteArray& plain, int windowBits, int level)
{
    return compressGenerated(
        plain.size(), [&plain](qint64 offset, QByteArray& piece) { piece = plain.mid(offset, piece.size()); },
        windowBits, level);
}

QByteArray gzipBytes(const QByteArray& plain)
{
    return compressBytes(plain, 15 + 16);
}

QByteArray deflateBytes(const QByteArray& plain)
{
    return compressBytes(plain, 15);
}

QByteArray badGzipBytes(const QByteArray& plain)
{
    // The gzip head kept, then the deflate data with every byte flipped.
    QByteArray bytes = gzipBytes(plain);
    // zlib's default gzip head is 10 bytes long; the checksum and length at the end are flipped
    // too.
    for (qsizetype i = 10; i < bytes.size(); ++i)
        bytes[i] = char(~bytes[i]);
    return bytes;
}

} // namespace tallosim
