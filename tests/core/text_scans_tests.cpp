// The searches run on remote text against the plain patterns they stand for: on a table of inputs
// chosen to catch a wrong turn and on thousands of random small inputs built from each pattern's own
// punctuation, every scan finds the same match (start, end, every group) as the plain pattern searched
// by PCRE2. Then the texts that made the plain patterns run for minutes, each answered at once and the
// same as before (nothing found), and the bounds that make a runaway search a failure, not "not found".
#include "core/Pattern.h"
#include "core/TextScans.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Scan = std::function<std::optional<Pattern::Match>(const QByteArray&)>;

std::string printable(const QByteArray& bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        }
    }
    return out;
}

std::string describe(const std::optional<Pattern::Match>& m)
{
    if (!m)
        return "no match";
    std::string out = "[" + std::to_string(m->start) + "," + std::to_string(m->end) + ")";
    for (const QByteArray& g : m->groups)
        out += " <" + printable(g) + ">";
    return out;
}

// The plain patterns, as the program searched them before: the reference here and nowhere else.
const Pattern& plainOpenInfo()
{
    static const Pattern p("\"openid\":\"(.*?)\"\\,\\s+\"openkey\":\"(.*?)\"", Pattern::DotMatchesNewline);
    return p;
}
const Pattern& plainCheckAnswer()
{
    static const Pattern p("'(.*?)','(.*?)'");
    return p;
}
const Pattern& plainSignInAnswer()
{
    static const Pattern p("ptuiCB\\('(.*?)'\\,'(.*?)'\\,'(.*?)'\\,'(.*?)'\\,'(.*?)'\\);");
    return p;
}
const Pattern& plainInitWorld()
{
    static const Pattern p("function\\s+initWorld\\(\\)\\{\\s+var\\s+init\\s+=\\s+\\{(.*)\\};\\s+return\\s+init;");
    return p;
}
const Pattern& plainNumbers(int count)
{
    static const Pattern two("(\\d+)\\|(\\d+)");
    static const Pattern three("(\\d+)\\|(\\d+)\\|(\\d+)");
    static const Pattern four("(\\d+)\\|(\\d+)\\|(\\d+)\\|(\\d+)");
    return count == 2 ? two : count == 3 ? three : four;
}
const Pattern& plainThreeParts()
{
    static const Pattern p("(.*?)\\|(.*?)\\|(.*)");
    return p;
}

// Random texts of up to `maxTokens` pieces drawn from `tokens`, the same ones on every run.
std::vector<QByteArray> randomTexts(const std::vector<QByteArray>& tokens, int count, int maxTokens, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(0, maxTokens);
    std::uniform_int_distribution<size_t> pick(0, tokens.size() - 1);
    std::vector<QByteArray> texts;
    for (int i = 0; i < count; ++i) {
        QByteArray text;
        for (int n = length(random); n > 0; --n)
            text += tokens[pick(random)];
        texts.push_back(text);
    }
    return texts;
}

// Texts shaped like a match and then spoiled at random: each piece of `skeleton` may be dropped or
// doubled, and random `tokens` go between the pieces, so that near misses are as common as matches.
std::vector<QByteArray> spoiledSkeletons(const std::vector<QByteArray>& skeleton, const std::vector<QByteArray>& tokens,
                                         int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<size_t> pick(0, tokens.size() - 1);
    std::vector<QByteArray> texts;
    for (int i = 0; i < count; ++i) {
        QByteArray text;
        for (const QByteArray& piece : skeleton) {
            while (percent(random) < 30)
                text += tokens[pick(random)];
            const int fate = percent(random);
            if (fate >= 6)
                text += piece;
            if (fate >= 94)
                text += piece;
        }
        while (percent(random) < 30)
            text += tokens[pick(random)];
        texts.push_back(text);
    }
    return texts;
}

struct Tally {
    int found = 0;
    int missed = 0;
};

// Every text gives the same answer both ways; returns how many were matches, so that a table or a draw
// that never matches (or always does) shows.
Tally expectSame(const Scan& scan, const Pattern& plain, const std::vector<QByteArray>& texts)
{
    Tally tally;
    for (const QByteArray& text : texts) {
        const std::optional<Pattern::Match> expected = plain.search(text);
        EXPECT_EQ(describe(scan(text)), describe(expected)) << "text: " << printable(text);
        ++(expected ? tally.found : tally.missed);
    }
    return tally;
}

void expectSameOnTableAndDraws(const Scan& scan, const Pattern& plain, const std::vector<QByteArray>& table,
                               const std::vector<QByteArray>& skeleton, const std::vector<QByteArray>& tokens,
                               int maxTokens)
{
    const Tally tricky = expectSame(scan, plain, table);
    EXPECT_GT(tricky.found, 2);
    EXPECT_GT(tricky.missed, 2);
    std::vector<QByteArray> drawn = randomTexts(tokens, 3000, maxTokens, 2112);
    for (QByteArray& text : spoiledSkeletons(skeleton, tokens, 3000, 1221))
        drawn.push_back(std::move(text));
    const Tally tally = expectSame(scan, plain, drawn);
    // Enough of both kinds that the draw says something.
    EXPECT_GT(tally.found, 300) << "matches among the random texts";
    EXPECT_GT(tally.missed, 300) << "texts without a match";
}

TEST(TextScans, OpenInfoFindsWhatItsPatternFinds)
{
    const std::vector<QByteArray> table = {
        R"({"ret":0,"openid":"0A1B",  "openkey":"K9Z","pf":"qzone"})",
        "\"openid\":\"A1\",\n  \"openkey\":\"K\n2\"",
        R"("openid":"A","openkey":"K")",       // no blank after the comma
        R"("openid":"A",  "openkey":"K)",      // the key never ends
        R"("openid":"A", "x", "openkey":"K")", // the id takes in what stands before the real separator
        R"("openid":"A", "openkey":"", "openkey":"K")",
        R"("openid":"openid":"A", "openkey":"K")", // two ids that share a quote
        R"("openkey":"K", "openid":"A")",
        "\"openid\":\"A\",\x0b\x0c\r\t \"openkey\":\"K\"", // every blank \s knows
        "\"openid\":\"A\",\xa0\"openkey\":\"K\"",          // a byte that is not one
        "\"openid\":\"A\",\x85\"openkey\":\"K\"",
        R"("openid":"A", "openkey":"K" "openid":"B", "openkey":"L")",
        R"("openid":"", "openkey":"")",
        R"("openid":"A", "openkey":"K", "openkey":)",
        R"("openid":"A", "openkey"", "openkey":"K")",
        "",
    };
    const std::vector<QByteArray> tokens = {"\"openid\":\"", "\"openkey\":\"", "\"", ",", "\",",     " ",    "\n", "\t",
                                            "\x0b",          "\xa0",           "a",  ":", "openkey", "\", ", "\r"};
    const std::vector<QByteArray> skeleton = {"\"openid\":\"", "a", "\",", " ", "\"openkey\":\"", "a", "\""};
    expectSameOnTableAndDraws(TextScans::openInfo, plainOpenInfo(), table, skeleton, tokens, 10);
}

TEST(TextScans, CheckAnswerFindsWhatItsPatternFinds)
{
    const std::vector<QByteArray> table = {
        "ptui_checkVC('0','!ABC');ptui_checkVC('1','x');",
        "ptui_checkVC('1','\\x00\\x00\\x27\\x11');",
        "'a'\n','b'",      // the pair cannot cross a line end
        "','x'",           // the first quote cannot also start the separator
        "'a','b\n'c','d'", // the first line ends before the closing quote
        "'','",
        "''','''",
        "'\r','\r'", // a carriage return is no line end
        "'a'a'a'a",
        "x\n\n'0',''",
        "'a','b','c'",
        "\n",
        "",
    };
    const std::vector<QByteArray> tokens = {"'", ",", "','", "\n", "a", "\r", "''", "0"};
    const std::vector<QByteArray> skeleton = {"'", "a", "','", "0", "'"};
    expectSameOnTableAndDraws(TextScans::checkAnswer, plainCheckAnswer(), table, skeleton, tokens, 12);
}

TEST(TextScans, SignInAnswerFindsWhatItsPatternFinds)
{
    const std::vector<QByteArray> table = {
        "ptuiCB('0','0','http://x/loginsucc.html','0','登录成功！', '10001');",
        "ptuiCB('4','0','','0','您输入的帐号或密码不正确，请重新输入。', '10001');",
        "ptuiCB('4','0','','0','a','b');",     // the message takes in a "','"
        "ptuiCB('4','0','','0','text'",        // never closed
        "ptuiCB('4','0','','0','te\nxt');",    // closed on the next line only
        "ptuiCB('ptuiCB('4','0','','0','m');", // the first call swallows the second's start
        "ptuiCB('1','2');\nptuiCB('4','0','','0','m');",
        "ptuiCB('a','b','c','d','e')';",
        "ptuiCB(''''''''''''''');",
        "ptuiCB('','','','','');",
        "ptuiCB ('0','0','','0','');",
        "",
    };
    const std::vector<QByteArray> tokens = {"ptuiCB('", "'", "','", ",", "');", "'", ")", ";", "\n", "a", "ptuiCB("};
    const std::vector<QByteArray> skeleton = {"ptuiCB('", "a", "','", "','", "a", "','", "','", "a", "');"};
    expectSameOnTableAndDraws(TextScans::signInAnswer, plainSignInAnswer(), table, skeleton, tokens, 14);
}

TEST(TextScans, InitWorldFindsWhatItsPatternFinds)
{
    const QByteArray head = "function initWorld(){ var init = {";
    const QByteArray tail = "}; return init;";
    const std::vector<QByteArray> table = {
        "<script>function initWorld(){\n  var init = {\"error\":\"0\",\"result\":{}};\n  return init;\n}",
        "function\ninitWorld(){\nvar\ninit\n=\n{\"a\":1};\nreturn\ninit;",
        head + "\"a\":{\"b\":1}; x" + tail,   // the last "};" that the return follows
        head + "\"a\":1" + tail + " " + tail, // greedy: the later one
        head + "\"a\":1}\n" + tail,           // the object cannot cross a line end
        head + head + "x" + tail,             // the first head takes the second into its object
        head + "x\n" + head + "y" + tail,     // the first head's line fails, the second's does not
        "function initWorld(){ return null; }",
        "function  initWorld(){var init = {" + tail, // no blank after the brace
        "function initWorld(){ var init = {};return init;",
        "function initWorld(){ var init = {}; return init",
        "function initWorld(){\x0b var init =\x0c{}; \r return\tinit;",
        "",
    };
    const std::vector<QByteArray> tokens = {head, tail, "function", " ",  "\n",     "initWorld(){", "var", "init",
                                            "=",  "{",  "}",        "};", "return", "init;",        "x",   "\t"};
    const std::vector<QByteArray> skeleton = {
        "function", " ", "initWorld(){", "\n", "var",    " ", "init", " ", "=", " ",
        "{",        "x", "};",           "\n", "return", " ", "init;"};
    expectSameOnTableAndDraws(TextScans::initWorld, plainInitWorld(), table, skeleton, tokens, 12);
}

TEST(TextScans, NumbersAndThreePartsFindWhatTheirPatternsFindFromAnyStart)
{
    struct Subject {
        const char* name;
        std::function<const Pattern&()> scan;
        std::function<const Pattern&()> plain;
        std::vector<QByteArray> tokens;
    };
    const std::vector<Subject> subjects = {
        {"two numbers",
         []() -> const Pattern& { return TextScans::numbersJoinedByBars(2); },
         []() -> const Pattern& { return plainNumbers(2); },
         {"1", "23", "|", "a", "\n", "||"}},
        {"three numbers",
         []() -> const Pattern& { return TextScans::numbersJoinedByBars(3); },
         []() -> const Pattern& { return plainNumbers(3); },
         {"1", "23", "|", "a", "\n", "0|"}},
        {"four numbers",
         []() -> const Pattern& { return TextScans::numbersJoinedByBars(4); },
         []() -> const Pattern& { return plainNumbers(4); },
         {"1", "23", "|", "|", ",", "4|5"}},
        {"three parts",
         []() -> const Pattern& { return TextScans::threeParts(); },
         []() -> const Pattern& { return plainThreeParts(); },
         {"|", "a", "\n", "\r", "||", "b"}},
    };
    for (const Subject& s : subjects) {
        SCOPED_TRACE(s.name);
        const Pattern& scan = s.scan();
        const Pattern& plain = s.plain();
        Tally tally;
        std::mt19937 random(77);
        for (const QByteArray& text : randomTexts(s.tokens, 3000, 14, 5)) {
            // Every match in order (each search after the first starts where the last ended), and one
            // search from a start anywhere in the text, a line start or not.
            std::vector<std::string> all;
            std::vector<std::string> plainAll;
            for (const Pattern::Match& m : scan.searchAll(text))
                all.push_back(describe(m));
            for (const Pattern::Match& m : plain.searchAll(text))
                plainAll.push_back(describe(m));
            EXPECT_EQ(all, plainAll) << "text: " << printable(text);
            const qsizetype from = std::uniform_int_distribution<qsizetype>(0, text.size())(random);
            const std::optional<Pattern::Match> expected = plain.search(text, from);
            EXPECT_EQ(describe(scan.search(text, from)), describe(expected))
                << "text: " << printable(text) << " from " << from;
            ++(plainAll.empty() ? tally.missed : tally.found);
        }
        EXPECT_GT(tally.found, 250);
        EXPECT_GT(tally.missed, 250);
    }
    EXPECT_THROW(TextScans::numbersJoinedByBars(5), std::invalid_argument);
}

QByteArray repeated(const QByteArray& piece, qsizetype bytes)
{
    return piece.repeated(bytes / piece.size());
}

// The texts that held the sign-in for minutes. Each is also given at a size the plain pattern finishes
// quickly, to show the answer is the one it gave: nothing found, so the step's failure line follows.
// The large sizes are twice those first measured, so that on the plain patterns each test outlasts
// ctest's two minutes.
TEST(TextScansHostile, TheOpenKeyAnswerOfRepeatedIds)
{
    const QByteArray piece = "\"openid\":\"";
    EXPECT_FALSE(plainOpenInfo().search(repeated(piece, 10'000)));
    EXPECT_FALSE(TextScans::openInfo(repeated(piece, 10'000)));
    EXPECT_FALSE(TextScans::openInfo(repeated(piece, 600'000)));
    // A long id is still read whole, in one pass.
    const std::optional<Pattern::Match> long_ =
        TextScans::openInfo(repeated(piece, 300'000) + QByteArray(300'000, 'x') + "\",\n \"openkey\":\"K\"");
    ASSERT_TRUE(long_);
    EXPECT_EQ(long_->start, 0);
    EXPECT_EQ(long_->group(1).size(), 300'000 - piece.size() + 300'000);
    EXPECT_EQ(long_->group(2), "K");
}

TEST(TextScansHostile, TheCheckAnswerOfRepeatedQuotes)
{
    EXPECT_FALSE(plainCheckAnswer().search(repeated("'a", 4'000)));
    EXPECT_FALSE(TextScans::checkAnswer(repeated("'a", 4'000)));
    EXPECT_FALSE(TextScans::checkAnswer(repeated("'a", 200'000)));
}

TEST(TextScansHostile, TheSignInAnswerOfRepeatedCalls)
{
    EXPECT_FALSE(plainSignInAnswer().search(repeated("ptuiCB('", 8'000)));
    EXPECT_FALSE(TextScans::signInAnswer(repeated("ptuiCB('", 8'000)));
    EXPECT_FALSE(TextScans::signInAnswer(repeated("ptuiCB('", 400'000)));
    EXPECT_FALSE(TextScans::signInAnswer(repeated("ptuiCB('a','b','c','d','e'", 400'000)));
}

TEST(TextScansHostile, TheStartPageOfRepeatedHeadsOnOneLine)
{
    const QByteArray head = "function initWorld(){ var init = {";
    EXPECT_FALSE(plainInitWorld().search(repeated(head, 10'000)));
    EXPECT_FALSE(TextScans::initWorld(repeated(head, 10'000)));
    EXPECT_FALSE(TextScans::initWorld(repeated(head, 720'000)));
    // Heads that each start a line of their own, and lines full of closings the return does not follow.
    EXPECT_FALSE(TextScans::initWorld(repeated(head + "\n", 720'000)));
    EXPECT_FALSE(TextScans::initWorld(head + repeated("}; return x;", 720'000)));
}

TEST(TextScansHostile, LongRunsOfDigitsAndBars)
{
    const QByteArray digits = QByteArray(400'000, '1') + '|';
    EXPECT_FALSE(plainNumbers(2).search(QByteArray(10'000, '1') + '|'));
    for (int count : {2, 3, 4})
        EXPECT_FALSE(TextScans::numbersJoinedByBars(count).search(digits)) << count;
    EXPECT_EQ(TextScans::numbersJoinedByBars(2).searchAll(repeated("1|", 400'000)).size(), 100'000u);
    const std::optional<Pattern::Match> parts = TextScans::threeParts().search(QByteArray(400'000, 'a') + '|');
    EXPECT_FALSE(parts);
}

// A search that reaches the engine's bounds is a failure of its own, never "not found": nested repeats
// that retry exponentially, and a repeat deep enough to exhaust the backtracking depth.
TEST(PatternBounds, ARunawaySearchThrowsInsteadOfFindingNothing)
{
    const Pattern nested("(a+)+b");
    EXPECT_THROW(nested.search(QByteArray(40, 'a') + "cb"), PatternLimit);
    EXPECT_TRUE(nested.search(QByteArray(40, 'a') + 'b')) << "the same pattern still matches where it can";
    EXPECT_FALSE(nested.search("xyz")) << "and a text without a match is still just no match";

    const Pattern deep("\\A(?:(a)|b)*c");
    EXPECT_THROW(deep.search(QByteArray(200'000, 'a') + "xc"), PatternLimit);
}

} // namespace
