#include "core/ShownText.h"

#include <algorithm>

QString cutShownText(const QString& text, qsizetype maxCharacters)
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

namespace {

bool isShownAsStandIn(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

} // namespace

QString oneLineText(const QString& text)
{
    const auto first = std::find_if(text.cbegin(), text.cend(), isShownAsStandIn);
    if (first == text.cend())
        return text;
    QString shown = text;
    for (auto it = shown.begin() + (first - text.cbegin()); it != shown.end(); ++it) {
        if (isShownAsStandIn(*it))
            *it = QChar(ControlStandIn);
    }
    return shown;
}
