// The log kept on disk: one file per day, appended line by line, the old days removed, and a folder
// that cannot be written reported instead of crashing the program.
#include "TestSupport.h"

#include "state/KeptLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QDate Day(2026, 12, 14);

TEST(KeptLogTest, LinesGoToTheFileOfTheirDayWholeAndInOrder)
{
    ScopedDataRoot root;
    const QString folder = root.file(QStringLiteral("logs"));
    {
        KeptLog log(folder);
        ASSERT_TRUE(log.append(Day, QStringLiteral("2026-12-14 23:59:59 [大楼][系统]第一行")))
            << log.error().toStdString();
        // A reader sees the line at once: nothing is held back in a buffer.
        EXPECT_EQ(readFileBytes(log.fileFor(Day)), QStringLiteral("2026-12-14 23:59:59 [大楼][系统]第一行\n").toUtf8());
        ASSERT_TRUE(log.append(Day.addDays(1), QStringLiteral("次日")));
        ASSERT_TRUE(log.append(Day, QStringLiteral("迟到的一行")));
    }
    // A later run appends to the day's file; it never starts it again.
    KeptLog again(folder);
    ASSERT_TRUE(again.append(Day, QStringLiteral("再次启动")));

    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/tallo-2026-12-14.log")).fileName(),
              QFileInfo(again.fileFor(Day)).fileName());
    EXPECT_EQ(QString::fromUtf8(readFileBytes(again.fileFor(Day))),
              QStringLiteral("2026-12-14 23:59:59 [大楼][系统]第一行\n迟到的一行\n再次启动\n"));
    EXPECT_EQ(QString::fromUtf8(readFileBytes(folder + QStringLiteral("/tallo-2026-12-15.log"))),
              QStringLiteral("次日\n"));
}

TEST(KeptLogTest, TheFirstLineOfADayRemovesTheDaysBeyondThirty)
{
    ScopedDataRoot root;
    const QString folder = root.file(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto dayFile = [&](const QDate& d) -> QString {
        return folder + QStringLiteral("/tallo-") + d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
    };
    // The 30 days kept are the day itself and the 29 before it.
    const QStringList removed = {dayFile(Day.addDays(-30)), dayFile(Day.addDays(-400))};
    // Names that only look like an old day's file stay too.
    const QString old = dayFile(Day.addDays(-400));
    const QStringList kept = {dayFile(Day.addDays(-29)),
                              dayFile(Day.addDays(-1)),
                              folder + QStringLiteral("/tallo-notes.log"),
                              folder + QStringLiteral("/readme.txt"),
                              old + QStringLiteral(".bak"),
                              folder + QStringLiteral("/my") + QFileInfo(old).fileName(),
                              folder + QStringLiteral("/tallo-2020-1-01.log"),
                              folder + QStringLiteral("/tallo-2020-01-0x.log")};
    for (const QString& file : removed + kept)
        ASSERT_TRUE(writeFileBytes(file, "old\n"));

    KeptLog log(folder);
    ASSERT_TRUE(log.append(Day, QStringLiteral("今天")));
    for (const QString& file : removed)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    for (const QString& file : kept)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
}

TEST(KeptLogTest, AFolderThatCannotBeMadeFailsWithItsName)
{
    ScopedDataRoot root;
    // A file where the folder should be: no folder can be made there, whoever runs the test.
    const QString folder = root.file(QStringLiteral("logs"));
    ASSERT_TRUE(writeFileBytes(folder, "not a folder"));
    KeptLog log(folder);
    EXPECT_FALSE(log.append(Day, QStringLiteral("一行")));
    EXPECT_TRUE(log.error().contains(folder)) << log.error().toStdString();
    EXPECT_FALSE(log.append(Day, QStringLiteral("又一行")));
    EXPECT_EQ(readFileBytes(folder), QByteArray("not a folder"));
}

} // namespace
