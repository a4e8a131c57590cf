#include "game/AnswerValue.h"

#include "game/CallError.h"

#include <simdjson.h>

#include <cmath>
#include <string>

namespace {

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

AnswerValue convert(const simdjson::dom::element& element)
{
    using simdjson::dom::element_type;
    switch (element.type()) {
    case element_type::OBJECT: {
        std::vector<AnswerValue::Member> members;
        for (const simdjson::dom::key_value_pair field : simdjson::dom::object(element))
            members.push_back(AnswerValue::Member{fromView(field.key), convert(field.value)});
        return AnswerValue::makeObject(std::move(members));
    }
    case element_type::ARRAY: {
        std::vector<AnswerValue> elements;
        for (const simdjson::dom::element child : simdjson::dom::array(element))
            elements.push_back(convert(child));
        return AnswerValue::makeArray(std::move(elements));
    }
    case element_type::INT64:
        return AnswerValue::makeInteger(int64_t(element));
    case element_type::UINT64:
        return AnswerValue::makeNumber(static_cast<double>(uint64_t(element)));
    case element_type::DOUBLE:
        return AnswerValue::makeNumber(double(element));
    case element_type::STRING:
        return AnswerValue::makeString(fromView(std::string_view(element)));
    case element_type::BOOL:
        return AnswerValue::makeBool(bool(element));
    case element_type::NULL_VALUE:
        break;
    }
    return AnswerValue::makeNull();
}

[[noreturn]] void fail(const char* what, QStringView name)
{
    throw CallError(std::string(what) + " \"" + name.toString().toStdString() + "\"");
}

const AnswerValue* find(const AnswerValue& object, QStringView name)
{
    if (!object.isObject())
        fail("not an object where a member was expected:", name);
    return object.member(name);
}

qint64 roundedWhole(const AnswerValue& value, QStringView name)
{
    if (const std::optional<qint64> exact = value.exactInteger())
        return *exact;
    const double number = value.number();
    // The range is checked before rounding: converting an out-of-range double is undefined.
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
        fail("number out of range:", name);
    return static_cast<qint64>(std::nearbyint(number));
}

} // namespace

const AnswerValue* AnswerValue::member(QStringView name) const
{
    for (const Member& m : m_members) {
        if (m.name == name)
            return &m.value;
    }
    return nullptr;
}

AnswerValue AnswerValue::makeNull()
{
    return AnswerValue();
}

AnswerValue AnswerValue::makeBool(bool value)
{
    AnswerValue v;
    v.m_kind = Kind::Bool;
    v.m_bool = value;
    return v;
}

AnswerValue AnswerValue::makeNumber(double value)
{
    AnswerValue v;
    v.m_kind = Kind::Number;
    v.m_number = value;
    return v;
}

AnswerValue AnswerValue::makeInteger(qint64 value)
{
    AnswerValue v;
    v.m_kind = Kind::Number;
    v.m_number = static_cast<double>(value);
    v.m_integer = value;
    v.m_exact = true;
    return v;
}

AnswerValue AnswerValue::makeString(QString value)
{
    AnswerValue v;
    v.m_kind = Kind::String;
    v.m_text = std::move(value);
    return v;
}

AnswerValue AnswerValue::makeArray(std::vector<AnswerValue> elements)
{
    AnswerValue v;
    v.m_kind = Kind::Array;
    v.m_elements = std::move(elements);
    return v;
}

AnswerValue AnswerValue::makeObject(std::vector<Member> members)
{
    AnswerValue v;
    v.m_kind = Kind::Object;
    v.m_members = std::move(members);
    return v;
}

AnswerDocument ParseAnswer(const QByteArray& bytes)
{
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    const simdjson::padded_string padded(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (const auto error = parser.parse(padded).get(root))
        throw CallError(std::string("answer is not JSON: ") + simdjson::error_message(error));
    return std::make_shared<const AnswerValue>(convert(root));
}

qint64 ReadAnswerInt(const AnswerValue& object, QStringView name)
{
    const AnswerValue* value = find(object, name);
    if (!value)
        return 0;
    if (value->kind() != AnswerValue::Kind::Number)
        fail("not a number:", name);
    return roundedWhole(*value, name);
}

QString ReadAnswerText(const AnswerValue& object, QStringView name)
{
    const AnswerValue* value = find(object, name);
    if (!value)
        return {};
    if (value->kind() != AnswerValue::Kind::String)
        fail("not a string:", name);
    return value->text();
}

bool ReadAnswerBool(const AnswerValue& object, QStringView name)
{
    const AnswerValue* value = find(object, name);
    if (!value)
        return false;
    if (value->kind() != AnswerValue::Kind::Bool)
        fail("not a boolean:", name);
    return value->boolean();
}

qint64 ReadAnswerWhole(const AnswerValue& object, QStringView name)
{
    const AnswerValue* value = find(object, name);
    if (!value)
        return 0;
    if (value->kind() == AnswerValue::Kind::Number)
        return roundedWhole(*value, name);
    if (value->kind() == AnswerValue::Kind::String) {
        bool ok = false;
        const qint64 whole = value->text().toLongLong(&ok);
        if (ok)
            return whole;
        fail("text is not a whole number:", name);
    }
    fail("neither a number nor a text:", name);
}

const AnswerValue& AnswerMember(const AnswerValue& object, QStringView name, AnswerValue::Kind kind)
{
    const AnswerValue* value = find(object, name);
    if (!value)
        fail("member absent:", name);
    if (value->kind() != kind)
        fail("member of the wrong kind:", name);
    return *value;
}

const AnswerValue& AnswerElement(const AnswerValue& array, qsizetype index, AnswerValue::Kind kind)
{
    const QString name = QStringLiteral("[%1]").arg(index);
    if (!array.isArray())
        fail("not an array where an element was expected:", name);
    if (index < 0 || index >= static_cast<qsizetype>(array.elements().size()))
        fail("element absent:", name);
    const AnswerValue& value = array.elements()[static_cast<size_t>(index)];
    if (value.kind() != kind)
        fail("element of the wrong kind:", name);
    return value;
}
