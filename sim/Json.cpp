#include "Json.h"

#include <QStringList>

#include <cstdio>

namespace tallosim {

Json& Json::set(const QString& key, Json value)
{
    for (auto& m : members_) {
        if (m.first == key) {
            m.second = std::move(value);
            return m.second;
        }
    }
    members_.emplace_back(key, std::move(value));
    return members_.back().second;
}

Json& Json::push(Json value)
{
    elements_.push_back(std::move(value));
    return elements_.back();
}

const Json* Json::find(const QString& key) const
{
    for (const auto& m : members_) {
        if (m.first == key)
            return &m.second;
    }
    return nullptr;
}

Json* Json::find(const QString& key)
{
    for (auto& m : members_) {
        if (m.first == key)
            return &m.second;
    }
    return nullptr;
}

Json* Json::at(const QString& dottedPath)
{
    Json* cur = this;
    for (const QString& part : dottedPath.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (cur->type_ == Type::Object) {
            cur = cur->find(part);
        } else if (cur->type_ == Type::Array) {
            bool ok = false;
            const int i = part.toInt(&ok);
            cur = (ok && i >= 0 && i < static_cast<int>(cur->elements_.size()))
                      ? &cur->elements_[static_cast<size_t>(i)]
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
    switch (type_) {
    case Type::Null:
        out += "null";
        break;
    case Type::Bool:
        out += bool_ ? "true" : "false";
        break;
    case Type::Number:
        out += isDouble_ ? QByteArray::number(double_, 'g', 15) : QByteArray::number(number_);
        break;
    case Type::String:
        out += jsonQuote(string_);
        break;
    case Type::Object: {
        out += '{';
        bool first = true;
        for (const auto& m : members_) {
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
        for (const auto& e : elements_) {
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
