#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace tallosim {

// A JSON value that keeps object members in the order they were added: the program reads answers
// in document order (the first member of an item entry is its prop id), so a sorting map will not do.
class Json {
public:
    enum class Type { Null, Bool, Number, String, Object, Array };

    Json() = default;
    Json(bool b) : m_type(Type::Bool), m_bool(b) {}
    Json(int n) : m_type(Type::Number), m_number(n) {}
    Json(qint64 n) : m_type(Type::Number), m_number(n) {}
    Json(double d) : m_type(Type::Number), m_isDouble(true), m_double(d) {}
    Json(const char* s) : m_type(Type::String), m_string(QString::fromUtf8(s)) {}
    Json(const QString& s) : m_type(Type::String), m_string(s) {}

    static Json object() { return Json(Type::Object); }
    static Json array() { return Json(Type::Array); }

    Type type() const { return m_type; }
    bool isObject() const { return m_type == Type::Object; }

    // Adds (or replaces) a member, keeping the first position of a replaced one.
    Json& set(const QString& key, Json value);
    Json& set(const char* key, Json value) { return set(QString::fromUtf8(key), std::move(value)); }
    Json& push(Json value);
    const Json* find(const QString& key) const;
    Json* find(const QString& key);
    const Json* find(const char* key) const { return find(QString::fromUtf8(key)); }
    Json* find(const char* key) { return find(QString::fromUtf8(key)); }
    // Follows a dotted path such as "result.store_info.exp"; array elements are addressed by index.
    Json* at(const QString& dottedPath);

    const std::vector<std::pair<QString, Json>>& members() const { return m_members; }
    const std::vector<Json>& elements() const { return m_elements; }
    qint64 toInt() const { return m_number; }
    const QString& toText() const { return m_string; }

    // Compact text; every character outside ASCII is written as a \u escape, as the game's PHP servers do.
    QByteArray dump() const;

private:
    explicit Json(Type t) : m_type(t) {}
    void dumpTo(QByteArray& out) const;

    Type m_type = Type::Null;
    bool m_bool = false;
    bool m_isDouble = false;
    qint64 m_number = 0;
    double m_double = 0;
    QString m_string;
    std::vector<std::pair<QString, Json>> m_members;
    std::vector<Json> m_elements;
};

QByteArray jsonQuote(const QString& text);

} // namespace tallosim
