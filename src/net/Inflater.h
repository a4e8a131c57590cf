#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

// Inflates one gzip, zlib or raw deflate stream as its bytes arrive, handing each inflated piece to
// a sink, so neither the compressed nor the inflated bytes need to be held whole.
//
// A stream counts only when it ends exactly where its input ends: input cut short, bytes after the
// end of the stream, bytes that are no stream of the expected form, or a second stream behind the
// first all fail. Without that, bytes of some other encoding can inflate "successfully" into a few
// bytes of nonsense (a raw deflate block has no header or check value to refuse it).
class Inflater {
public:
    enum class Formats {
        GzipOrZlib, // told apart by their header; anything else fails
        AnyDeflate, // the same, or raw deflate when the first two bytes are no gzip or zlib header
    };
    struct Limits {
        qint64 maxInflatedBytes = 0; // 0: no bound
        // Inflated bytes per compressed byte read so far, checked once the output has passed
        // ratioFreeBytes: deflate reaches about 1000:1 on runs of one byte, which is what a
        // decompression bomb is made of; real files stay far below. 0: no bound.
        qint64 maxRatio = 0;
        qint64 ratioFreeBytes = 0;
    };
    enum class Error {
        None,
        NotCompressed, // the first bytes are no header of an accepted form
        Broken,        // invalid data inside the stream (or a checksum that does not match)
        Cut,           // the input ended before the stream did
        Trailing,      // bytes after the end of the stream
        TooLarge,      // more than maxInflatedBytes
        RatioTooHigh,  // more than maxRatio
        SinkFailed,    // the sink refused a piece
        NoMemory,
    };
    // Takes one inflated piece; false stops the inflation (SinkFailed).
    using Sink = std::function<bool(const char* data, qsizetype size)>;

    explicit Inflater(Formats formats); // without bounds
    Inflater(Formats formats, Limits limits);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The next compressed bytes. False once anything has failed (see error()); nothing more is
    // inflated after that.
    bool write(const char* data, qsizetype size, const Sink& sink);
    // The input is complete: true only when the stream ended exactly at its last byte.
    bool finish();

    Error error() const { return m_error; }
    // A short English reason for diagnostics.
    const char* errorText() const;
    qint64 inflatedBytes() const { return m_inflated; }

private:
    bool start();
    bool inflateInput(const char* data, qsizetype size, const Sink& sink);
    bool fail(Error error);

    struct Stream;
    std::unique_ptr<Stream> m_stream;
    Formats m_formats;
    Limits m_limits;
    QByteArray m_head; // the first bytes, kept until the form of the stream can be told
    bool m_started = false;
    bool m_ended = false;
    qint64 m_consumed = 0;
    qint64 m_inflated = 0;
    Error m_error = Error::None;
};
