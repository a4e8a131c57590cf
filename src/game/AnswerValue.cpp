#include "game/AnswerValue.h"

#include "net/CallError.h"

#include <simdjson.h>

#include <algorithm>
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

// The stacks a walk gathers the members and elements of its open objects and arrays on, and the names a
// short answer shares: one set per thread, kept from one answer to the next, so an answer of a few
// members asks for no room but its own lists. A walk begun inside another (a handler reading an answer
// while a long list is walked) works above the other's entries and leaves them as it found them.
struct WalkStacks {
    std::vector<AnswerValue::Member> members;
    std::vector<AnswerValue> elements;
    // The names a short answer shares (see Converter::shortNameOf), each with its tag.
    std::vector<std::pair<quint64, std::string_view>> nameTags;
    std::vector<QString> names;
};

WalkStacks& walkStacks()
{
    thread_local WalkStacks stacks;
    return stacks;
}

// Walks the document once, in order, copying every value out of the parser. Member names repeat in
// every element of a list (a friend list: the same few names ten thousand times; a floor: the same
// dozen in every chair), so each name is held once and shared.
class Converter {
public:
    enum class Names {
        Copied,    // a tiny answer (a call's confirmation) repeats no name: each is copied as it comes
        SharedFew, // a short one shares its first few dozen: the ones its lists repeat
        SharedAll, // a long one holds every name once, however many there are
    };
    // How an answer of this many bytes holds its names.
    static Names namesFor(size_t bytes)
    {
        return bytes > ShortAnswerBytes   ? Names::SharedAll
               : bytes >= TinyAnswerBytes ? Names::SharedFew
                                          : Names::Copied;
    }

    explicit Converter(Names names)
        : m_namesHeld(names), m_stacks(walkStacks()), m_membersBase(m_stacks.members.size()),
          m_elementsBase(m_stacks.elements.size()), m_namesBase(m_stacks.names.size()), m_nextName(m_namesBase)
    {}
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // The walk's names go (they point into its text), and what a walk that failed half-way left on the
    // stacks; after a very long list the room does too.
    ~Converter()
    {
        auto& members = m_stacks.members;
        auto& elements = m_stacks.elements;
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(m_membersBase), members.end());
        elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(m_elementsBase), elements.end());
        m_stacks.nameTags.resize(m_namesBase);
        m_stacks.names.resize(m_namesBase);
        if (members.empty() && members.capacity() > KeptStackEntries)
            members = {};
        if (elements.empty() && elements.capacity() > KeptStackEntries)
            elements = {};
    }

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
            std::vector<AnswerValue::Member>& members = m_stacks.members;
            const size_t first = members.size();
            bool leaving = !leaveOut.isEmpty();
            for (auto field : take(value.get_object())) {
                const std::string_view key = take(field.unescaped_key());
                simdjson::ondemand::value child = take(field.value());
                QString name = m_namesHeld == Names::SharedAll   ? nameOf(key)
                               : m_namesHeld == Names::SharedFew ? shortNameOf(key)
                                                                 : fromView(key);
                if (leaving && name == leaveOut) {
                    leaving = false; // a later member of the same name is not the one a lookup finds
                    if (take(child.type()) == json_type::object) {
                        check(child, depth);
                        m_leftOut = true;
                        members.push_back(AnswerValue::Member{std::move(name), AnswerValue::makeObject({})});
                        continue;
                    }
                }
                AnswerValue converted = convert(child, depth);
                members.push_back(AnswerValue::Member{std::move(name), std::move(converted)});
            }
            return AnswerValue::makeObject(takeFrom(members, first));
        }
        case json_type::array: {
            std::vector<AnswerValue>& elements = m_stacks.elements;
            const size_t first = elements.size();
            for (auto element : take(value.get_array())) {
                simdjson::ondemand::value child = take(std::move(element));
                AnswerValue converted = convert(child, depth);
                elements.push_back(std::move(converted));
            }
            return AnswerValue::makeArray(takeFrom(elements, first));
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
    // The search begins after the name found last (the objects of a list name their members in the same
    // order, so the name looked for is mostly the next one) and compares tags: the length and the first
    // seven bytes, which for most names are the whole name.
    QString shortNameOf(std::string_view key)
    {
        quint64 tag = std::min<size_t>(key.size(), 0xff);
        for (size_t i = 0; i < key.size() && i < 7; ++i)
            tag |= quint64(static_cast<unsigned char>(key[i])) << (8 * (i + 1));
        auto& tags = m_stacks.nameTags;
        auto& names = m_stacks.names;
        const size_t end = names.size();
        for (size_t k = m_namesBase, i = m_nextName; k < end; ++k, ++i) {
            if (i == end)
                i = m_namesBase;
            if (tags[i].first == tag && (key.size() <= 7 || tags[i].second == key)) {
                m_nextName = i + 1;
                return names[i];
            }
        }
        QString name = fromView(key);
        if (end - m_namesBase < ShortNamesShared) {
            tags.emplace_back(tag, key);
            names.push_back(name);
            m_nextName = end + 1;
        }
        return name;
    }

    static constexpr size_t ShortNamesShared = 32;
    // Entries a walk stack keeps room for between answers (a few kilobytes).
    static constexpr size_t KeptStackEntries = 256;

    // Answers from this many bytes on share their names; longer than ShortAnswerBytes, every name.
    static constexpr size_t TinyAnswerBytes = 512;
    static constexpr size_t ShortAnswerBytes = 4096;

    const Names m_namesHeld;
    bool m_leftOut = false;
    std::unordered_map<std::string_view, QString> m_names;
    WalkStacks& m_stacks;
    const size_t m_membersBase;
    const size_t m_elementsBase;
    const size_t m_namesBase;
    size_t m_nextName;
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

} // namespace

AnswerDocument parseAnswer(const QByteArray& bytes)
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
    Converter converter(Converter::namesFor(size));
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
    Converter converter(Converter::namesFor(size_t(bytes.size())));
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
    Converter converter(Converter::Names::SharedAll);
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

qint64 readAnswerInt(const AnswerValue& object, QStringView name)
{
    const AnswerValue* value = find(object, name);
    if (!value)
        return 0;
    if (value->kind() != AnswerValue::Kind::Number)
        fail("not a number:", name);
    return roundedWhole(*value, name);
}

QString readAnswerText(const AnswerValue& object, QStringView name)
{
    const AnswerValue* value = find(object, name);
    if (!value)
        return {};
    if (value->kind() != AnswerValue::Kind::String)
        fail("not a string:", name);
    return value->text();
}

bool readAnswerBool(const AnswerValue& object, QStringView name)
{
    const AnswerValue* value = find(object, name);
    if (!value)
        return false;
    if (value->kind() != AnswerValue::Kind::Bool)
        fail("not a boolean:", name);
    return value->boolean();
}

qint64 readAnswerWhole(const AnswerValue& object, QStringView name)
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

const AnswerValue& answerMember(const AnswerValue& object, QStringView name, AnswerValue::Kind kind)
{
    const AnswerValue* value = find(object, name);
    if (!value)
        fail("member absent:", name);
    if (value->kind() != kind)
        fail("member of the wrong kind:", name);
    return *value;
}

const AnswerValue& answerElement(const AnswerValue& array, qsizetype index, AnswerValue::Kind kind)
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
