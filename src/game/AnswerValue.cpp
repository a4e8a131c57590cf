#include "game/AnswerValue.h"

#include "game/CallError.h"

#include <simdjson.h>

#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

[[noreturn]] void notJson(simdjson::error_code error)
{
    throw CallError(std::string("answer is not JSON: ") + simdjson::error_message(error));
}

template <typename T> T take(simdjson::simdjson_result<T> result)
{
    T value{};
    if (const simdjson::error_code error = std::move(result).get(value))
        notJson(error);
    return value;
}

// Walks the document once, in order, copying every value out of the parser. Member names repeat in
// every element of a list (a friend list: the same few names ten thousand times; a floor: the same
// dozen in every chair), so each name is held once and shared.
class Converter {
public:
    // share: a long answer; every member name is held once, however many there are. A short one shares
    // its first few dozen names: the ones its lists repeat.
    explicit Converter(bool share) : m_share(share) {}

    // V: the document (its root may be a scalar) or a value inside it; enclosing: how many arrays and
    // objects hold it. leaveOut: the name of a member of this object whose members are checked but not
    // kept (the first member of that name, when it is an object); deeper objects keep everything.
    template <typename V> AnswerValue convert(V& value, int enclosing, QStringView leaveOut = {})
    {
        using simdjson::ondemand::json_type;
        const json_type type = take(value.type());
        // Refused before stepping in: each level is a frame of this walk on the thread's stack.
        const int depth = enclosing + 1;
        if ((type == json_type::object || type == json_type::array) && depth > MaxAnswerDepth)
            tooDeep();
        switch (type) {
        case json_type::object: {
            // The members gather on the walk's own stack (deeper objects push theirs above and take them
            // off again) and move from there into a list of their exact number: one allocation per
            // object, not one per doubling, and no spare room.
            const size_t first = m_members.size();
            bool leaving = !leaveOut.isEmpty();
            for (auto field : take(value.get_object())) {
                const std::string_view key = take(field.unescaped_key());
                simdjson::ondemand::value child = take(field.value());
                QString name = m_share ? nameOf(key) : shortNameOf(key);
                if (leaving && name == leaveOut) {
                    leaving = false; // a later member of the same name is not the one a lookup finds
                    if (take(child.type()) == json_type::object) {
                        check(child, depth);
                        m_leftOut = true;
                        m_members.push_back(AnswerValue::Member{std::move(name), AnswerValue::makeObject({})});
                        continue;
                    }
                }
                AnswerValue converted = convert(child, depth);
                m_members.push_back(AnswerValue::Member{std::move(name), std::move(converted)});
            }
            return AnswerValue::makeObject(takeFrom(m_members, first));
        }
        case json_type::array: {
            const size_t first = m_elements.size();
            for (auto element : take(value.get_array())) {
                simdjson::ondemand::value child = take(std::move(element));
                AnswerValue converted = convert(child, depth);
                m_elements.push_back(std::move(converted));
            }
            return AnswerValue::makeArray(takeFrom(m_elements, first));
        }
        case json_type::number:
            switch (take(value.get_number_type())) {
            case simdjson::ondemand::number_type::signed_integer:
                return AnswerValue::makeInteger(take(value.get_int64()));
            case simdjson::ondemand::number_type::unsigned_integer:
                return AnswerValue::makeNumber(static_cast<double>(take(value.get_uint64())));
            case simdjson::ondemand::number_type::floating_point_number:
                break;
            }
            return AnswerValue::makeNumber(take(value.get_double()));
        case json_type::string:
            return AnswerValue::makeString(fromView(take(value.get_string())));
        case json_type::boolean:
            return AnswerValue::makeBool(take(value.get_bool()));
        case json_type::null:
            if (!take(value.is_null()))
                notJson(simdjson::INCORRECT_TYPE);
            break;
        }
        return AnswerValue::makeNull();
    }

    // Whether convert left a list's members out.
    bool leftOut() const { return m_leftOut; }

private:
    // Converts each member of an object and lets it go: the text is checked as converting it would check
    // it, and at most one member is held at any time. enclosing: as for convert.
    void check(simdjson::ondemand::value& object, int enclosing)
    {
        const int depth = enclosing + 1;
        if (depth > MaxAnswerDepth)
            tooDeep();
        for (auto field : take(object.get_object())) {
            take(field.unescaped_key());
            simdjson::ondemand::value child = take(field.value());
            convert(child, depth);
        }
    }

    // The top of a walk stack from `first` on, moved into a list of its own.
    template <typename T> static std::vector<T> takeFrom(std::vector<T>& stack, size_t first)
    {
        const auto begin = stack.begin() + static_cast<std::ptrdiff_t>(first);
        std::vector<T> taken(std::make_move_iterator(begin), std::make_move_iterator(stack.end()));
        stack.erase(begin, stack.end());
        return taken;
    }

    [[noreturn]] static void tooDeep()
    {
        throw CallError("answer nested deeper than " + std::to_string(MaxAnswerDepth) + " arrays and objects");
    }

    QString nameOf(std::string_view key)
    {
        // The key's text stays in the parser's buffer for as long as the document is walked.
        const auto known = m_names.find(key);
        if (known != m_names.end())
            return known->second;
        return m_names.emplace(key, fromView(key)).first->second;
    }

    // A short answer's names, looked up in a short list: cheaper than a hash table for the few an answer
    // has, and bounded, so an answer of many distinct names costs a copy of each beyond the first few.
    // The search begins after the name found last: the objects of a list name their members in the same
    // order, so the name looked for is mostly the next one.
    QString shortNameOf(std::string_view key)
    {
        const size_t count = m_shortNames.size();
        for (size_t k = 0, i = m_nextName; k < count; ++k, ++i) {
            if (i == count)
                i = 0;
            if (m_shortNames[i].first == key) {
                m_nextName = i + 1;
                return m_shortNames[i].second;
            }
        }
        QString name = fromView(key);
        if (count < ShortNamesKept) {
            if (m_shortNames.empty())
                m_shortNames.reserve(ShortNamesKept);
            m_shortNames.emplace_back(key, name);
            m_nextName = count + 1;
        }
        return name;
    }

    static constexpr size_t ShortNamesKept = 32;

    bool m_share;
    bool m_leftOut = false;
    std::unordered_map<std::string_view, QString> m_names;
    std::vector<std::pair<std::string_view, QString>> m_shortNames;
    size_t m_nextName = 0;
    // The walk's stacks: the members and elements of the objects and arrays being converted.
    std::vector<AnswerValue::Member> m_members;
    std::vector<AnswerValue> m_elements;
};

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

const QString& AnswerValue::text() const
{
    static const QString none;
    const auto* text = std::get_if<QString>(&m_content);
    return text ? *text : none;
}

const std::vector<AnswerValue>& AnswerValue::elements() const
{
    static const std::vector<AnswerValue> none;
    const auto* elements = std::get_if<std::vector<AnswerValue>>(&m_content);
    return elements ? *elements : none;
}

const std::vector<AnswerValue::Member>& AnswerValue::members() const
{
    static const std::vector<Member> none;
    const auto* members = std::get_if<std::vector<Member>>(&m_content);
    return members ? *members : none;
}

const AnswerValue* AnswerValue::member(QStringView name) const
{
    for (const Member& m : members()) {
        // The names are short: compared here, without a call for each.
        if (m.name.size() == name.size() &&
            std::char_traits<char16_t>::compare(reinterpret_cast<const char16_t*>(m.name.constData()), name.utf16(),
                                                size_t(name.size())) == 0)
            return &m.value;
    }
    return nullptr;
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
    v.m_integer = value;
    v.m_exact = true;
    return v;
}

AnswerValue AnswerValue::makeString(QString value)
{
    AnswerValue v;
    v.m_kind = Kind::String;
    v.m_content = std::move(value);
    return v;
}

AnswerValue AnswerValue::makeArray(std::vector<AnswerValue> elements)
{
    AnswerValue v;
    v.m_kind = Kind::Array;
    v.m_content = std::move(elements);
    return v;
}

AnswerValue AnswerValue::makeObject(std::vector<Member> members)
{
    AnswerValue v;
    v.m_kind = Kind::Object;
    v.m_content = std::move(members);
    return v;
}

namespace {

// The parser reads a little past the end of the text: where the array has that room spare (it usually
// has, having grown as the answer arrived), the text is read where it lies, else from a padded copy.
simdjson::padded_string_view paddedText(const QByteArray& bytes, std::optional<simdjson::padded_string>& copy)
{
    const size_t size = static_cast<size_t>(bytes.size());
    if (size_t(bytes.capacity()) >= size + simdjson::SIMDJSON_PADDING)
        return simdjson::padded_string_view(bytes.constData(), size, size_t(bytes.capacity()));
    return copy.emplace(bytes.constData(), size);
}

// One value and nothing after it.
void checkNothingAfter(simdjson::ondemand::document& document)
{
    const char* rest = nullptr;
    if (document.current_location().get(rest) != simdjson::OUT_OF_BOUNDS)
        notJson(simdjson::TRAILING_CONTENT);
}

// Answers longer than this hold every member name once.
constexpr size_t ShortAnswerBytes = 4096;

} // namespace

AnswerDocument ParseAnswer(const QByteArray& bytes)
{
    // On demand: the parser keeps a position per structural character and the unescaped strings, not
    // a whole tape of the document besides the tree made from it, which for a large answer (a friend
    // list) is several times its size. Most answers are short: their parser is kept by the thread and
    // used again; a long one gets a parser of its own, so its buffers are given back with it.
    constexpr size_t KeptParserBytes = 64 * 1024;
    thread_local simdjson::ondemand::parser kept(KeptParserBytes);
    const size_t size = static_cast<size_t>(bytes.size());
    std::optional<simdjson::ondemand::parser> own;
    simdjson::ondemand::parser& parser = size <= KeptParserBytes ? kept : own.emplace();
    std::optional<simdjson::padded_string> copy;
    simdjson::ondemand::document document = take(parser.iterate(paddedText(bytes, copy)));
    Converter converter(size > ShortAnswerBytes);
    AnswerValue root = converter.convert(document, 0);
    checkNothingAfter(document);
    return std::make_shared<const AnswerValue>(std::move(root));
}

struct LongAnswerParser::Impl {
    simdjson::ondemand::parser parser;
};

LongAnswerParser::LongAnswerParser() : m_impl(std::make_unique<Impl>()) {}

LongAnswerParser::~LongAnswerParser() = default;

// The parser and the text it points into, kept together between the walks: not the thread's parser, as
// the second walk may run on another thread than the first.
struct LongAnswer::Walk {
    QByteArray bytes;
    std::optional<simdjson::padded_string> copy;
    std::optional<simdjson::ondemand::parser> own;
    simdjson::ondemand::parser* parser = nullptr;
    simdjson::ondemand::document document;
    bool listLeftOut = false;
};

LongAnswer::LongAnswer(const QByteArray& bytes, QStringView list, LongAnswerParser* shared)
    : m_walk(std::make_unique<Walk>()), m_list(list.toString())
{
    Walk& walk = *m_walk;
    walk.bytes = bytes;
    walk.parser = shared ? &shared->m_impl->parser : &walk.own.emplace();
    // A shared parser too small for this text would take its new room while still holding the old:
    // the old room goes first, so the two are never held at once.
    if (walk.parser->capacity() != 0 && walk.parser->capacity() < size_t(bytes.size()) &&
        walk.parser->allocate(0) != simdjson::SUCCESS)
        throw CallError("no room to read the answer");
    walk.document = take(walk.parser->iterate(paddedText(walk.bytes, walk.copy)));
    Converter converter(size_t(bytes.size()) > ShortAnswerBytes);
    AnswerValue root = converter.convert(walk.document, 0, m_list);
    checkNothingAfter(walk.document);
    walk.listLeftOut = converter.leftOut();
    m_root = std::make_shared<const AnswerValue>(std::move(root));
}

LongAnswer::~LongAnswer() = default;

void LongAnswer::forEachListMember(const std::function<void(const AnswerValue::Member&)>& read)
{
    Walk& walk = *m_walk;
    if (!walk.listLeftOut)
        return;
    // The first walk checked the whole text, so nothing here can be refused. The rewind writes the
    // unescaped strings over those of the first walk: a fresh converter, whose shared names point there.
    walk.document.rewind();
    Converter converter(true);
    for (auto field : take(walk.document.get_object())) {
        if (fromView(take(field.unescaped_key())) != m_list)
            continue;
        simdjson::ondemand::value list = take(field.value());
        for (auto member : take(list.get_object())) {
            QString name = fromView(take(member.unescaped_key()));
            simdjson::ondemand::value child = take(member.value());
            read(AnswerValue::Member{std::move(name), converter.convert(child, 2)}); // in the root, in the list
        }
        return;
    }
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
