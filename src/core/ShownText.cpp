#include "core/ShownText.h"

QString CutShownText(const QString& text, qsizetype maxCharacters)
{
    if (text.size() <= maxCharacters)
        return text;
    qsizetype i = 0;
    for (qsizetype kept = 0; kept < maxCharacters && i < text.size(); ++kept)
        i += text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
    if (i >= text.size())
        return text;
    return text.left(i) + u'…';
}
