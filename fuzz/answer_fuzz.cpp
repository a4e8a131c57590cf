// Game answers: the JSON parser, every reading rule on every member and element of what it gives,
// the long answer read member by member against the tree, then the handlers that read whole floors and
// friend lists. A reading rule may refuse a value (a CallError, which the call turns into its failure
// line); it must never do anything else.
#include "FuzzSupport.h"

#include "friends/FriendRoster.h"
#include "friends/FriendStore.h"
#include "game/AnswerValue.h"
#include "game/OwnStore.h"
#include "net/CallError.h"

#include <functional>
#include <optional>
#include <vector>

namespace {

using Kind = AnswerValue::Kind;
constexpr Kind AllKinds[] = {Kind::Null, Kind::Bool, Kind::Number, Kind::String, Kind::Array, Kind::Object};

// Looks a name up a few members into each object only: every lookup walks the members, and reading
// each of ten thousand members by name would measure the harness, not the parser.
constexpr size_t NamesReadPerObject = 32;

template <typename Fn> bool refused(Fn&& fn)
{
    try {
        fn();
        return false;
    } catch (const CallError&) {
        return true;
    }
}

void readObject(const AnswerValue& object, const AnswerValue::Member& m)
{
    // Lookups find the first member of a name; a later duplicate is never what is read.
    const AnswerValue* first = object.member(m.name);
    Fuzz::check(first != nullptr, "a member is not found by its own name", m.name);
    const Kind kind = first->kind();

    qint64 number = 0;
    const bool intRefused = refused([&] { number = readAnswerInt(object, m.name); });
    Fuzz::check(intRefused == (kind != Kind::Number) || (kind == Kind::Number && !first->exactInteger()),
                "ReadAnswerInt refused a number or read a non-number", m.name);
    if (!intRefused && first->exactInteger())
        Fuzz::check(number == *first->exactInteger(), "ReadAnswerInt changed an exact integer", m.name);

    QString text;
    const bool textRefused = refused([&] { text = readAnswerText(object, m.name); });
    Fuzz::check(textRefused == (kind != Kind::String), "ReadAnswerText and the member's kind disagree", m.name);
    if (!textRefused)
        Fuzz::check(text == first->text(), "ReadAnswerText changed the text", m.name);

    bool flag = false;
    const bool boolRefused = refused([&] { flag = readAnswerBool(object, m.name); });
    Fuzz::check(boolRefused == (kind != Kind::Bool), "ReadAnswerBool and the member's kind disagree", m.name);
    if (!boolRefused)
        Fuzz::check(flag == first->boolean(), "ReadAnswerBool changed the value", m.name);

    refused([&] { readAnswerWhole(object, m.name); });

    for (const Kind k : AllKinds) {
        const AnswerValue* found = nullptr;
        const bool memberRefused = refused([&] { found = &answerMember(object, m.name, k); });
        Fuzz::check(memberRefused == (k != kind), "AnswerMember and the member's kind disagree", m.name);
        Fuzz::check(memberRefused || found == first, "AnswerMember stepped into another member", m.name);
    }
}

void readArray(const AnswerValue& array)
{
    const auto size = static_cast<qsizetype>(array.elements().size());
    for (const qsizetype index : {qsizetype(-1), qsizetype(0), size - 1, size}) {
        for (const Kind k : AllKinds) {
            const AnswerValue* found = nullptr;
            const bool elementRefused = refused([&] { found = &answerElement(array, index, k); });
            const bool present = index >= 0 && index < size;
            Fuzz::check(elementRefused || (present && found == &array.elements()[size_t(index)] && found->kind() == k),
                        "AnswerElement gave what it should have refused");
        }
    }
}

void readEverything(const AnswerValue& value)
{
    if (value.isObject()) {
        size_t read = 0;
        for (const AnswerValue::Member& m : value.members()) {
            if (read++ < NamesReadPerObject)
                readObject(value, m);
            readEverything(m.value);
        }
    } else {
        // Every member reader refuses a value that is not an object.
        Fuzz::check(refused([&] { readAnswerInt(value, u"error"); }), "a member read from a non-object");
        Fuzz::check(refused([&] { answerMember(value, u"result"); }), "a member stepped into in a non-object");
    }
    if (value.isArray()) {
        readArray(value);
        for (const AnswerValue& element : value.elements())
            readEverything(element);
    } else {
        Fuzz::check(refused([&] { answerElement(value, 0); }), "an element taken from a non-array");
    }
}

bool same(const AnswerValue& a, const AnswerValue& b)
{
    if (a.kind() != b.kind() || a.boolean() != b.boolean() || a.exactInteger() != b.exactInteger() ||
        a.text() != b.text() || a.elements().size() != b.elements().size() || a.members().size() != b.members().size())
        return false;
    // NaN never comes out of a parse, so numbers compare as they are.
    if (a.kind() == Kind::Number && a.number() != b.number())
        return false;
    for (size_t i = 0; i < a.elements().size(); ++i) {
        if (!same(a.elements()[i], b.elements()[i]))
            return false;
    }
    for (size_t i = 0; i < a.members().size(); ++i) {
        if (a.members()[i].name != b.members()[i].name || !same(a.members()[i].value, b.members()[i].value))
            return false;
    }
    return true;
}

// A long answer read with "result" as its list: refused exactly when the tree is, and its root with the
// walked members put back is the tree.
void compareLongAnswer(const QByteArray& bytes, const AnswerValue* tree)
{
    std::optional<LongAnswer> answer;
    try {
        answer.emplace(bytes, u"result");
    } catch (const CallError&) {
        Fuzz::check(!tree, "LongAnswer refused what ParseAnswer read");
        return;
    }
    Fuzz::check(tree != nullptr, "LongAnswer read what ParseAnswer refused");
    std::vector<AnswerValue::Member> walked;
    answer->forEachListMember([&](const AnswerValue::Member& m) { walked.push_back(m); });
    const AnswerValue& root = *answer->root();
    if (!root.isObject()) {
        Fuzz::check(walked.empty() && same(root, *tree), "LongAnswer changed a root that is no object");
        return;
    }
    std::vector<AnswerValue::Member> members = root.members();
    for (AnswerValue::Member& m : members) {
        if (m.name == u"result") {
            if (m.value.isObject()) {
                Fuzz::check(m.value.members().empty(), "LongAnswer kept the list in its tree");
                m.value = AnswerValue::makeObject(std::move(walked));
                walked.clear();
            }
            break;
        }
    }
    Fuzz::check(walked.empty(), "LongAnswer walked a list it did not leave out");
    Fuzz::check(same(AnswerValue::makeObject(std::move(members)), *tree), "LongAnswer and ParseAnswer disagree");

    // The friend list read one friend at a time leaves the rows and the log that the tree leaves.
    const auto rowsAndLog = [](const Fuzz::Session& s, bool refusedRead) {
        QStringList out{refusedRead ? QStringLiteral("refused") : QStringLiteral("read")};
        for (const FriendRow& row : s.state.friendRows()) {
            const FriendRecord& f = *row.record;
            out << QStringLiteral("%1|%2|%3|%4|").arg(f.Uid).arg(f.Exp).arg(f.UFrom).arg(f.Nickname) +
                       QString::fromUtf8(f.Floors);
        }
        // Without the time each line starts with: the two reads may fall in different seconds.
        for (const QString& line : s.state.logLines())
            out << line.mid(line.indexOf(QStringLiteral(" [大楼]")));
        return out;
    };
    const std::pair<void (*)(GameSession&, const AnswerValue&), void (*)(GameSession&, LongAnswer&)> handlers[] = {
        {RefreshQzoneFriendAnswer, refreshQzoneFriendList}, {RefreshPengyouFriendAnswer, refreshPengyouFriendList}};
    for (const auto& handler : handlers) {
        Fuzz::Session byTree;
        const bool treeRefused = refused([&] { handler.first(byTree.session, *tree); });
        Fuzz::Session byList;
        const bool listRefused = refused([&] { handler.second(byList.session, *answer); });
        Fuzz::check(rowsAndLog(byTree, treeRefused) == rowsAndLog(byList, listRefused),
                    "the friend list read from the text differs from the tree's");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    AnswerDocument answer;
    try {
        answer = parseAnswer(bytes);
    } catch (const CallError&) {
        compareLongAnswer(bytes, nullptr);
        return 0;
    }
    Fuzz::check(answer != nullptr, "ParseAnswer gave no document");
    compareLongAnswer(bytes, answer.get());
    readEverything(*answer);

    // The handlers that read the most of an answer, each on a fresh session.
    const std::function<void(GameSession&, const AnswerValue&)> handlers[] = {
        ApplyOwnStore, EnterFriendStoreAnswer, RefreshQzoneFriendAnswer, RefreshPengyouFriendAnswer};
    for (const auto& handler : handlers) {
        Fuzz::Session s;
        refused([&] { handler(s.session, *answer); });
    }
    return 0;
}
