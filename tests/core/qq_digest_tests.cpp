#include "TestSupport.h"

#include "core/QQDigest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(QQDigest, Md5HexGivesTheRfc1321VectorsInUpperCase)
{
    struct Case {
        const char* input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(md5Hex(QByteArray(c.input)), QString::fromLatin1(c.digest));
    }
}

TEST(QQDigest, TripleMd5HexDigestsTheRawInnerDigests)
{
    // MD5(MD5(MD5("abc"))) with each inner digest as 16 raw bytes, computed independently.
    EXPECT_EQ(tripleMd5Hex(QStringLiteral("abc")), QStringLiteral("8F354F270114BC87029306DB6B405E63"));
    // A Chinese password is digested over its GBK bytes.
    EXPECT_EQ(tripleMd5Hex(QStringLiteral("摩天大楼abc")), QStringLiteral("6F1FDA6000029B983870A87F567EA1E6"));
    const QString empty = tripleMd5Hex(QString());
    EXPECT_EQ(empty.size(), 32);
    EXPECT_EQ(empty, empty.toUpper());
}

TEST(QQDigest, SignInDigestTakesA32ByteFieldAsAStoredDigest)
{
    const QString lower = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString expected = QStringLiteral("8ADC097CB70B60715003F622EC55B25B"); // MD5 of upper digits + "ABCD"
    EXPECT_EQ(signInDigest(lower, QStringLiteral("abcd")), expected);
    EXPECT_EQ(signInDigest(lower.toUpper(), QStringLiteral("ABCD")), expected);

    // Sixteen Chinese characters are 32 GBK bytes: taken as a digest although only 16 characters long.
    EXPECT_EQ(signInDigest(QStringLiteral("一二三四五六七八九十甲乙丙丁戊己"), QStringLiteral("xy")),
              QStringLiteral("95FB1EB5CD5B44421BAFE0BCBE54E6B2"));
}

TEST(QQDigest, SignInDigestOfATypedPasswordUsesTheTripleDigestAndRaisedPictureCode)
{
    // MD5("6F1FDA6000029B983870A87F567EA1E6" + "!QWE"), computed independently over GBK bytes.
    EXPECT_EQ(signInDigest(QStringLiteral("摩天大楼abc"), QStringLiteral("!qwe")),
              QStringLiteral("E42F3FC3E86B466EF0ABB4B349B1F22E"));
    // 31 characters is a password, not a digest.
    const QString short31(31, u'a');
    EXPECT_EQ(signInDigest(short31, QString()), md5Hex(tripleMd5Hex(short31).toLatin1()));
}

TEST(QQDigest, HexToBytes)
{
    struct Case {
        const char* name;
        QByteArray hex;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"both cases", "00fFAb", QByteArray("\x00\xff\xab", 3)},
        {"stops at a bad pair, rest stays 0", "0aZZ11", QByteArray("\x0a\x00\x00", 3)},
        {"a bad low digit stops too", "120g34", QByteArray("\x12\x00\x00", 3)},
        {"odd length drops the last digit", "abc", QByteArray("\xab", 1)},
        {"empty", "", QByteArray()},
        {"at most 64 bytes", QByteArray(130, '1'), QByteArray(64, '\x11')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hexToBytes(c.hex).toHex(), c.bytes.toHex());
    }
}

TEST(QQDigest, FileMd5Hex)
{
    QTemporaryDir dir;
    const QString emptyDigest = QStringLiteral("D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(fileMd5Hex(dir.filePath(QStringLiteral("missing"))), emptyDigest);
    ASSERT_TRUE(writeFileBytes(dir.filePath(QStringLiteral("empty")), {}));
    EXPECT_EQ(fileMd5Hex(dir.filePath(QStringLiteral("empty"))), emptyDigest);
    ASSERT_TRUE(writeFileBytes(dir.filePath(QStringLiteral("abc")), "abc"));
    EXPECT_EQ(fileMd5Hex(dir.filePath(QStringLiteral("abc"))), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(fileMd5Hex(dir.path()), emptyDigest); // a folder cannot be read as a file
}

} // namespace
