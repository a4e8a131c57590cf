#pragma once

#include <QByteArray>

#include <functional>

namespace tallosim {

// zlib's deflate in each form an HTTP answer can carry, for the world's encoding faults and for every
// test that needs compressed bytes. `windowBits` as deflateInit2 takes it: 15 + 16 gzip, 15 a zlib
// stream, -15 raw deflate; `level` 1 (fastest) to 9, or -1 for zlib's default. Empty when zlib fails.
QByteArray compressBytes(const QByteArray& plain, int windowBits, int level = -1);

// The same for `size` bytes that `fill` writes piece by piece (`piece` is sized before each call, its
// first byte at `offset`), so a large input never has to be in memory at once.
using PieceFill = std::function<void(qint64 offset, QByteArray& piece)>;
QByteArray compressGenerated(qint64 size, const PieceFill& fill, int windowBits, int level = -1);

QByteArray gzipBytes(const QByteArray& plain);
QByteArray deflateBytes(const QByteArray& plain); // a zlib stream: what HTTP calls "deflate"
QByteArray badGzipBytes(const QByteArray& plain); // a gzip head on bytes no inflater reads through

} // namespace tallosim
