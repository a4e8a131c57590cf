#include "core/GbkText.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

TEST(GbkText, ConvertsBothWays)
{
    EXPECT_EQ(toGbk(QStringLiteral("中文a")).toHex(), QByteArray("d6d0cec461"));
    EXPECT_EQ(fromGbk(QByteArray::fromHex("d6d0cec461")), QStringLiteral("中文a"));
}

// Text of ASCII alone is its own GBK form; it reads and cuts as the converter would have it.
TEST(GbkText, AsciiIsItsOwnGbkForm)
{
    QString ascii;
    for (char16_t c = 1; c < 0x80; ++c)
        ascii += QChar(c);
    QStringEncoder encoder("GBK");
    const QByteArray expected = encoder.encode(ascii);
    ASSERT_EQ(expected.size(), ascii.size());
    EXPECT_EQ(toGbk(ascii), expected);
    EXPECT_EQ(fromGbk(expected), ascii);
    EXPECT_EQ(cutToGbkBytes(ascii, 41), ascii.left(41));
    // One character past ASCII and the converter decides again.
    EXPECT_EQ(toGbk(ascii + QStringLiteral("中")), expected + QByteArray::fromHex("d6d0"));
    EXPECT_EQ(fromGbk(expected + QByteArray::fromHex("d6d0")), ascii + QStringLiteral("中"));
    EXPECT_EQ(cutToGbkBytes(QString(40, u'x') + QStringLiteral("中"), 41), QString(40, u'x'));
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
        EXPECT_EQ(cutToGbkBytes(text, c.maxBytes), QString::fromUtf16(c.expected));
    }

    // A character outside the BMP is a surrogate pair: never split into a lone half.
    const QString astral = QStringLiteral("a\U0001F600b中");
    for (int max = 0; max <= toGbk(astral).size() + 1; ++max) {
        SCOPED_TRACE(max);
        const QString cut = cutToGbkBytes(astral, max);
        EXPECT_TRUE(astral.startsWith(cut));
        EXPECT_LE(toGbk(cut).size(), max);
        EXPECT_FALSE(!cut.isEmpty() && cut.back().isHighSurrogate());
    }
}

} // namespace
