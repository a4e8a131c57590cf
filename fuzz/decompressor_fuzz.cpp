// Answer bodies as the server may send them: gzip, zlib or raw deflate, or anything else. The input
// is inflated as it comes (with the answer cap and with a tight one), then compressed in each of
// the three forms and inflated back, which must give it again: raw deflate from zlib never starts
// with bytes that read as a gzip or zlib header, so no form may be mistaken for another.
#include "FuzzSupport.h"

#include "net/CallError.h"
#include "net/Decompressor.h"

#include <zlib.h>

namespace {

QByteArray compress(const QByteArray& plain, int windowBits)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        Fuzz::fail("deflateInit2 failed");
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(plain.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.truncate(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        Fuzz::fail("deflate did not finish");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    Decompressor decompressor;

    try {
        const QByteArray plain = decompressor.inflate(input);
        Fuzz::check(plain.size() <= Decompressor::MaxAnswerBytes, "inflated beyond the answer cap");
    } catch (const CallError&) {
    }
    // A cap of a few bytes, so the limit is met often: nothing beyond it may come back.
    const qsizetype tightCap = input.isEmpty() ? 0 : static_cast<unsigned char>(input.at(0)) % 64;
    try {
        const QByteArray plain = decompressor.inflate(input, tightCap);
        Fuzz::check(plain.size() <= tightCap, "inflated beyond the given cap");
    } catch (const CallError&) {
    }

    for (const int windowBits : {15 + 16, 15, -15}) {
        const QByteArray packed = compress(input, windowBits);
        QByteArray unpacked;
        try {
            unpacked = decompressor.inflate(packed);
        } catch (const CallError& e) {
            Fuzz::fail("a well-formed stream was refused", QString::fromUtf8(e.what()));
        }
        Fuzz::check(unpacked == input, "a stream did not inflate to what was compressed",
                    QStringLiteral("window bits %1").arg(windowBits));
    }
    return 0;
}
