// The dashboard's view of a data folder's records: which folders count, that a damaged or oversized
// record is left out, that a file is read again only when it changed and that whether its program runs
// is asked each time.
#include "dashboard/AccountRecords.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray record(const QByteArray& members)
{
    return R"({"format":1,"account":"10001","nickname":"小明","program":"tallo-headless","pid":4242,)"
           R"("state":"sleeping","stateText":"睡到 15:42","since":1799999000,"until":1800000000,)" +
           members +
           R"("plan":["a","b"],"counters":{"visits":3,"lures":1,"collections":2,"services":5,)"
           R"("upgrades":1},"today":{"day":"2027-01-04","coins":1200,"guests":7,"friends":4,)"
           R"("collections":2,"failures":1},"lastPass":1799999900,"written":1799999950})";
}

void writeRecord(const QString& root, const QString& account, const QByteArray& bytes)
{
    QDir().mkpath(root + QStringLiteral("/tallo/") + account);
    ASSERT_TRUE(writeFileBytes(root + QStringLiteral("/tallo/") + account + QStringLiteral("/status.json"), bytes));
}

TEST(AccountRecords, ListsAccountFoldersInNumberOrderAndSkipsTheRest)
{
    QTemporaryDir root;
    writeRecord(root.path(), QStringLiteral("900"), record(""));
    writeRecord(root.path(), QStringLiteral("10001"), record(""));
    writeRecord(root.path(), QStringLiteral("2000"), record(""));
    writeRecord(root.path(), QStringLiteral("not-a-number"), record(""));
    writeRecord(root.path(), QStringLiteral("30003"), "{broken");
    QDir().mkpath(root.filePath(QStringLiteral("tallo/40004"))); // no record at all
    writeRecord(root.path(), QStringLiteral("50005"), QByteArray(300 * 1024, ' ') + record(""));

    AccountRecords reader(root.path());
    reader.setProcessCheck([](qint64 pid, const QString&) { return pid == 4242; });
    QStringList accounts;
    for (const AccountStatus& s : reader.all()) {
        accounts << s.account;
        EXPECT_TRUE(s.running);
    }
    EXPECT_EQ(accounts, (QStringList{QStringLiteral("900"), QStringLiteral("2000"), QStringLiteral("10001")}));
    EXPECT_FALSE(reader.one(QStringLiteral("../10001")));
    EXPECT_FALSE(reader.one(QStringLiteral("not-a-number")));
}

TEST(AccountRecords, ReadsARecordAgainWhenItChangesAndAsksWhetherItsProgramRunsEachTime)
{
    QTemporaryDir root;
    writeRecord(root.path(), QStringLiteral("10001"), record(""));
    AccountRecords reader(root.path());
    bool runs = true;
    reader.setProcessCheck([&](qint64, const QString&) { return runs; });
    ASSERT_TRUE(reader.one(QStringLiteral("10001")));
    EXPECT_EQ(reader.one(QStringLiteral("10001"))->today.coins, 1200);
    EXPECT_TRUE(reader.one(QStringLiteral("10001"))->running);

    writeRecord(root.path(), QStringLiteral("10001"),
                QByteArray(record("")).replace(R"("coins":1200)", R"("coins":98765)"));
    EXPECT_EQ(reader.one(QStringLiteral("10001"))->today.coins, 98765);
    runs = false;
    EXPECT_FALSE(reader.one(QStringLiteral("10001"))->running);

    ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("tallo/10001/status.json"))));
    EXPECT_FALSE(reader.one(QStringLiteral("10001")));
}

} // namespace
