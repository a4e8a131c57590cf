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
        EXPECT_EQ(cutShownText(c.text), c.shown);
    }
    EXPECT_EQ(cutShownText(QStringLiteral("abcdef"), 3), QStringLiteral("abc…"));
}

} // namespace

TEST(ShownText, OneLineTextShowsEveryControlAsTheStandIn)
{
    struct Case {
        const char* name;
        const char16_t* text;
        const char16_t* shown;
    };
    const Case cases[] = {
        {"a forged line and a terminal escape", u"\x1b[2J\n2026/01/01 00:00:00 [大楼][系统]forged",
         u"\xfffd[2J\xfffd"
         u"2026/01/01 00:00:00 [大楼][系统]forged"},
        {"CR LF, tab and the last C0",
         u"a\r\nb\tc\x1f"
         u"e",
         u"a\xfffd\xfffd"
         u"b\xfffd"
         u"c\xfffd"
         u"e"},
        {"DEL and C1 from NEL to CSI and the last", u"x\x7f\x85\x9b\x9fy", u"x\xfffd\xfffd\xfffd\xfffdy"},
        {"the line and paragraph separators",
         u"1\x2028"
         u"2\x2029"
         u"3",
         u"1\xfffd"
         u"2\xfffd"
         u"3"},
        {"the first and last characters", u"\n中\x9b", u"\xfffd中\xfffd"},
        {"ordinary text", u"[空间]获取好友【小明 😀\xa0\xfffd】第61楼层信息成功。",
         u"[空间]获取好友【小明 😀\xa0\xfffd】第61楼层信息成功。"},
        {"the first character after C1 and space", u" ~\xa0", u" ~\xa0"},
        {"nothing", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(oneLineText(QString::fromUtf16(c.text)), QString::fromUtf16(c.shown));
    }
    // NUL as well, which no literal above can hold.
    const QString withNul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    EXPECT_EQ(oneLineText(withNul), QStringLiteral("a\uFFFDb"));
}
