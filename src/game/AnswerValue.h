#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// A parsed JSON answer, kept as an owned tree: members stay in document order (duplicates
// included; a lookup finds the first), strings are copied out of the parser, so an answer stays
// readable after the parser has moved on to the next call.
class AnswerValue {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };
    struct Member;

    AnswerValue() = default;

    Kind kind() const { return m_kind; }
    bool isObject() const { return m_kind == Kind::Object; }
    bool isArray() const { return m_kind == Kind::Array; }

    bool boolean() const { return m_bool; }
    double number() const { return m_exact ? static_cast<double>(m_integer) : m_number; }
    // The exact value of an integer literal that fits in 64 signed bits.
    std::optional<qint64> exactInteger() const { return m_exact ? std::optional<qint64>(m_integer) : std::nullopt; }
    const QString& text() const;
    const std::vector<AnswerValue>& elements() const;
    const std::vector<Member>& members() const;

    // The first member of that name; nullptr when absent or when this is not an object.
    const AnswerValue* member(QStringView name) const;

    static AnswerValue makeNull();
    static AnswerValue makeBool(bool value);
    static AnswerValue makeNumber(double value);
    static AnswerValue makeInteger(qint64 value);
    static AnswerValue makeString(QString value);
    static AnswerValue makeArray(std::vector<AnswerValue> elements);
    static AnswerValue makeObject(std::vector<Member> members);

private:
    Kind m_kind = Kind::Null;
    bool m_bool = false;
    bool m_exact = false;
    union { // which one: m_exact
        double m_number = 0;
        qint64 m_integer;
    };
    // A value is one of these at most: a friend list of ten thousand answers in a few hundred thousand
    // values, so each carries only what its kind needs.
    std::variant<std::monostate, QString, std::vector<AnswerValue>, std::vector<Member>> m_content;
};

struct AnswerValue::Member {
    QString name;
    AnswerValue value;
};

// Defined only here: building a value builds its member list, whose element type has to be complete
// by then (GCC lets it pass inside the class, clang does not).
inline AnswerValue AnswerValue::makeNull()
{
    return AnswerValue();
}

using AnswerDocument = std::shared_ptr<const AnswerValue>;

// How deep arrays and objects may nest in an answer, the outermost counting as one. The game's answers
// nest a handful of levels; a deeper one is refused before it is walked, so reading an answer never
// takes more than a few dozen frames of the thread's stack, and no tree deeper than this is ever built.
constexpr int MaxAnswerDepth = 64;

// Parses the bytes as received ("\u" escapes become their characters). Throws CallError for
// anything that is not one well-formed JSON value in valid UTF-8, and for one nested deeper than
// MaxAnswerDepth.
AnswerDocument parseAnswer(const QByteArray& bytes);

// A parser that long answers read one after the other share: the room the first one took (several
// times the size of its text) is used again by the next, instead of being given back and asked for
// anew, which would leave the second one's room in the program's heap once given back. One long answer
// at a time; whoever made it lets it go when the series ends (the two friend lists of a roster).
class LongAnswerParser {
public:
    LongAnswerParser();
    ~LongAnswerParser();
    LongAnswerParser(const LongAnswerParser&) = delete;
    LongAnswerParser& operator=(const LongAnswerParser&) = delete;

private:
    friend class LongAnswer;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// An answer with one long list, read from the parser as it goes instead of kept whole: a friend list of
// ten thousand members is megabytes as a tree, one member at a time a few hundred bytes. It accepts and
// refuses exactly what parseAnswer does, and each member it gives is the tree parseAnswer would hold.
class LongAnswer {
public:
    // Checks the whole text as parseAnswer does (throws CallError) and keeps the root as a tree in which
    // the list, the root's first member named `list` when that is an object, has no members. shared:
    // the parser to read with, which must outlive this answer; without one it has a parser of its own.
    LongAnswer(const QByteArray& bytes, QStringView list, LongAnswerParser* shared = nullptr);
    ~LongAnswer();
    LongAnswer(const LongAnswer&) = delete;
    LongAnswer& operator=(const LongAnswer&) = delete;

    const AnswerDocument& root() const { return m_root; }
    // Each member of the list in document order, duplicates included, as a tree that lives while `read`
    // runs; none when the root has no such object. An exception from `read` ends the walk and passes on.
    // Walks the text again each time: a member is never kept.
    void forEachListMember(const std::function<void(const AnswerValue::Member&)>& read);

private:
    struct Walk;
    std::unique_ptr<Walk> m_walk;
    QString m_list;
    AnswerDocument m_root;
};

// The reading rules every handler uses. Each throws CallError where the rule says "fails", which
// makes the call write its failure line.

// A number rounded to the nearest whole number (halves to even); 0 when absent.
qint64 readAnswerInt(const AnswerValue& object, QStringView name);
// A string's text; empty when absent.
QString readAnswerText(const AnswerValue& object, QStringView name);
// A JSON boolean; false when absent.
bool readAnswerBool(const AnswerValue& object, QStringView name);
// A number (rounded as above) or a text holding a whole number; 0 when absent.
qint64 readAnswerWhole(const AnswerValue& object, QStringView name);
// Stepping into a member or an element that must exist and be of the given kind.
const AnswerValue& answerMember(const AnswerValue& object, QStringView name,
                                AnswerValue::Kind kind = AnswerValue::Kind::Object);
const AnswerValue& answerElement(const AnswerValue& array, qsizetype index,
                                 AnswerValue::Kind kind = AnswerValue::Kind::Object);
