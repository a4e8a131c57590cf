#include "core/TextScans.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

// Why the scans below find what their patterns find.
//
// A pattern OPEN(.*?)S1(.*?)S2…(.*?)Sk, where OPEN and each S are fixed shapes (literals, and runs of
// blanks followed by a literal that starts with a non-blank, which \s+ takes whole, as PCRE2 does when
// the next item cannot be a blank) and the groups are lazy:
//
// 1. From one start, the lazy groups are tried shortest first, each in turn, so the match found is the
//    one whose S1 starts earliest among all that can complete, then whose S2 starts earliest, and so on.
// 2. For each S in use, a match that starts earlier also ends no later (a literal has one length; the
//    open-key separator '",' blanks '"openkey":"' cannot start inside its own '",' or blanks). So the
//    earliest S1 after OPEN leaves the most room for the rest: if any completion exists, the one that
//    takes the earliest S at every step exists too, and by 1 it is the one found. One forward pass.
// 3. A later OPEN ends later, so it leaves less room: if the first OPEN cannot complete, no later one
//    can. The leftmost match is therefore the first OPEN, completed as in 2; none if that fails.
// 4. Where the dot stops at line ends and no shape holds a line end, nothing of a match crosses one,
//    so 2 and 3 hold line by line: the first line whose first OPEN completes gives the match.
//
// Each piece of the text is looked at a bounded number of times, so a scan takes linear time.

namespace TextScans {
namespace {

using View = std::string_view;
constexpr size_t npos = View::npos;

// \s without Unicode properties: tab, line feed, vertical tab, form feed, carriage return, space.
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A piece of a fixed shape: literal bytes, or (empty) one or more blanks, taken whole.
struct Piece {
    View literal;
};
constexpr Piece Blanks{};
using Shape = std::vector<Piece>;

// Where `shape` ends when it matches at `at`; npos when it does not.
size_t endOf(View text, size_t at, const Shape& shape)
{
    for (const Piece& piece : shape) {
        if (piece.literal.empty()) {
            const size_t start = at;
            while (at < text.size() && isBlank(text[at]))
                ++at;
            if (at == start)
                return npos;
        } else {
            if (at > text.size() || !text.substr(at).starts_with(piece.literal))
                return npos;
            at += piece.literal.size();
        }
    }
    return at;
}

struct Span {
    size_t start = 0;
    size_t end = 0;
};

// The first match of `shape` starting in [from, limit). Every shape starts with a literal.
std::optional<Span> findShape(View text, size_t from, size_t limit, const Shape& shape)
{
    const View first = shape.front().literal;
    const View window = text.substr(0, limit);
    for (size_t at = window.find(first, from); at != npos; at = window.find(first, at + 1)) {
        const size_t end = endOf(text, at, shape);
        if (end != npos)
            return Span{at, end};
    }
    return std::nullopt;
}

Pattern::Match matchOf(const QByteArray& subject, Span whole, const std::vector<Span>& groups)
{
    Pattern::Match match;
    match.start = qsizetype(whole.start);
    match.end = qsizetype(whole.end);
    match.groups.append(subject.mid(match.start, match.end - match.start));
    for (const Span& g : groups)
        match.groups.append(subject.mid(qsizetype(g.start), qsizetype(g.end - g.start)));
    return match;
}

enum class Dot { StopsAtLineEnds, MatchesLineEnds };

// OPEN(.*?)S1(.*?)S2…(.*?)Sk, as reasoned at the top of this file.
std::optional<Pattern::Match> lazyChain(const QByteArray& subject, const Shape& open, const std::vector<Shape>& closes,
                                        Dot dot)
{
    const View text(subject.constData(), size_t(subject.size()));
    size_t lineStart = 0;
    for (;;) {
        const size_t lineEnd =
            dot == Dot::MatchesLineEnds ? text.size() : std::min(text.find('\n', lineStart), text.size());
        if (const std::optional<Span> opened = findShape(text, lineStart, lineEnd, open)) {
            std::vector<Span> groups;
            size_t at = opened->end;
            for (const Shape& close : closes) {
                const std::optional<Span> closed = findShape(text, at, lineEnd, close);
                if (!closed)
                    break;
                groups.push_back(Span{at, closed->start});
                at = closed->end;
            }
            if (groups.size() == closes.size())
                return matchOf(subject, Span{opened->start, at}, groups);
        }
        if (lineEnd >= text.size())
            return std::nullopt;
        lineStart = lineEnd + 1;
    }
}

Shape literal(View bytes)
{
    return Shape{Piece{bytes}};
}

} // namespace

std::optional<Pattern::Match> openInfo(const QByteArray& body)
{
    static const Shape open = literal("\"openid\":\"");
    static const std::vector<Shape> closes{Shape{Piece{"\","}, Blanks, Piece{"\"openkey\":\""}}, literal("\"")};
    return lazyChain(body, open, closes, Dot::MatchesLineEnds);
}

std::optional<Pattern::Match> checkAnswer(const QByteArray& body)
{
    static const Shape open = literal("'");
    static const std::vector<Shape> closes{literal("','"), literal("'")};
    return lazyChain(body, open, closes, Dot::StopsAtLineEnds);
}

std::optional<Pattern::Match> signInAnswer(const QByteArray& body)
{
    static const Shape open = literal("ptuiCB('");
    static const std::vector<Shape> closes{literal("','"), literal("','"), literal("','"), literal("','"),
                                           literal("');")};
    return lazyChain(body, open, closes, Dot::StopsAtLineEnds);
}

// The head "function … {" has no lazy group: from one start it matches in one way or not at all, and
// two heads cannot overlap (nothing after "function" in a head spells "function"). The greedy group
// then takes the last "};" on the body's line that the tail "}; return init;" follows. A later head
// whose body starts on a line already searched in vain sees a part of the same line, so it fails too;
// the others are searched on their own lines. So each line is searched at most once.
std::optional<Pattern::Match> initWorld(const QByteArray& page)
{
    static const Shape head{Piece{"function"},
                            Blanks,
                            Piece{"initWorld(){"},
                            Blanks,
                            Piece{"var"},
                            Blanks,
                            Piece{"init"},
                            Blanks,
                            Piece{"="},
                            Blanks,
                            Piece{"{"}};
    static const Shape tail{Piece{"};"}, Blanks, Piece{"return"}, Blanks, Piece{"init;"}};
    const View text(page.constData(), size_t(page.size()));
    std::optional<size_t> searchedUpTo; // the end of the last line searched in vain
    for (size_t at = text.find("function"); at != npos; at = text.find("function", at + 1)) {
        const size_t body = endOf(text, at, head);
        if (body == npos || (searchedUpTo && body <= *searchedUpTo))
            continue;
        const size_t lineEnd = std::min(text.find('\n', body), text.size());
        const View line = text.substr(body, lineEnd - body);
        for (size_t close = line.rfind("};"); close != npos; close = close == 0 ? npos : line.rfind("};", close - 1)) {
            const size_t end = endOf(text, body + close, tail);
            if (end != npos)
                return matchOf(page, Span{at, end}, {Span{body, body + close}});
        }
        searchedUpTo = lineEnd;
    }
    return std::nullopt;
}

const Pattern& numbersJoinedByBars(int count)
{
    // A plain (\d+) before "|" already takes its whole run and the last one takes its whole run first:
    // \d++ is the same. The plain pattern's leftmost match cannot start inside a run past the search's
    // start, since one digit earlier matches the same way; so only the search's start (\G) and starts
    // of runs (no digit before) are tried.
    static const Pattern two("(?:\\G|(?<!\\d))(\\d++)\\|(\\d++)");
    static const Pattern three("(?:\\G|(?<!\\d))(\\d++)\\|(\\d++)\\|(\\d++)");
    static const Pattern four("(?:\\G|(?<!\\d))(\\d++)\\|(\\d++)\\|(\\d++)\\|(\\d++)");
    switch (count) {
    case 2:
        return two;
    case 3:
        return three;
    case 4:
        return four;
    }
    throw std::invalid_argument("NumbersJoinedByBars takes 2, 3 or 4");
}

const Pattern& threeParts()
{
    // From any start the plain pattern matches when two "|" follow on the same line: the first group
    // ends at the first, the second at the next, the last takes the rest of the line. So its leftmost
    // match starts at the search's start or at a line start, and [^|\n]*+ finds the same two bars.
    static const Pattern threeParts("(?:\\G|(?m:^))([^|\\n]*+)\\|([^|\\n]*+)\\|(.*)");
    return threeParts;
}

} // namespace TextScans
