#include "net/Inflater.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

struct Inflater::Stream {
    z_stream z{};
    bool ready = false;
    ~Stream()
    {
        if (ready)
            inflateEnd(&z);
    }
};

namespace {

constexpr qsizetype HeadBytes = 2;
constexpr int GzipOrZlibBits = 15 + 32; // zlib tells the two apart by the header
constexpr int RawDeflateBits = -15;
constexpr qsizetype PieceBytes = 64 * 1024;

bool isGzipHeader(unsigned char first, unsigned char second)
{
    return first == 0x1f && second == 0x8b;
}

// What zlib itself checks: method 8 (deflate) and the two bytes a multiple of 31.
bool isZlibHeader(unsigned char first, unsigned char second)
{
    return (first & 0x0f) == 8 && ((unsigned(first) << 8) | second) % 31 == 0;
}

} // namespace

Inflater::Inflater(Formats formats) : Inflater(formats, Limits{}) {}

Inflater::Inflater(Formats formats, Limits limits)
    : m_stream(std::make_unique<Stream>()), m_formats(formats), m_limits(limits)
{}

Inflater::~Inflater() = default;

bool Inflater::fail(Error error)
{
    if (m_error == Error::None)
        m_error = error;
    return false;
}

bool Inflater::start()
{
    const auto first = static_cast<unsigned char>(m_head.at(0));
    const auto second = static_cast<unsigned char>(m_head.at(1));
    int bits = GzipOrZlibBits;
    if (!isGzipHeader(first, second) && !isZlibHeader(first, second)) {
        // Servers label zlib-wrapped and raw deflate alike as "deflate".
        if (m_formats != Formats::AnyDeflate)
            return fail(Error::NotCompressed);
        bits = RawDeflateBits;
    }
    if (inflateInit2(&m_stream->z, bits) != Z_OK)
        return fail(Error::NoMemory);
    m_stream->ready = true;
    m_started = true;
    return true;
}

bool Inflater::write(const char* data, qsizetype size, const Sink& sink)
{
    if (m_error != Error::None)
        return false;
    if (size <= 0)
        return true;
    if (m_started)
        return inflateInput(data, size, sink);
    m_head.append(data, size);
    if (m_head.size() < HeadBytes)
        return true;
    if (!start())
        return false;
    const QByteArray head = std::exchange(m_head, QByteArray());
    return inflateInput(head.constData(), head.size(), sink);
}

bool Inflater::inflateInput(const char* data, qsizetype size, const Sink& sink)
{
    z_stream& z = m_stream->z;
    char piece[PieceBytes];
    while (size > 0) {
        if (m_ended)
            return fail(Error::Trailing);
        const auto chunk = static_cast<uInt>(std::min<qsizetype>(size, std::numeric_limits<uInt>::max()));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = chunk;
        // Until this chunk is used up, or inflate has all of it and nothing more to give.
        for (;;) {
            z.next_out = reinterpret_cast<Bytef*>(piece);
            z.avail_out = sizeof piece;
            const uInt inBefore = z.avail_in;
            const int rc = ::inflate(&z, Z_NO_FLUSH);
            m_consumed += qint64(inBefore - z.avail_in);
            const qsizetype produced = qsizetype(sizeof piece - z.avail_out);
            if (produced > 0) {
                m_inflated += produced;
                if (m_limits.maxInflatedBytes > 0 && m_inflated > m_limits.maxInflatedBytes)
                    return fail(Error::TooLarge);
                if (m_limits.maxRatio > 0 && m_inflated > m_limits.ratioFreeBytes &&
                    m_inflated > m_limits.maxRatio * m_consumed)
                    return fail(Error::RatioTooHigh);
                if (!sink(piece, produced))
                    return fail(Error::SinkFailed);
            }
            if (rc == Z_STREAM_END) {
                m_ended = true;
                if (z.avail_in > 0)
                    return fail(Error::Trailing);
                break;
            }
            if (rc == Z_MEM_ERROR)
                return fail(Error::NoMemory);
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return fail(Error::Broken); // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
            // A full output buffer may hide more output: go round again. Otherwise inflate has taken
            // all it could, which must be the whole chunk.
            if (z.avail_out > 0) {
                if (z.avail_in > 0)
                    return fail(Error::Broken);
                break;
            }
        }
        data += chunk;
        size -= chunk;
    }
    return true;
}

bool Inflater::finish()
{
    if (m_error != Error::None)
        return false;
    // Also when fewer than two bytes came: no stream of any form is that short.
    if (!m_ended)
        return fail(Error::Cut);
    return true;
}

const char* Inflater::errorText() const
{
    switch (m_error) {
    case Error::None:
        return "";
    case Error::NotCompressed:
        return "not a gzip or zlib stream";
    case Error::Broken:
        return "invalid compressed data";
    case Error::Cut:
        return "compressed data cut short";
    case Error::Trailing:
        return "bytes after the end of the compressed data";
    case Error::TooLarge:
        return "inflated data too large";
    case Error::RatioTooHigh:
        return "inflated data grows too fast for its compressed size";
    case Error::SinkFailed:
        return "inflated data could not be kept";
    case Error::NoMemory:
        return "out of memory while inflating";
    }
    return "";
}
