// Remote text cut to a length a terminal line or a message box can hold, by characters, never
// splitting one.
#include "core/ShownText.h"

#include <gtest/gtest.h>

namespace {

TEST(ShownText, LongTextIsCutByCharactersAndNeverSplitsOne)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    const QString cjk = QStringLiteral("您");
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {"short", QStringLiteral("密码不正确"), QStringLiteral("密码不正确")},
        {"empty", QString(), QString()},
        {"exactly the length", QString(200, u'a'), QString(200, u'a')},
        {"one character more", QString(201, u'a'), QString(200, u'a') + u'…'},
        {"Chinese text", cjk.repeated(100'000), cjk.repeated(200) + u'…'},
        // 199 characters, then a pair that is the 200th: kept whole.
        {"a pair at the edge", QString(199, u'a') + emoji + QStringLiteral("bc"), QString(199, u'a') + emoji + u'…'},
        // 200 characters in 400 units: not cut at all.
        {"pairs only, at the length", emoji.repeated(200), emoji.repeated(200)},
        {"pairs only, beyond it", emoji.repeated(201), emoji.repeated(200) + u'…'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutShownText(c.text), c.shown);
    }
    EXPECT_EQ(CutShownText(QStringLiteral("abcdef"), 3), QStringLiteral("abc…"));
}

} // namespace
