#include "core/GbkText.h"

#include <gtest/gtest.h>

namespace {

TEST(GbkText, ConvertsBothWays)
{
    EXPECT_EQ(ToGbk(QStringLiteral("中文a")).toHex(), QByteArray("d6d0cec461"));
    EXPECT_EQ(FromGbk(QByteArray::fromHex("d6d0cec461")), QStringLiteral("中文a"));
}

TEST(GbkText, CutToGbkBytesNeverCutsACharacter)
{
    struct Case {
        int maxBytes;
        const char16_t* expected;
    };
    const QString text = QStringLiteral("中文ab");
    const Case cases[] = {{-1, u""},  {0, u""},     {1, u""},      {2, u"中"},
                          {3, u"中"}, {4, u"中文"}, {5, u"中文a"}, {99, u"中文ab"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxBytes);
        EXPECT_EQ(CutToGbkBytes(text, c.maxBytes), QString::fromUtf16(c.expected));
    }

    // A character outside the BMP is a surrogate pair: never split into a lone half.
    const QString astral = QStringLiteral("a\U0001F600b中");
    for (int max = 0; max <= ToGbk(astral).size() + 1; ++max) {
        SCOPED_TRACE(max);
        const QString cut = CutToGbkBytes(astral, max);
        EXPECT_TRUE(astral.startsWith(cut));
        EXPECT_LE(ToGbk(cut).size(), max);
        EXPECT_FALSE(!cut.isEmpty() && cut.back().isHighSurrogate());
    }
}

} // namespace
