#include "game/Decompressor.h"

#include "game/CallError.h"

#include <zlib.h>

#include <limits>

struct Decompressor::Stream {
    z_stream z{};
    bool ready = false;
};

namespace {

constexpr int AutoHeaderBits = 15 + 32; // gzip or zlib, told apart by the header
constexpr int RawDeflateBits = -15;

enum class Outcome { Done, NotThisFormat, Failed, TooLarge };

Outcome run(z_stream& z, const QByteArray& in, qsizetype maxBytes, QByteArray& out)
{
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = static_cast<uInt>(in.size());
    out.clear();
    char buffer[64 * 1024];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = static_cast<qsizetype>(sizeof buffer - z.avail_out);
        if (out.size() + produced > maxBytes)
            return Outcome::TooLarge;
        out.append(buffer, produced);
        if (rc == Z_STREAM_END)
            return Outcome::Done;
        if (rc == Z_DATA_ERROR)
            return z.total_out == 0 ? Outcome::NotThisFormat : Outcome::Failed;
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            return Outcome::Failed; // the stream is cut short
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return Outcome::Failed;
    }
}

} // namespace

Decompressor::Decompressor() : m_stream(std::make_unique<Stream>())
{
    if (inflateInit2(&m_stream->z, AutoHeaderBits) == Z_OK)
        m_stream->ready = true;
}

Decompressor::~Decompressor()
{
    if (m_stream->ready)
        inflateEnd(&m_stream->z);
}

QByteArray Decompressor::inflate(const QByteArray& compressed, qsizetype maxBytes)
{
    std::lock_guard lock(m_mutex);
    if (!m_stream->ready)
        throw CallError("decompressor could not be set up");
    if (compressed.size() > std::numeric_limits<uInt>::max())
        throw CallError("compressed answer too large");
    if (compressed.isEmpty())
        return {};
    QByteArray out;
    // Servers label raw deflate and zlib-wrapped data alike as "deflate": try the headers first,
    // and only when the very first bytes are no header, read it as raw deflate.
    inflateReset2(&m_stream->z, AutoHeaderBits);
    Outcome outcome = run(m_stream->z, compressed, maxBytes, out);
    if (outcome == Outcome::NotThisFormat) {
        inflateReset2(&m_stream->z, RawDeflateBits);
        outcome = run(m_stream->z, compressed, maxBytes, out);
    }
    switch (outcome) {
    case Outcome::Done:
        return out;
    case Outcome::TooLarge:
        throw CallError("inflated answer too large");
    case Outcome::NotThisFormat:
    case Outcome::Failed:
        break;
    }
    throw CallError("answer could not be inflated");
}
