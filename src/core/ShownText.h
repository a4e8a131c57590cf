#pragma once

#include <QString>

// Remote text on its way to the user (a terminal line, a message box): a service's message may be of
// any length, and a megabyte on one line is no message. Counted in characters: a surrogate pair is one
// and is never split, so the text's GBK form never holds half a character either.
constexpr qsizetype ShownTextCharacters = 200;

// The text itself when it has at most maxCharacters characters, otherwise its first maxCharacters
// followed by "…".
QString cutShownText(const QString& text, qsizetype maxCharacters = ShownTextCharacters);

// What stands in for a control character of remote text on screen, in the terminal and in the kept log:
// Unicode's replacement character, visible, so the reader sees that something was there and was not shown.
constexpr char16_t ControlStandIn = u'\uFFFD';
// Text from outside (a nickname, an error text, a server's message) made fit to be shown as one line: every
// control character — C0 (U+0000-U+001F, tab included), DEL and C1 (U+007F-U+009F) — and the line and
// paragraph separators U+2028 and U+2029 become ControlStandIn, one for one, so the text can neither end a
// line nor drive a terminal. Every other character stays; text without any comes back as it was. Applied
// where text is shown, never to the records: their GBK byte counts are the game's and stay as read.
QString oneLineText(const QString& text);
