#include "TestSupport.h"

#include "core/ProgramDigest.h"
#include "core/XmlFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// A cache file as an earlier start leaves it, with each field given.
void writeCache(const QString& folder, const QString& file, qint64 size, qint64 modifiedMs, const QString& md5)
{
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ProgramDigest>\n  <File>" + file.toUtf8() +
                           "</File>\n  <Size>" + QByteArray::number(size) + "</Size>\n  <Modified>" +
                           QByteArray::number(modifiedMs) + "</Modified>\n  <Md5>" + md5.toUtf8() +
                           "</Md5>\n</ProgramDigest>\n";
    ASSERT_TRUE(writeFileBytes(folder + u'/' + ProgramDigest::cacheFileName(), xml));
}

QString cachedDigest(const QString& folder)
{
    pugi::xml_document doc;
    if (XmlFile::load(doc, folder + u'/' + ProgramDigest::cacheFileName()) != XmlFile::LoadResult::Loaded)
        return {};
    return XmlFile::text(XmlFile::child(doc.document_element(), "Md5"));
}

const QByteArray Program = QByteArray("\x7f"
                                      "ELF the program's bytes ",
                                      24)
                               .repeated(1000);
const QString Planted = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

// An earlier start's cache is believed only for the very file it was made from: same path, size and
// modification time. Each case uses a file of its own, so no case sees what another computed.
TEST(ProgramDigest, TheCacheOfAnEarlierStartIsReadOnlyForTheSameFile)
{
    struct Case {
        const char* name;
        qint64 sizeOffset;
        qint64 modifiedOffsetMs;
        bool otherPath;
        QString md5;
        bool believed;
    };
    const Case cases[] = {
        {"the same file", 0, 0, false, Planted, true},
        {"another size", 1, 0, false, Planted, false},
        {"another modification time", 0, 1000, false, Planted, false},
        {"another file", 0, 0, true, Planted, false},
        {"not a digest", 0, 0, false, QStringLiteral("not a digest"), false},
        {"a lower-case digest", 0, 0, false, Planted.toLower(), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("tallo%1").arg(n++));
        ASSERT_TRUE(writeFileBytes(program, Program));
        const QFileInfo info(program);
        writeCache(dir.path(), c.otherPath ? dir.filePath(QStringLiteral("elsewhere")) : info.absoluteFilePath(),
                   info.size() + c.sizeOffset, info.lastModified().toMSecsSinceEpoch() + c.modifiedOffsetMs, c.md5);

        EXPECT_EQ(ProgramDigest::md5Hex(program, dir.path()), c.believed ? c.md5 : md5Of(Program));
        // A cache that did not fit is replaced by the digest just taken.
        EXPECT_EQ(cachedDigest(dir.path()), c.believed ? c.md5 : md5Of(Program));
    }
}

TEST(ProgramDigest, TheFirstStartWritesTheCacheAndAGarbledOneIsTakenAgain)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("tallo"));
    ASSERT_TRUE(writeFileBytes(program, Program));
    EXPECT_EQ(ProgramDigest::md5Hex(program, dir.path()), md5Of(Program));
    EXPECT_EQ(cachedDigest(dir.path()), md5Of(Program));

    const QString other = dir.filePath(QStringLiteral("tallo-other"));
    ASSERT_TRUE(writeFileBytes(other, "abc"));
    ASSERT_TRUE(writeFileBytes(dir.filePath(ProgramDigest::cacheFileName()), "<ProgramDigest><Md5>"));
    EXPECT_EQ(ProgramDigest::md5Hex(other, dir.path()), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(cachedDigest(dir.path()), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));

    // Without a cache folder nothing is kept on disk; a file that is not there has the digest of no data.
    QTemporaryDir empty;
    const QString third = empty.filePath(QStringLiteral("tallo"));
    ASSERT_TRUE(writeFileBytes(third, "abc"));
    EXPECT_EQ(ProgramDigest::md5Hex(third, QString()), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(QDir(empty.path()).entryList(QDir::Files), QStringList{QStringLiteral("tallo")});
    EXPECT_EQ(ProgramDigest::md5Hex(empty.filePath(QStringLiteral("missing")), empty.path()),
              QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
}

// An update download replaces the program file under the running program: the next check must see the
// new file, whether the replacement changed the size or only the modification time.
TEST(ProgramDigest, AReplacedProgramIsHashedAgain)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("tallo"));
    ASSERT_TRUE(writeFileBytes(program, "version 1"));
    const QDateTime first = QDateTime::currentDateTime().addSecs(-100);
    setModified(program, first);
    ASSERT_EQ(ProgramDigest::md5Hex(program, dir.path()), md5Of("version 1"));

    // Same size, a later time.
    ASSERT_TRUE(writeFileBytes(program, "version 2"));
    setModified(program, first.addSecs(10));
    EXPECT_EQ(ProgramDigest::md5Hex(program, dir.path()), md5Of("version 2"));
    EXPECT_EQ(cachedDigest(dir.path()), md5Of("version 2"));

    // Another size, the time set back to the one the first version had.
    ASSERT_TRUE(writeFileBytes(program, "version 10"));
    setModified(program, first);
    EXPECT_EQ(ProgramDigest::md5Hex(program, dir.path()), md5Of("version 10"));
    EXPECT_EQ(cachedDigest(dir.path()), md5Of("version 10"));
}

} // namespace
