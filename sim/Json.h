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
    Json(bool b) : type_(Type::Bool), bool_(b) {}
    Json(int n) : type_(Type::Number), number_(n) {}
    Json(qint64 n) : type_(Type::Number), number_(n) {}
    Json(double d) : type_(Type::Number), isDouble_(true), double_(d) {}
    Json(const char* s) : type_(Type::String), string_(QString::fromUtf8(s)) {}
    Json(const QString& s) : type_(Type::String), string_(s) {}

    static Json object() { return Json(Type::Object); }
    static Json array() { return Json(Type::Array); }

    Type type() const { return type_; }
    bool isObject() const { return type_ == Type::Object; }

    // Adds (or replaces) a member, keeping the first position of a replaced one.
    Json& set(const QString& key, Json value);
    Json& push(Json value);
    const Json* find(const QString& key) const;
    Json* find(const QString& key);
    // Follows a dotted path such as "result.store_info.exp"; array elements are addressed by index.
    Json* at(const QString& dottedPath);

    const std::vector<std::pair<QString, Json>>& members() const { return members_; }
    const std::vector<Json>& elements() const { return elements_; }
    qint64 toInt() const { return number_; }
    const QString& toText() const { return string_; }

    // Compact text; every character outside ASCII is written as a \u escape, as the game's PHP servers do.
    QByteArray dump() const;

private:
    explicit Json(Type t) : type_(t) {}
    void dumpTo(QByteArray& out) const;

    Type type_ = Type::Null;
    bool bool_ = false;
    bool isDouble_ = false;
    qint64 number_ = 0;
    double double_ = 0;
    QString string_;
    std::vector<std::pair<QString, Json>> members_;
    std::vector<Json> elements_;
};

QByteArray jsonQuote(const QString& text);

} // namespace tallosim
