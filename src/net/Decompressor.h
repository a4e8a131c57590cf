#pragma once

#include <QByteArray>

// Inflates gzip, zlib and raw deflate answers. The worker owns one and every client it makes shares
// it; the main window's direct calls may use it while the worker's thread does too, which is safe:
// every inflation has a stream of its own.
class Decompressor {
public:
    // No answer may grow beyond this, compressed or inflated: a larger one fails its call instead
    // of exhausting memory.
    static constexpr qsizetype MaxAnswerBytes = 32 * 1024 * 1024;

    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Throws CallError when the data is neither gzip, zlib nor raw deflate, is cut short, goes on
    // after the end of its stream, or inflates beyond maxBytes. Empty data inflates to nothing.
    QByteArray inflate(const QByteArray& compressed, qsizetype maxBytes = MaxAnswerBytes);
};
