#include "game/Decompressor.h"

#include "game/CallError.h"
#include "game/Inflater.h"

QByteArray Decompressor::inflate(const QByteArray& compressed, qsizetype maxBytes)
{
    if (compressed.isEmpty())
        return {};
    // Servers label raw deflate and zlib-wrapped data alike as "deflate", and the answers of the
    // game's servers are taken under either label: every form is accepted.
    Inflater inflater(Inflater::Formats::AnyDeflate, {maxBytes});
    QByteArray plain;
    const auto keep = [&plain](const char* data, qsizetype size) {
        plain.append(data, size);
        return true;
    };
    if (inflater.write(compressed.constData(), compressed.size(), keep) && inflater.finish())
        return plain;
    if (inflater.error() == Inflater::Error::TooLarge)
        throw CallError("inflated answer too large");
    throw CallError(std::string("answer could not be inflated: ") + inflater.errorText());
}
