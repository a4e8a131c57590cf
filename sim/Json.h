#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

// Text in the world's JSON values is UTF-8.
template <> struct nlohmann::adl_serializer<QString> {
    template <typename BasicJson> static void to_json(BasicJson& j, const QString& text) { j = text.toStdString(); }
};

namespace tallosim {

// The world's JSON values keep object members in the order they were added: the program reads
// answers in document order (the first member of an item entry is its prop id), so a sorting map
// will not do.
using Json = nlohmann::ordered_json;

// Compact text as the game's PHP servers write it: every character outside ASCII as a \u escape.
inline QByteArray jsonText(const Json& value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', true, Json::error_handler_t::replace));
}

} // namespace tallosim
