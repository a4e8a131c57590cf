// Reading the records the running programs keep: what a record may hold and what the reader makes of a
// record that is damaged, hostile or stale, and that it reads a file again only when it changed.
#include "dashboard/StatusRecord.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Builds one whole, valid record as JSON text and derives the damaged and odd ones from it by
// cutting or replacing bytes. The parse tests pass these bytes straight to StatusRecord, while the
// reader tests put them on disk through writeRecord and go through StatusReader. Expected values
// such as 1200 coins and pid 4242 come from this one text, so changing it means changing the
// checks too.
QByteArray record(const QByteArray& members)
{
    // The members land between "until" and "plan", so they must be empty or end with a comma, as
    // in "doing":"x", to keep the JSON valid.
    return R"({"format":1,"account":"10001","nickname":"小明","program":"tallo-headless","pid":4242,)"
           R"("state":"sleeping","stateText":"睡到 15:42","since":1799999000,"until":1800000000,)" +
           members +
           R"("plan":["a","b"],"counters":{"visits":3,"lures":1,"collections":2,"services":5,)"
           R"("upgrades":1},"today":{"day":"2027-01-04","coins":1200,"guests":7,"friends":4,)"
           R"("collections":2,"failures":1},"lastPass":1799999900,"written":1799999950})";
}

// Lays a record out where the reader looks for it, as tallo/<account>/status.json under the root.
// It returns void because ASSERT_TRUE needs that, and a failed write leaves only this helper, not
// the calling test.
void writeRecord(const QString& root, const QString& account, const QByteArray& bytes)
{
    QDir().mkpath(root + QStringLiteral("/tallo/") + account);
    ASSERT_TRUE(WriteFileBytes(root + QStringLiteral("/tallo/") + account + QStringLiteral("/status.json"), bytes));
}

TEST(StatusRecord, ReadsEveryMemberOfAWholeRecord)
{
    const auto s = StatusRecord::parse(record(R"("doing":"正在拜访 小红",)"), QStringLiteral("10001"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->nickname, QStringLiteral("小明"));
    EXPECT_EQ(s->program, QStringLiteral("tallo-headless"));
    EXPECT_EQ(s->pid, 4242);
    EXPECT_EQ(s->state, QStringLiteral("sleeping"));
    EXPECT_EQ(s->since, 1799999000);
    EXPECT_EQ(s->until, 1800000000);
    EXPECT_EQ(s->doing, QStringLiteral("正在拜访 小红"));
    EXPECT_EQ(s->plan, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(s->visits, 3);
    EXPECT_EQ(s->upgrades, 1);
    EXPECT_EQ(s->day, QStringLiteral("2027-01-04"));
    EXPECT_EQ(s->coins, 1200);
    EXPECT_EQ(s->guests, 7);
    EXPECT_EQ(s->friends, 4);
    EXPECT_EQ(s->todayCollections, 2);
    EXPECT_EQ(s->failures, 1);
    EXPECT_EQ(s->lastPass, 1799999900);
    EXPECT_EQ(s->written, 1799999950);
}

TEST(StatusRecord, RefusesWhatIsNotARecordAndTamesWhatIsOdd)
{
    // For a record that is refused, state and coins are not looked at.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool read;
        QString state;
        qint64 coins;
    };
    // The first four rows lose the whole record. The last three lose only the odd member: an
    // unknown state becomes "stopped" while the coins stay 1200, and bad coins become 0 while the
    // state stays "sleeping". The value 1e300 is a valid JSON number but far beyond what a qint64
    // holds.
    const Case cases[] = {
        {"cut short", record("").left(80), false, {}, 0},
        {"an array", "[1,2]", false, {}, 0},
        {"another format", QByteArray(record("")).replace(R"("format":1)", R"("format":2)"), false, {}, 0},
        {"no format", QByteArray(record("")).replace(R"("format":1,)", ""), false, {}, 0},
        {"unknown state", QByteArray(record("")).replace(R"("sleeping")", R"("<b>x</b>")"), true,
         QStringLiteral("stopped"), 1200},
        {"coins out of range", QByteArray(record("")).replace(R"("coins":1200)", R"("coins":1e300)"), true,
         QStringLiteral("sleeping"), 0},
        {"coins as text", QByteArray(record("")).replace(R"("coins":1200)", R"("coins":"1200")"), true,
         QStringLiteral("sleeping"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = StatusRecord::parse(c.bytes, QStringLiteral("10001"));
        // Stops at the first row whose outcome differs, so the checks below run only on a record
        // that was expected to be read.
        ASSERT_EQ(s.has_value(), c.read);
        if (s) {
            EXPECT_EQ(s->state, c.state);
            EXPECT_EQ(s->coins, c.coins);
        }
    }
}

TEST(StatusRecord, TheFolderNamesTheAccountWhateverTheRecordSays)
{
    // The record's own text says 10001, so getting 20002 back shows that the argument wins.
    const auto s = StatusRecord::parse(record(""), QStringLiteral("20002"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->account, QStringLiteral("20002"));
}

TEST(StatusRecord, OnlyARunningTalloProgramCountsAsRunning)
{
    // This test program runs, but it is not tallo: a record naming its pid is stale.
    EXPECT_FALSE(StatusRecord::programRuns(::getpid(), QStringLiteral("tallo-headless")));
    // Pid 0 stands for no program; in kill(2) it would mean the caller's whole process group.
    EXPECT_FALSE(StatusRecord::programRuns(0, QStringLiteral("tallo-headless")));
    // Linux pids stay below 4194304, so this one cannot belong to a process.
    EXPECT_FALSE(StatusRecord::programRuns(999999999, QStringLiteral("tallo")));

    // A process whose executable is named tallo-headless does count, and only under its own names.
    QTemporaryDir dir;
    const QString sleeper = dir.filePath(QStringLiteral("tallo-headless"));
    // QFile::copy keeps the permissions, so the copy can be executed, and it runs under the new
    // file name.
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), sleeper));
    QProcess process;
    process.start(sleeper, {QStringLiteral("30")});
    // The wait lasts until the new executable has replaced the forked child; before that, the pid
    // would still show this test program.
    ASSERT_TRUE(process.waitForStarted(TestWaitLimitMs));
    EXPECT_TRUE(StatusRecord::programRuns(process.processId(), QStringLiteral("tallo-headless")));
    EXPECT_FALSE(StatusRecord::programRuns(process.processId(), QStringLiteral("sleep")));
    process.kill();
    ASSERT_TRUE(process.waitForFinished(TestWaitLimitMs));
    EXPECT_FALSE(StatusRecord::programRuns(process.processId(), QStringLiteral("tallo-headless")));
}

TEST(StatusReader, ListsAccountFoldersInNumberOrderAndSkipsTheRest)
{
    QTemporaryDir root;
    writeRecord(root.path(), QStringLiteral("900"), record(""));
    writeRecord(root.path(), QStringLiteral("10001"), record(""));
    writeRecord(root.path(), QStringLiteral("2000"), record(""));
    // This record is whole, so only the folder's name can keep it out of the list.
    writeRecord(root.path(), QStringLiteral("not-a-number"), record(""));
    writeRecord(root.path(), QStringLiteral("30003"), "{broken");
    QDir().mkpath(root.filePath(QStringLiteral("tallo/40004"))); // no record at all
    // Leading spaces are valid JSON, so the 307200 bytes of padding leave a readable record that
    // only its size can rule out.
    writeRecord(root.path(), QStringLiteral("50005"), QByteArray(300 * 1024, ' ') + record(""));

    StatusReader reader(root.path());
    // Replaces the look at real processes, so pid 4242 from the record counts as running on
    // whatever machine runs the test.
    reader.setProcessCheck([](qint64 pid, const QString&) { return pid == 4242; });
    QStringList accounts;
    for (const AccountStatus& s : reader.all()) {
        accounts << s.account;
        EXPECT_TRUE(s.running);
    }
    // Sorted as text, the order would be 10001, 2000, 900; sorted as numbers, 900 comes first.
    EXPECT_EQ(accounts, (QStringList{QStringLiteral("900"), QStringLiteral("2000"), QStringLiteral("10001")}));
    EXPECT_FALSE(reader.one(QStringLiteral("../10001")));
    EXPECT_FALSE(reader.one(QStringLiteral("not-a-number")));
}

TEST(StatusReader, ReadsARecordAgainWhenItChangesAndAsksWhetherItsProgramRunsEachTime)
{
    QTemporaryDir root;
    writeRecord(root.path(), QStringLiteral("10001"), record(""));
    StatusReader reader(root.path());
    bool runs = true;
    // The check captures runs by reference, so changing the variable later changes its answer
    // without touching the file.
    reader.setProcessCheck([&](qint64, const QString&) { return runs; });
    // Guards the dereferences below, since one returns an empty optional when there is no record.
    ASSERT_TRUE(reader.one(QStringLiteral("10001")));
    EXPECT_EQ(reader.one(QStringLiteral("10001"))->coins, 1200);
    EXPECT_TRUE(reader.one(QStringLiteral("10001"))->running);

    // 98765 has one digit more than 1200, so the file's size changes even if both writes get the
    // same modification time.
    writeRecord(root.path(), QStringLiteral("10001"),
                QByteArray(record("")).replace(R"("coins":1200)", R"("coins":98765)"));
    EXPECT_EQ(reader.one(QStringLiteral("10001"))->coins, 98765);
    runs = false;
    // The file has not changed since the last read, so the new answer can only come from asking
    // the check again.
    EXPECT_FALSE(reader.one(QStringLiteral("10001"))->running);

    ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("tallo/10001/status.json"))));
    // With the file gone, what was read from it earlier must not be handed out any more.
    EXPECT_FALSE(reader.one(QStringLiteral("10001")));
}

} // namespace
