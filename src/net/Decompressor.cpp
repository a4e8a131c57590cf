#include "net/Decompressor.h"

#include "net/CallError.h"
#include "net/Inflater.h"

QByteArray Decompressor::inflate(const QByteArray& compressed, qsizetype maxBytes)
{
    if (compressed.isEmpty())
        return {};
    // Servers label raw deflate and zlib-wrapped data alike as "deflate", and the answers of the
    // game's servers are taken under either label: every form is accepted.
    Inflater inflater(Inflater::Formats::AnyDeflate, {maxBytes});
    QByteArray plain;
    // The inflater reads a bound of 0 as none; here it means that nothing may come out.
    bool tooLarge = false;
    const auto keep = [&plain, &tooLarge, maxBytes](const char* data, qsizetype size) {
        if (size > maxBytes - plain.size()) {
            tooLarge = true;
            return false;
        }
        plain.append(data, size);
        return true;
    };
    if (inflater.write(compressed.constData(), compressed.size(), keep) && inflater.finish())
        return plain;
    if (tooLarge || inflater.error() == Inflater::Error::TooLarge)
        throw CallError("inflated answer too large");
    throw CallError(std::string("answer could not be inflated: ") + inflater.errorText());
}
