#pragma once

#include <QByteArray>

#include <memory>
#include <mutex>

// Inflates gzip, zlib and raw deflate answers. The worker owns one and every client it makes
// shares it; the main window's direct calls may use it while the worker's thread does too, so an
// inflation holds a lock for its duration.
class Decompressor {
public:
    // No answer may grow beyond this, compressed or inflated: a larger one fails its call instead
    // of exhausting memory.
    static constexpr qsizetype MaxAnswerBytes = 32 * 1024 * 1024;

    Decompressor();
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Throws CallError when the data is neither gzip, zlib nor raw deflate, is cut short, or
    // inflates beyond maxBytes.
    QByteArray inflate(const QByteArray& compressed, qsizetype maxBytes = MaxAnswerBytes);

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    std::mutex m_mutex;
};
