#pragma once

#include "core/Pattern.h"

#include <QByteArray>

#include <optional>

// The searches the program runs on remote text: sign-in answers, the open-key answer, start pages, game
// files and the floor lists of answers. Each finds exactly what the Perl-style pattern beside it finds
// (the same leftmost match, the same groups), in time that grows with the length of the text, however
// the text is made. The plain way to search some of those patterns retries the rest of the text from
// every start ("'a'a'a…" for the check's pattern), which on a few hundred kilobytes takes minutes; so
// some are scans in code, proven equal to the pattern in TextScans.cpp, and the others are patterns
// written so that no start is retried over a long stretch. Lines end at "\n" only.
namespace TextScans {

// "openid":"(.*?)"\,\s+"openkey":"(.*?)" with the dot matching line ends too: the open-key answer.
std::optional<Pattern::Match> openInfo(const QByteArray& body);
// '(.*?)','(.*?)' (the dot stops at line ends): the account check's answer, "ptui_checkVC('0','!ABC');".
std::optional<Pattern::Match> checkAnswer(const QByteArray& body);
// ptuiCB\('(.*?)'\,'(.*?)'\,'(.*?)'\,'(.*?)'\,'(.*?)'\); (the dot stops at line ends): the login's answer.
std::optional<Pattern::Match> signInAnswer(const QByteArray& body);
// function\s+initWorld\(\)\{\s+var\s+init\s+=\s+\{(.*)\};\s+return\s+init; (the dot stops at line ends):
// the init object of a start page, taken greedily up to the last "};" on its line.
std::optional<Pattern::Match> initWorld(const QByteArray& page);

// (\d+)\|(\d+) with `count` numbers (2, 3 or 4): floor lists and the daily cards. A match starts only
// where a run of digits starts (or at the search's start), which is where the plain pattern's leftmost
// match starts anyway; so a long run of digits is not walked again from each of its digits.
const Pattern& numbersJoinedByBars(int count);
// (.*?)\|(.*?)\|(.*) (the dot stops at line ends): a guest's "name|…|…" text. Tried only at the search's
// start and at line starts, where the plain pattern's leftmost match starts anyway.
const Pattern& threeParts();

} // namespace TextScans
