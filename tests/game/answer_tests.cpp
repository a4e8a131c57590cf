// The pieces every game call is read with: the answer tree and its reading rules, the form body,
// the decompressor, the pattern helper, error texts and refusal lines.
#include "Compression.h"
#include "ManualClock.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include "core/Pattern.h"
#include "game/AnswerValue.h"
#include "game/ErrorText.h"
#include "game/GameCall.h"
#include "net/CallError.h"
#include "net/Decompressor.h"
#include "net/HttpClient.h"
#include "net/Inflater.h"
#include "state/ShownState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using tallosim::compressBytes;

// The reference points into one static document that the next call replaces, so a test must be
// done with one answer before it parses another. The text is taken up to its first zero byte,
// which a const char* cannot carry past.
const AnswerValue& parsed(const char* json)
{
    static AnswerDocument keep;
    keep = parseAnswer(QByteArray(json));
    return *keep;
}

// A value written out whole, kinds and the exactness of numbers included: two values read the same
// exactly when they describe the same.
QString describe(const AnswerValue& value)
{
    // The recursion goes through arrays and objects in document order and drops no duplicates, so
    // two trees that differ just in the order of their members give different descriptions.
    switch (value.kind()) {
    case AnswerValue::Kind::Null:
        return QStringLiteral("null");
    case AnswerValue::Kind::Bool:
        return value.boolean() ? QStringLiteral("true") : QStringLiteral("false");
    case AnswerValue::Kind::Number:
        // An integer held exactly and a double get different prefixes, so an integer that lost its
        // exactness shows up even if its digits look alike. Seventeen significant digits are
        // enough to tell any two doubles apart.
        return value.exactInteger() ? QStringLiteral("int:%1").arg(*value.exactInteger())
                                    : QStringLiteral("double:%1").arg(value.number(), 0, 'g', 17);
    case AnswerValue::Kind::String:
        return QLatin1Char('"') + value.text() + QLatin1Char('"');
    case AnswerValue::Kind::Array: {
        QStringList parts;
        for (const AnswerValue& element : value.elements())
            parts << describe(element);
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case AnswerValue::Kind::Object: {
        QStringList parts;
        for (const AnswerValue::Member& m : value.members())
            parts << m.name + QLatin1Char(':') + describe(m.value);
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    }
    // Reached only for a kind outside the enumerators above, since each case returns.
    return {};
}

// The members of a long answer's list, as its walk hands them over.
std::vector<AnswerValue::Member> walked(LongAnswer& answer)
{
    std::vector<AnswerValue::Member> members;
    // Each member is copied out of the walk, so the result does not depend on how long the
    // reference given to the callback stays valid.
    answer.forEachListMember([&](const AnswerValue::Member& m) { members.push_back(m); });
    return members;
}

} // namespace

TEST(AnswerParse, KeepsDocumentOrderDuplicatesAndEscapes)
{
    const AnswerValue& root = parsed(R"({"z":1,"a":{"k":"\u4f60\u597d"},"z":2,"m":[1,"x",null,true]})");
    ASSERT_TRUE(root.isObject());
    QStringList names;
    for (const auto& m : root.members())
        names << m.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("z"), QStringLiteral("m")}));
    EXPECT_EQ(readAnswerInt(root, u"z"), 1) << "the first of duplicate members is the one read";
    EXPECT_EQ(readAnswerText(answerMember(root, u"a"), u"k"), QStringLiteral("你好"));
    const AnswerValue& array = answerMember(root, u"m", AnswerValue::Kind::Array);
    ASSERT_EQ(array.elements().size(), 4u);
    EXPECT_EQ(array.elements()[1].text(), QStringLiteral("x"));
    EXPECT_EQ(array.elements()[2].kind(), AnswerValue::Kind::Null);
}

// Names shared within an answer (the same names in every element of a list) read as written, in any
// order, escaped or not, short or long (names alike in their first bytes), and beyond the few dozen a
// short answer shares.
TEST(AnswerParse, RepeatedNamesReadAsWrittenInAnyOrder)
{
    constexpr int Names = 40;
    // The order comes from (i * step + element) % 40, which hits each number once only because the
    // step shares no factor with 40. A step of 5 would come back to its start after 8 members and
    // repeat names.
    constexpr int Steps[] = {1, 3, 7, 9}; // prime to Names: each element names every member once
    // Every third name is long: "member_of_the_list_" and its number.
    const auto name = [](int n) -> QString {
        // Numbers divisible by three, 0 included, get the long form: 3 gives member_of_the_list_3,
        // while 4 gives k4. The long names differ only in their tail, so comparing just the first
        // bytes would mix them up.
        return (n % 3 ? QStringLiteral("k") : QStringLiteral("member_of_the_list_")) + QString::number(n);
    };
    QByteArray text = "[";
    for (int element = 0; element < 4; ++element) {
        text += element ? ",{" : "{";
        for (int i = 0; i < Names; ++i) {
            // Element 1 uses step 3 and so starts 1, 4, 7; at i = 13 it reaches 40 % 40 = 0. A
            // reader that expected names at the same position as in the element before would fail
            // here.
            const int n = (i * Steps[element] + element) % Names; // each element in another order
            QByteArray written = name(n).toUtf8();
            if (n % 7 == 0)
                written.replace(0, 1, QByteArray(QByteArray("\\u00") + QByteArray::number(written[0], 16))); // escaped
            // The value repeats the number its name was made from, so a name can be checked
            // against its own member whatever the order.
            text += (i ? ",\"" : "\"") + written + "\":{\"v\":" + QByteArray::number(n) + "}";
        }
        text += "}";
    }
    text += "]";
    const AnswerValue& root = parsed(text.constData());
    ASSERT_EQ(root.elements().size(), 4u);
    for (const AnswerValue& element : root.elements()) {
        ASSERT_EQ(element.members().size(), size_t(Names));
        for (const AnswerValue::Member& m : element.members()) {
            const qint64 n = readAnswerInt(m.value, u"v");
            EXPECT_EQ(m.name, name(int(n)));
        }
        // The loop above checks the names that are there; this one looks up each expected name.
        // With 40 members in the element, all 40 lookups succeeding also means that no name is
        // doubled.
        for (int n = 0; n < Names; ++n)
            EXPECT_EQ(readAnswerInt(answerMember(element, name(n)), u"v"), n);
    }
}

TEST(AnswerParse, RefusesWhatIsNotOneJsonValue)
{
    // The invalid bytes stand in an ordinary literal because a raw string would hold the
    // characters of \xff instead of the byte. In the last case both values are valid by
    // themselves, so the refusal must come from what follows the first.
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"HTML page", "<html><body>502 Bad Gateway</body></html>"},
        {"cut JSON", R"({"errno":0,"result":{"a":)"},
        {"empty body", ""},
        {"invalid UTF-8", QByteArray("{\"t\":\"\xff\xfe\"}")},
        {"two values", "{} {}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(parseAnswer(c.body), CallError);
    }
}

TEST(AnswerParse, KeptAnswerOutlivesLaterParses)
{
    // The body is a temporary that is gone after this statement, so the document must hold its own
    // text, not point into the input.
    AnswerDocument first = parseAnswer(R"({"name":"first answer text that is long enough"})");
    // These results are dropped at once; what counts is that parsing again and freeing those trees
    // leaves the first document as it was.
    for (int i = 0; i < 3; ++i)
        parseAnswer(R"({"name":"second answer overwriting any shared parser buffer"})");
    EXPECT_EQ(readAnswerText(*first, u"name"), QStringLiteral("first answer text that is long enough"));
}

TEST(LongAnswer, HandsTheListOverMemberByMemberAndHoldsTheRestAsParseAnswerDoes)
{
    QByteArray many = R"({"error":0,"result":{)";
    // The placeholder is replaced in the name, the uid and the nickname, so i = 12 gives member
    // "12" with uid 12 and a nickname ending in 12. The replacement works on the member's text
    // before the comma is put in front.
    for (int i = 0; i < 300; ++i)
        many += (i ? "," : "") + QByteArray(R"("%1":{"uid":%1,"nickname":"\u597d%1","floors":"1|2","exp":1.5})")
                                     .replace("%1", QByteArray::number(i));
    many += "}}";
    // Guards the premise of the long case: with a shorter body it would still pass, but without
    // testing what it is there for.
    ASSERT_GT(many.size(), 4096) << "long enough to be read with shared member names";
    const struct {
        const char* name;
        QByteArray body;
        size_t members; // handed over by the walk
    } cases[] = {
        {"a friend list",
         R"({"error":0,"result":{"7":{"uid":7,"nickname":"\u4e03"},"5":{"x":[1,{"y":null}],"e":2.5}}})", 2},
        {"duplicate names inside, members after the list", R"({"result":{"a":1,"a":{"k":true},"b":"t"},"error":3})", 3},
        {"a later list of the same name stays in the tree", R"({"result":{"a":1},"result":{"b":2}})", 1},
        {"the first member of the name is no object", R"({"result":[1,2],"result":{"b":2}})", 0},
        {"no list", R"({"error":0})", 0},
        {"an empty list", R"({"result":{}})", 0},
        {"the name written with an escape", R"({"res\u0075lt":{"a":1}})", 1},
        {"a root that is no object", R"([{"result":{"a":1}}])", 0},
        {"a scalar root", "17", 0},
        {"a long answer", many, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AnswerDocument tree = parseAnswer(c.body);
        // Both readers get the same bytes, and parseAnswer's tree is the measure: the walked
        // members and the remaining root together must add up to it.
        LongAnswer answer(c.body, u"result");
        const std::vector<AnswerValue::Member> members = walked(answer);
        EXPECT_EQ(members.size(), c.members);
        // The root with the walked members put back where the list is must be parseAnswer's tree.
        const AnswerValue& root = *answer.root();
        // A copy, because the root is read through a const reference. A root that is no object has
        // no place to put members back and is compared as it stands.
        AnswerValue whole = root;
        if (root.isObject()) {
            std::vector<AnswerValue::Member> rootMembers = root.members();
            for (AnswerValue::Member& m : rootMembers) {
                // Only the first member with the list's name is looked at, since the loop ends
                // there whatever its kind. A second "result" must already be complete in the root,
                // and a first one that is an array stays untouched, with nothing walked.
                if (m.name != u"result")
                    continue;
                if (m.value.isObject()) {
                    EXPECT_TRUE(m.value.members().empty()) << "the tree holds none of the list";
                    // The members are copied in, not moved, because their count is needed again
                    // for the second walk below.
                    m.value = AnswerValue::makeObject(members);
                }
                break;
            }
            whole = AnswerValue::makeObject(std::move(rootMembers));
        }
        EXPECT_EQ(describe(whole), describe(*tree));
        EXPECT_EQ(walked(answer).size(), members.size()) << "a second walk starts from the first member again";
    }
}

TEST(LongAnswer, RefusesWhatParseAnswerRefuses)
{
    // Most of these bodies are broken inside the list, the part that is handed over later. Some of
    // the faults are small, such as tru for true or a lone minus sign, so skipping over the list
    // by counting brackets would not find them.
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"HTML page", "<html><body>502 Bad Gateway</body></html>"},
        {"empty body", ""},
        {"two values", R"({"result":{"a":1}} {})"},
        {"cut inside the list", R"({"error":0,"result":{"a":{"uid":1},"b":{"uid")"},
        {"a broken literal in the list", R"({"result":{"a":{"ok":tru}}})"},
        {"a broken number in the list", R"({"result":{"a":{"n":-}}})"},
        {"a bad escape in a text of the list", R"({"result":{"a":{"t":"\q"}}})"},
        {"a bad escape in a name of the list", R"({"result":{"\q":1}})"},
        {"invalid UTF-8 in the list", QByteArray("{\"result\":{\"a\":\"\xff\"}}")},
        {"a missing colon in the list", R"({"result":{"a" 1}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(parseAnswer(c.body), CallError);
        // Nothing is walked here: the constructor alone must refuse, so a caller that got a
        // LongAnswer does not meet broken JSON halfway through its list.
        EXPECT_THROW(LongAnswer(c.body, u"result"), CallError);
    }
}

TEST(LongAnswer, AnExceptionFromTheReaderEndsTheWalk)
{
    LongAnswer answer(R"({"result":{"a":1,"b":2,"c":3}})", u"result");
    QStringList seen;
    // The throw on "b" must come out of forEachListMember unchanged, and "c" must not be handed
    // over after it.
    EXPECT_THROW(answer.forEachListMember([&](const AnswerValue::Member& m) {
        seen << m.name;
        if (m.name == u"b")
            throw CallError("not a number: \"b\"");
    }),
                 CallError);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Cleared so that the next walk is judged alone. It must begin at "a" again, not go on behind
    // the member that threw.
    seen.clear();
    answer.forEachListMember([&](const AnswerValue::Member& m) { seen << m.name; });
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

namespace {

// `levels` arrays one inside the other, with `inner` in the middle.
QByteArray nestedArrays(int levels, const QByteArray& inner = {})
{
    // nestedArrays(2, "1") gives [[1]]. Without an inner text the middle is an empty array, which
    // still counts as a level.
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}

// How many arrays and objects deep a tree goes.
int depthOf(const AnswerValue& value)
{
    // Relies on elements() and members() being empty for the other kinds, so both loops can run on
    // any value without asking for its kind.
    int deepest = 0;
    for (const AnswerValue& element : value.elements())
        deepest = std::max(deepest, depthOf(element));
    for (const AnswerValue::Member& m : value.members())
        deepest = std::max(deepest, depthOf(m.value));
    // A scalar adds nothing: in {"a":[1]} the number counts 0, the array 1 and the object 2. The
    // function itself recurses once per level, so it is meant for trees that have passed the depth
    // limit.
    return deepest + (value.isArray() || value.isObject() ? 1 : 0);
}

} // namespace

TEST(AnswerDepth, NestingUpToTheLimitIsReadAndOneLevelMoreIsRefused)
{
    // All bodies below are built from the constant, so the cases stay right at the edge when the
    // limit changes.
    const int limit = MaxAnswerDepth;
    // The loop opens limit - 1 objects and the {} in the middle is the last level, which makes
    // exactly limit levels. One more object around it goes past the edge.
    const QByteArray objects = [&]() -> QByteArray {
        QByteArray text;
        for (int i = 0; i < limit - 1; ++i)
            text += R"({"a":)";
        return text + "{}" + QByteArray(limit - 1, '}');
    }();
    // The number of arrays allows for the levels around them. In the plain member cases the root
    // takes one, leaving limit - 1. Inside the list the root and the list take two, leaving limit
    // - 2; with the further object "b" around them, limit - 2 arrays already make limit + 1
    // levels.
    const struct {
        const char* name;
        QByteArray body;
        // Zero can stand for a refusal because each accepted body here goes down to the limit, so
        // no real depth in the table is 0.
        int depth; // of the tree read; 0: refused
    } cases[] = {
        {"arrays at the limit", nestedArrays(limit, "1"), limit},
        {"arrays one past it", nestedArrays(limit + 1, "1"), 0},
        {"empty arrays one past it", nestedArrays(limit + 1), 0},
        {"objects at the limit", objects, limit},
        {"objects one past it", R"({"b":)" + objects + "}", 0},
        {"a member at the limit", R"({"errno":0,"result":)" + nestedArrays(limit - 1) + "}", limit},
        {"a member one past it", R"({"errno":0,"result":)" + nestedArrays(limit) + "}", 0},
        {"inside the list at the limit", R"({"result":{"a":)" + nestedArrays(limit - 2) + "}}", limit},
        {"inside the list one past it", R"({"result":{"a":)" + nestedArrays(limit - 1) + "}}", 0},
        {"a later member of the list one past it", R"({"result":{"a":1,"b":{"c":)" + nestedArrays(limit - 2) + "}}}",
         0},
        {"a later list of the same name one past it",
         R"({"result":{"a":1},"result":{"a":)" + nestedArrays(limit - 1) + "}}", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.depth == 0) {
            EXPECT_THROW(parseAnswer(c.body), CallError);
            // The constructor must refuse even where the excess depth lies inside the list, before
            // a walk could recurse into it.
            EXPECT_THROW(LongAnswer(c.body, u"result"), CallError);
            continue;
        }
        const AnswerDocument tree = parseAnswer(c.body);
        // Measuring the tree shows that the deepest level was really built, not cut off without an
        // error.
        EXPECT_EQ(depthOf(*tree), c.depth);
        LongAnswer answer(c.body, u"result");
        // A member of the list lies two levels down: its walk reads it as deep as the tree holds it.
        EXPECT_NO_THROW(answer.forEachListMember([](const AnswerValue::Member&) {}));
    }
}

TEST(AnswerDepth, ThirtyThousandLevelsAreRefusedOnASmallStack)
{
    // Sixty thousand bytes of brackets in a member, read where a small stack would not hold one frame
    // per level; and the same inside the list of a long answer.
    const QByteArray deep = nestedArrays(30000);
    // The three bodies put the nesting in a root member, in a member of the list and at the root
    // itself, where there is no object to look for a list in.
    const QByteArray bodies[] = {R"({"errno":0,"result":)" + deep + "}", R"({"result":{"a":)" + deep + "}}", deep};
    int refusals = 0;
    // Refusals are counted inside and compared after the call, so just the two readers run on the
    // small stack. A reader that recursed per level before checking the depth would overflow it
    // instead of throwing.
    runOnSmallStack([&] {
        for (const QByteArray& body : bodies) {
            try {
                parseAnswer(body);
            } catch (const CallError&) {
                // Three bodies and two readers make the six refusals expected below. Another type
                // of exception is not counted here and leaves the callable.
                ++refusals;
            }
            try {
                LongAnswer(body, u"result");
            } catch (const CallError&) {
                ++refusals;
            }
        }
    });
    EXPECT_EQ(refusals, 6);
}

TEST(AnswerRules, ReadAnswerInt)
{
    // The large numbers sit at the edges of the types. 9007199254740993 is 2^53 + 1, which a
    // double would turn into ...992; 18446744073709551615 is 2^64 - 1, which fits an unsigned
    // 64-bit integer but not a qint64; 1e20 fits neither.
    const AnswerValue& root = parsed(R"({"i":42,"neg":-7,"half":2.5,"halfUp":3.5,"frac":2.6,"big":1e20,)"
                                     R"("uid":9007199254740993,"huge":18446744073709551615,"s":"5","b":true,)"
                                     R"("n":null,"o":{},"a":[]})");
    const struct {
        const char* name;
        const char16_t* member;
        // Only a member that is absent reads as 0. One that is present with the wrong kind fails,
        // null included, so nullopt and 0 are different outcomes in this table.
        std::optional<qint64> expected; // nullopt: the read fails
    } cases[] = {
        {"whole number", u"i", 42},
        {"negative", u"neg", -7},
        {"half rounds to even (down)", u"half", 2},
        {"half rounds to even (up)", u"halfUp", 4},
        {"fraction rounds to nearest", u"frac", 3},
        {"absent member is 0", u"missing", 0},
        {"64-bit integer read exactly", u"uid", 9007199254740993LL},
        {"beyond 64 bits fails before rounding", u"big", std::nullopt},
        {"unsigned beyond signed range fails", u"huge", std::nullopt},
        {"text fails", u"s", std::nullopt},
        {"boolean fails", u"b", std::nullopt},
        {"null fails", u"n", std::nullopt},
        {"object fails", u"o", std::nullopt},
        {"array fails", u"a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected)
            EXPECT_EQ(readAnswerInt(root, c.member), *c.expected);
        else
            EXPECT_THROW(readAnswerInt(root, c.member), CallError);
    }
}

TEST(AnswerRules, TextBooleanAndWholeNumber)
{
    const AnswerValue& root = parsed(
        R"({"t":"abc","num":12,"yes":true,"no":false,"one":1,"ws":"17","wn":8.4,"bad":"1.5","x":"abc","nul":null})");
    EXPECT_EQ(readAnswerText(root, u"t"), QStringLiteral("abc"));
    // An absent text reads as empty. The comparison does not tell a null QString from an empty
    // one, as Qt holds them equal.
    EXPECT_EQ(readAnswerText(root, u"missing"), QString());
    EXPECT_THROW(readAnswerText(root, u"num"), CallError);
    // A member that is present but null is not treated as absent, so there is no empty text for
    // it.
    EXPECT_THROW(readAnswerText(root, u"nul"), CallError);

    EXPECT_TRUE(readAnswerBool(root, u"yes"));
    EXPECT_FALSE(readAnswerBool(root, u"no"));
    EXPECT_FALSE(readAnswerBool(root, u"missing"));
    EXPECT_THROW(readAnswerBool(root, u"one"), CallError) << "1 is not a boolean";
    EXPECT_THROW(readAnswerBool(root, u"t"), CallError);

    EXPECT_EQ(readAnswerWhole(root, u"num"), 12);
    EXPECT_EQ(readAnswerWhole(root, u"ws"), 17) << "a text holding a whole number";
    // A number is rounded, here 8.4 to 8, but a text must hold a whole number already: "1.5" below
    // fails and is not rounded to 2.
    EXPECT_EQ(readAnswerWhole(root, u"wn"), 8);
    EXPECT_EQ(readAnswerWhole(root, u"missing"), 0);
    EXPECT_THROW(readAnswerWhole(root, u"bad"), CallError);
    EXPECT_THROW(readAnswerWhole(root, u"x"), CallError);
    EXPECT_THROW(readAnswerWhole(root, u"yes"), CallError);
}

TEST(AnswerRules, ReadingANonObjectFails)
{
    // The members asked for do not occur in any of these values, so the failure must come from the
    // root's kind. Without that check they would read as absent, giving 0 and an empty text.
    for (const char* json : {"[1,2]", "\"text\"", "5", "null"}) {
        SCOPED_TRACE(json);
        const AnswerValue& root = parsed(json);
        EXPECT_THROW(readAnswerInt(root, u"errno"), CallError);
        EXPECT_THROW(readAnswerText(root, u"error"), CallError);
    }
}

TEST(AnswerRules, SteppingIntoMembersAndElements)
{
    const AnswerValue& root =
        parsed(R"({"result":{"chairs":[{"id":3},7],"store_info":[]},"tasks":{"1000":{"d":[{"c":5}]}}})");
    // Without a kind, answerMember asks for an object; the array members need theirs named, as on
    // the next line.
    const AnswerValue& result = answerMember(root, u"result");
    const AnswerValue& chairs = answerMember(result, u"chairs", AnswerValue::Kind::Array);
    EXPECT_EQ(readAnswerInt(answerElement(chairs, 0), u"id"), 3);
    const AnswerValue& d =
        answerMember(answerMember(answerMember(root, u"tasks"), u"1000"), u"d", AnswerValue::Kind::Array);
    EXPECT_EQ(readAnswerInt(answerElement(d, 0), u"c"), 5);

    // Stepping into an absent member fails, unlike reading one: there is no default object to go
    // on with, whereas readAnswerInt has its 0.
    EXPECT_THROW(answerMember(root, u"missing"), CallError);
    EXPECT_THROW(answerMember(result, u"store_info"), CallError) << "an array where an object must be";
    EXPECT_THROW(answerMember(result, u"chairs"), CallError) << "an array asked for as an object";
    EXPECT_THROW(answerElement(chairs, 1), CallError) << "a number where an object must be";
    // The array holds {"id":3} and 7, so index 2 is the first one past the end.
    EXPECT_THROW(answerElement(chairs, 2), CallError) << "past the end";
    EXPECT_THROW(answerElement(chairs, -1), CallError);
    EXPECT_THROW(answerElement(result, 0), CallError) << "an object is not an array";
    // The element refused above is fine once a number is asked for, so that refusal was about the
    // kind and not the position.
    EXPECT_NO_THROW(answerElement(chairs, 1, AnswerValue::Kind::Number));
}

TEST(FormBodyTest, JoinsInOrderUnencodedAndTrimsTheWholeText)
{
    // Blanks are removed after joining, not per name or value. The lines " b"=1 and x="2 \t" join
    // to " b=1&x=2 \t" and lose both ends, while a blank next to the & in the middle stays.
    const struct {
        const char* name;
        FormLines lines;
        QByteArray expected;
    } cases[] = {
        {"order kept",
         {{QStringLiteral("b"), QStringLiteral("1.2.3")},
          {QStringLiteral("floor_id"), QStringLiteral("101")},
          {QStringLiteral("chair_id"), QStringLiteral("7")}},
         "b=1.2.3&floor_id=101&chair_id=7"},
        {"& and = sent unchanged",
         {{QStringLiteral("b"), QStringLiteral("")},
          {QStringLiteral("v"), QStringLiteral("a&c=d")},
          {QStringLiteral("w"), QStringLiteral("50%")}},
         "b=&v=a&c=d&w=50%"},
        {"blanks around the whole text removed",
         {{QStringLiteral(" b"), QStringLiteral("1")}, {QStringLiteral("x"), QStringLiteral("2 \t")}},
         "b=1&x=2"},
        {"inner blanks kept",
         {{QStringLiteral("b"), QStringLiteral("1 ")}, {QStringLiteral(" x"), QStringLiteral("2")}},
         "b=1 & x=2"},
        {"no lines", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formBody(c.lines), c.expected);
    }
}

TEST(DecompressorTest, InflatesEveryDeflateFormAndIsReusable)
{
    const QByteArray plain = QByteArray(R"({"errno":0,"result":{"name":"楼"}})").repeated(50);
    Decompressor decompressor;
    const struct {
        const char* name;
        // The values follow zlib's convention: 15 is a 32 KiB window with a zlib header, adding 16
        // asks for a gzip header, and a negative value means raw deflate without either.
        int windowBits;
    } forms[] = {{"gzip", 15 + 16}, {"zlib", 15}, {"raw deflate", -15}};
    // The same object takes all forms twice, so each form is read after a different one, gzip in
    // the second round right after raw deflate. Any state left over from the stream before would
    // spoil the next result.
    for (int round = 0; round < 2; ++round) {
        for (const auto& f : forms) {
            SCOPED_TRACE(f.name);
            EXPECT_EQ(decompressor.inflate(compressBytes(plain, f.windowBits)), plain);
        }
    }
}

TEST(DecompressorTest, FailsOnBrokenCutOrOversizedData)
{
    Decompressor decompressor;
    const QByteArray plain(1000, 'a');
    const QByteArray gzip = compressBytes(plain, 15 + 16);
    EXPECT_THROW(decompressor.inflate(QByteArray("not compressed at all, just text")), CallError);
    // What is there inflates without complaint; the failure has to come from never reaching the
    // end of the stream.
    EXPECT_THROW(decompressor.inflate(gzip.left(gzip.size() / 2)), CallError) << "cut short";
    EXPECT_THROW(decompressor.inflate(gzip + "{}"), CallError) << "bytes after the end of the stream";
    EXPECT_THROW(decompressor.inflate(gzip, 999), CallError) << "one byte over the limit";
    EXPECT_EQ(decompressor.inflate(gzip, 1000), plain) << "exactly at the limit";
    // Zero is a real limit here, not a sign for no limit, which is why an empty stream on the next
    // line still passes.
    EXPECT_THROW(decompressor.inflate(gzip, 0), CallError) << "a limit of nothing lets nothing out";
    EXPECT_EQ(decompressor.inflate(compressBytes(QByteArray(), 15 + 16), 0), QByteArray()) << "an empty stream fits";
    EXPECT_EQ(decompressor.inflate(gzip), plain) << "a failure leaves it usable";
}

// Inflates `input` handed over in pieces of `piece` bytes; the inflated bytes go to `out`.
bool inflateInPieces(Inflater& inflater, const QByteArray& input, qsizetype piece, QByteArray& out)
{
    // Returning true asks for more; a sink that returns false stops the inflating with SinkFailed,
    // as a later test shows.
    const Inflater::Sink keep = [&out](const char* data, qsizetype size) {
        out.append(data, size);
        return true;
    };
    // The last piece may be shorter: 2500 bytes in pieces of 1000 go in as 1000, 1000 and 500. The
    // piece size must be above zero or the loop would not advance.
    for (qsizetype at = 0; at < input.size(); at += piece) {
        if (!inflater.write(input.constData() + at, std::min(piece, input.size() - at), keep))
            return false;
    }
    // A write cannot know whether more bytes will come, so a cut stream is found only here. For
    // empty input the loop does not run and finish() alone decides.
    return inflater.finish();
}

// However the bytes arrive (down to one at a time, so a header is split and an inflated piece
// ends where the next begins), the result is the same as from one piece.
TEST(InflaterTest, AnyPieceSizeGivesTheSameBytes)
{
    QByteArray plain; // well over one inflated piece (64 KiB)
    // The changing digits add up to over 280,000 bytes, so the output needs several inflated
    // pieces. The largest product, 29999 * 7919, still fits an int.
    for (int i = 0; i < 30000; ++i)
        plain += QByteArray::number(i * 7919) + ' ';
    const struct {
        const char* name;
        int windowBits;
        // Raw deflate has no header to recognise it by, so it has to be allowed through
        // AnyDeflate; under GzipOrZlib it is refused as NotCompressed.
        Inflater::Formats formats;
    } forms[] = {{"gzip", 15 + 16, Inflater::Formats::GzipOrZlib},
                 {"zlib", 15, Inflater::Formats::GzipOrZlib},
                 {"raw deflate", -15, Inflater::Formats::AnyDeflate}};
    for (const auto& f : forms) {
        const QByteArray compressed = compressBytes(plain, f.windowBits);
        // The last size hands over the whole stream in one write, the result the smaller pieces
        // are measured against.
        for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(1000), compressed.size()}) {
            SCOPED_TRACE(testing::Message() << f.name << " in pieces of " << piece);
            Inflater inflater(f.formats);
            QByteArray out;
            EXPECT_TRUE(inflateInPieces(inflater, compressed, piece, out)) << inflater.errorText();
            EXPECT_EQ(out, plain);
            EXPECT_EQ(inflater.inflatedBytes(), plain.size());
        }
    }
}

TEST(InflaterTest, OnlyOneWholeStreamOfAnAcceptedFormCounts)
{
    using E = Inflater::Error;
    const QByteArray plain = QByteArray("the program file ").repeated(1000);
    const QByteArray gzip = compressBytes(plain, 15 + 16);
    const QByteArray raw = compressBytes(plain, -15);
    QByteArray badCheck = gzip;
    // A gzip stream ends in four bytes of CRC-32 and four bytes of length, so the fifth byte from
    // the end belongs to the check value. Flipping one bit there leaves data and length intact,
    // and only the check can fail.
    badCheck[badCheck.size() - 5] = char(badCheck[badCheck.size() - 5] ^ 0x01); // the CRC-32's last byte
    // Larger than any input in the table, so such a case arrives in a single write.
    const qsizetype whole = 1 << 30;
    // Trailing bytes are tried both in the write that ends the stream and in one after it, as they
    // are met at different moments. A single first byte of a gzip header must count as Cut, not
    // NotCompressed, since it could still have become a valid stream.
    const struct {
        const char* name;
        Inflater::Formats formats;
        QByteArray input;
        qsizetype piece;
        E expected;
    } cases[] = {
        {"bytes after the stream, in its last piece", Inflater::Formats::GzipOrZlib, gzip + "x", whole, E::Trailing},
        {"bytes after the stream, in a piece of their own", Inflater::Formats::GzipOrZlib, gzip + "x", gzip.size(),
         E::Trailing},
        {"a second gzip member", Inflater::Formats::AnyDeflate, gzip + gzip, gzip.size(), E::Trailing},
        {"a short raw stream ahead of other bytes", Inflater::Formats::AnyDeflate,
         compressBytes("hello", -15) + "other bytes", whole, E::Trailing},
        {"raw deflate where a header is required", Inflater::Formats::GzipOrZlib, raw, whole, E::NotCompressed},
        {"text where a header is required", Inflater::Formats::GzipOrZlib, "plain text", 1, E::NotCompressed},
        {"cut short", Inflater::Formats::AnyDeflate, gzip.left(gzip.size() / 2), whole, E::Cut},
        {"cut inside the check value", Inflater::Formats::GzipOrZlib, gzip.chopped(2), 1, E::Cut},
        {"one byte", Inflater::Formats::AnyDeflate, gzip.left(1), whole, E::Cut},
        {"nothing", Inflater::Formats::AnyDeflate, QByteArray(), whole, E::Cut},
        {"a check value that does not match", Inflater::Formats::GzipOrZlib, badCheck, whole, E::Broken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inflater inflater(c.formats);
        QByteArray out;
        EXPECT_FALSE(inflateInPieces(inflater, c.input, c.piece, out));
        EXPECT_EQ(inflater.error(), c.expected) << inflater.errorText();
        // The sink accepts everything, so the refusal comes from the inflater itself, also where
        // the failure was reported by finish() and no write had failed before.
        EXPECT_FALSE(inflater.write("more", 4, [](const char*, qsizetype) { return true; })) << "a failure is final";
    }
}

TEST(InflaterTest, SizeRatioAndSinkBounds)
{
    using E = Inflater::Error;
    const QByteArray zeros(1 << 20, '\0');
    const QByteArray gzip = compressBytes(zeros, 15 + 16);
    // Taken from the actual compressed size, so the bounds below, a quarter and four times of it,
    // keep a wide margin however well the data was compressed.
    const qint64 ratio = zeros.size() / gzip.size();
    ASSERT_GT(ratio, 100) << "runs of one byte are what a bomb is made of";
    const struct {
        const char* name;
        // The three numbers are the size bound, the ratio bound and the inflated bytes let through
        // before the ratio counts. A zero in either of the first two sets no bound: {0, ratio * 4,
        // 0} lets the full mebibyte out.
        Inflater::Limits limits;
        bool sinkRefuses;
        E expected;
    } cases[] = {
        {"exactly at the size bound", {zeros.size(), 0, 0}, false, E::None},
        {"one byte over the size bound", {zeros.size() - 1, 0, 0}, false, E::TooLarge},
        {"ratio far above the bound", {0, ratio / 4, 0}, false, E::RatioTooHigh},
        {"ratio well within the bound", {0, ratio * 4, 0}, false, E::None},
        {"the ratio is not held against the first bytes", {0, ratio / 4, zeros.size()}, false, E::None},
        {"the sink refuses", {}, true, E::SinkFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inflater inflater(Inflater::Formats::GzipOrZlib, c.limits);
        qint64 kept = 0;
        // finish() runs only after a successful write, so the error compared below is the first
        // one that occurred.
        const bool ok = inflater.write(gzip.constData(), gzip.size(), [&](const char*, qsizetype size) {
            kept += size;
            return !c.sinkRefuses;
        }) && inflater.finish();
        EXPECT_EQ(ok, c.expected == E::None);
        EXPECT_EQ(inflater.error(), c.expected) << inflater.errorText();
        // Skipped where the bound is 0, since that means unbounded and any kept byte would fail
        // the comparison.
        if (c.limits.maxInflatedBytes > 0) {
            EXPECT_LE(kept, c.limits.maxInflatedBytes) << "nothing beyond the bound reaches the sink";
        }
    }
}

TEST(PatternTest, SearchesFirstMatchWithGroups)
{
    // The lazy groups stop at the first quote that lets the rest match. Greedy ones would run on
    // into the second call and return parts of both.
    const Pattern quoted("'(.*?)','(.*?)'");
    const std::optional<Pattern::Match> m = quoted.search("ptui_checkVC('0','!ABC');ptui_checkVC('1','x');");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "0");
    EXPECT_EQ(m->group(2), "!ABC");
    EXPECT_FALSE(quoted.search("no quotes here"));

    const Pattern optional("a(x)?(b)");
    const std::optional<Pattern::Match> unset = optional.search("ab");
    ASSERT_TRUE(unset);
    EXPECT_EQ(unset->group(1), QByteArray()) << "a group that took no part is empty";
    EXPECT_EQ(unset->group(2), "b");
}

TEST(PatternTest, DotAndLineEnds)
{
    const QByteArray subject = "\"openid\":\"A1\",\n  \"openkey\":\"K\n2\"";
    // The line end between the two members is matched by \s+ in any case; the option is needed for
    // the one inside the value K\n2.
    const Pattern across("\"openid\":\"(.*?)\"\\,\\s+\"openkey\":\"(.*?)\"", Pattern::DotMatchesNewline);
    const std::optional<Pattern::Match> m = across.search(subject);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(2), "K\n2");
    const Pattern within("\"openkey\":\"(.*?)\"");
    EXPECT_FALSE(within.search(subject)) << "without the option the dot stops at a line end";
}

TEST(PatternTest, SearchesBytesThatAreNotUtf8AndStepsPastEmptyMatches)
{
    // The literals are split after the hex escapes because \xff followed directly by 102 would be
    // read as one longer escape.
    const QByteArray gbk = QByteArray("\xc2\xa5\xb2\xe3") + "101|1|0|0,\xff" + "102|4|0|0";
    const Pattern floors("(\\d+)\\|(\\d+)\\|(\\d+)\\|(\\d+)");
    const std::vector<Pattern::Match> all = floors.searchAll(gbk);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].group(1), "101");
    EXPECT_EQ(all[1].group(2), "4");

    // On "a1b" the matches are empty before a, "1", empty before b and empty at the end. After an
    // empty match the search has to move on by itself, or it would find the same place again.
    const Pattern maybeDigits("\\d*");
    EXPECT_EQ(maybeDigits.searchAll("a1b").size(), 4u) << "empty, \"1\", empty, empty: no endless loop";
}

TEST(QueryTextTest, LeavesAccountsAndCodesAloneButCannotAddParameters)
{
    EXPECT_EQ(queryText(QStringLiteral("10001")), "10001");
    EXPECT_EQ(queryText(QStringLiteral("!ABC")), "!ABC");
    // An & or = left as it is would start another parameter, and a # would end the query, so they
    // are escaped together with the blank. The line ends in the next check would otherwise break
    // up the request line.
    EXPECT_EQ(queryText(QStringLiteral("1&p=x y#")), "1%26p%3Dx%20y%23");
    EXPECT_EQ(queryText(QStringLiteral("a\r\nb")), "a%0D%0Ab");
}

class ErrorTextTest : public ::testing::Test {
protected:
    ErrorTextTest() : state(clock) {}
    void rows(std::initializer_list<ErrorEntry> entries)
    {
        // assign replaces the whole table, so a second call does not add to the first and rows({})
        // empties it.
        state.editErrorLookup([&](auto& rows) { rows.assign(entries); });
    }
    // Declared before state because members are built in this order and state is constructed with
    // the clock; it also outlives state on destruction.
    ManualClock clock;
    ShownState state;
};

TEST_F(ErrorTextTest, WholeIdMatchOnly)
{
    // 50 and 15 stand ahead of 5, so a lookup that searched for the digit 5 inside the ids would
    // stop at the wrong row.
    rows({{50, QStringLiteral("五十")},
          {15, QStringLiteral("十五")},
          {5, QStringLiteral("金币不足")},
          {5, QStringLiteral("第二行")}});
    EXPECT_EQ(errorText(state, 5), QStringLiteral("金币不足")) << "the first matching row wins";
    EXPECT_EQ(errorText(state, 50), QStringLiteral("五十"));
    EXPECT_EQ(errorText(state, 15), QStringLiteral("十五"));
    EXPECT_EQ(errorText(state, 55), std::nullopt);
    // 2^32 + 5 cut down to 32 bits is 5, so this fails if the number is narrowed before it is
    // compared.
    EXPECT_EQ(errorText(state, 4294967296LL + 5), std::nullopt) << "a number beyond 32 bits never wraps onto row 5";
    rows({});
    EXPECT_EQ(errorText(state, 5), std::nullopt) << "an empty table knows no number";
}

TEST_F(ErrorTextTest, RefusalLineForms)
{
    rows({{5, QStringLiteral("金币不足")}});
    // The first text goes in front of a known error's text, the second is the complete line for an
    // unknown number. The third value, false in noStop below, leaves out the closing 。 after a
    // known error's text.
    const RefusalWords withStop{QStringLiteral("[系统]从招财宝宝移动顾客失败，错误:"),
                                QStringLiteral("[系统]从招财宝宝移动顾客失败。")};
    const RefusalWords noStop{QStringLiteral("[系统]读取自身信息出错:"),
                              QStringLiteral("[系统]读取自身信息出错,错误未知。"), false};
    EXPECT_EQ(refusalLine(state, 5, withStop), QStringLiteral("[系统]从招财宝宝移动顾客失败，错误:金币不足。"));
    // 50 has no row, so the second text is used as it stands; its own 。 is not doubled although
    // these words ask for a stop.
    EXPECT_EQ(refusalLine(state, 50, withStop), QStringLiteral("[系统]从招财宝宝移动顾客失败。"));
    EXPECT_EQ(refusalLine(state, 5, noStop), QStringLiteral("[系统]读取自身信息出错:金币不足"));
    EXPECT_EQ(refusalLine(state, 15, noStop), QStringLiteral("[系统]读取自身信息出错,错误未知。"));
}
