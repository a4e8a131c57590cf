/*
 * Builds, searches and prints a tree of JSON values. An object holds its members, and an array its
 * elements, in the order in which set and push added them, and printing keeps that order. Lookups
 * go through find for one object, or through at for a path that may cross objects and arrays. dump
 * starts a recursive walk in dumpTo, with jsonQuote turning strings and keys into plain ASCII.
 */
#include "Json.h"

#include <QStringList>

#include <cstdio>

namespace tallosim {

// An existing key has its value replaced in place, so keys stay unique and the member keeps its
// position. Use the returned reference before adding further members, as growth of the list can
// move them.
Json& Json::set(const QString& key, Json value)
{
    for (auto& m : m_members) {
        if (m.first == key) {
            m.second = std::move(value);
            return m.second;
        }
    }
    m_members.emplace_back(key, std::move(value));
    return m_members.back().second;
}

Json& Json::push(Json value)
{
    m_elements.push_back(std::move(value));
    return m_elements.back();
}

const Json* Json::find(const QString& key) const
{
    for (const auto& m : m_members) {
        if (m.first == key)
            return &m.second;
    }
    return nullptr;
}

Json* Json::find(const QString& key)
{
    for (auto& m : m_members) {
        if (m.first == key)
            return &m.second;
    }
    return nullptr;
}

// Follows one path part at a time: a member name in an object, an index in an array. "a.1" is the
// second element of member "a". Empty parts are skipped, so an empty path returns this value
// itself. A scalar with parts still to follow gives null, as does a bad index.
Json* Json::at(const QString& dottedPath)
{
    Json* cur = this;
    for (const QString& part : dottedPath.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (cur->m_type == Type::Object) {
            cur = cur->find(part);
        } else if (cur->m_type == Type::Array) {
            bool ok = false;
            const int i = part.toInt(&ok);
            cur = (ok && i >= 0 && i < static_cast<int>(cur->m_elements.size()))
                      ? &cur->m_elements[static_cast<size_t>(i)]
                      : nullptr;
        } else {
            cur = nullptr;
        }
        if (!cur)
            return nullptr;
    }
    return cur;
}

QByteArray jsonQuote(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The loop sees UTF-16 units, so a character beyond U+FFFF becomes two escapes, which
            // is how JSON writes a surrogate pair.
            if (u < 0x20 || u >= 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
                out += buf;
            } else {
                out += static_cast<char>(u);
            }
        }
    }
    out += '"';
    return out;
}

QByteArray Json::dump() const
{
    QByteArray out;
    dumpTo(out);
    return out;
}

void Json::dumpTo(QByteArray& out) const
{
    switch (m_type) {
    case Type::Null:
        out += "null";
        break;
    case Type::Bool:
        out += m_bool ? "true" : "false";
        break;
    case Type::Number:
        out += m_isDouble ? QByteArray::number(m_double, 'g', 15) : QByteArray::number(m_number);
        break;
    case Type::String:
        out += jsonQuote(m_string);
        break;
    case Type::Object: {
        out += '{';
        bool first = true;
        for (const auto& m : m_members) {
            if (!first)
                out += ',';
            first = false;
            out += jsonQuote(m.first);
            out += ':';
            m.second.dumpTo(out);
        }
        out += '}';
        break;
    }
    case Type::Array: {
        out += '[';
        bool first = true;
        for (const auto& e : m_elements) {
            if (!first)
                out += ',';
            first = false;
            e.dumpTo(out);
        }
        out += ']';
        break;
    }
    }
}

} // namespace tallosim
