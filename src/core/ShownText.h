#pragma once

#include <QString>

// Remote text on its way to the user (a terminal line, a message box): a service's message may be of
// any length, and a megabyte on one line is no message. Counted in characters: a surrogate pair is one
// and is never split, so the text's GBK form never holds half a character either.
constexpr qsizetype ShownTextCharacters = 200;

// The text itself when it has at most maxCharacters characters, otherwise its first maxCharacters
// followed by "…".
QString CutShownText(const QString& text, qsizetype maxCharacters = ShownTextCharacters);
