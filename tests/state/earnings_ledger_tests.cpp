// The earnings ledger: figures added per day survive closing and reopening, the table reads the same
// in the window and on the command line, and a file that is not a sound ledger is left exactly as it was.
#include "QtPrinters.h"
#include "TestSupport.h"

#include "state/EarningsLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

const QDate Day(2026, 12, 14);

EarningsDelta delta(std::initializer_list<std::pair<Earning, qint64>> figures)
{
    EarningsDelta d;
    for (const auto& [e, amount] : figures)
        d[e] += amount;
    return d;
}

LedgerDay dayOf(const std::vector<LedgerDay>& days, const QDate& day)
{
    for (const LedgerDay& d : days) {
        if (d.day == day)
            return d;
    }
    return {};
}

TEST(EarningsLedgerTest, FiguresAddUpPerDayAndSurviveReopening)
{
    ScopedDataRoot root;
    const QString path = root.file(QStringLiteral("tallo/10001/ledger.sqlite"));
    QString error;
    {
        EarningsLedger ledger;
        ASSERT_TRUE(ledger.open(path, EarningsLedger::Access::Write, &error)) << error.toStdString();
        ASSERT_TRUE(ledger.add(Day, delta({{Earning::Coins, 120}, {Earning::GuestsServed, 1}}), &error));
        ASSERT_TRUE(ledger.add(Day, delta({{Earning::Purchases, 1}, {Earning::PurchaseCost, 800}}), &error));
        ASSERT_TRUE(ledger.add(Day.addDays(-1), delta({{Earning::Lures, 2}}), &error));
    }
    // The program starts again: the same file, the figures go on from where they were.
    EarningsLedger ledger;
    ASSERT_TRUE(ledger.open(path, EarningsLedger::Access::Write, &error)) << error.toStdString();
    ASSERT_TRUE(ledger.add(Day, delta({{Earning::Coins, 5}, {Earning::FriendFloors, 3}}), &error));

    const std::vector<LedgerDay> days = ledger.days(Day.addDays(-29), Day, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].day, Day.addDays(-1)); // oldest first
    const LedgerDay today = dayOf(days, Day);
    EXPECT_EQ(today.figures[Earning::Coins], 125);
    EXPECT_EQ(today.figures[Earning::GuestsServed], 1);
    EXPECT_EQ(today.figures[Earning::Purchases], 1);
    EXPECT_EQ(today.figures[Earning::PurchaseCost], 800);
    EXPECT_EQ(today.figures[Earning::FriendFloors], 3);
    EXPECT_EQ(today.figures[Earning::Lures], 0);
    EXPECT_EQ(dayOf(days, Day.addDays(-1)).figures[Earning::Lures], 2);
    // Days outside the range are not read.
    EXPECT_EQ(ledger.days(Day, Day, &error).size(), 1u);
}

TEST(EarningsLedgerTest, ReadingNeedsAnExistingLedgerAndCreatesNothing)
{
    ScopedDataRoot root;
    const QString path = root.file(QStringLiteral("tallo/10001/ledger.sqlite"));
    EarningsLedger ledger;
    QString error;
    EXPECT_FALSE(ledger.open(path, EarningsLedger::Access::Read, &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("tallo/10001"))));
}

// Each of these is opened for writing and for reading: both refuse, name the file, and leave its bytes
// (and the folder around it) exactly as they were.
TEST(EarningsLedgerTest, AFileThatIsNotASoundLedgerIsRefusedAndLeftAlone)
{
    ScopedDataRoot root;
    const QString sound = root.file(QStringLiteral("sound.sqlite"));
    {
        EarningsLedger ledger;
        QString error;
        ASSERT_TRUE(ledger.open(sound, EarningsLedger::Access::Write, &error)) << error.toStdString();
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(ledger.add(Day.addDays(-i), delta({{Earning::Coins, i}}), &error));
    }
    const QByteArray soundBytes = ReadFileBytes(sound);
    ASSERT_GT(soundBytes.size(), 3 * 4096);

    // A ledger whose table pages were overwritten (a disk fault).
    QByteArray damaged = soundBytes;
    for (int i = 4096; i < 4096 + 600; ++i)
        damaged[i] = char(0xA5);
    // Another program's SQLite database that happens to sit where the ledger belongs.
    const QString other = root.file(QStringLiteral("other.sqlite"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(other);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO notes VALUES ('keep me')")));
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"plain text", QByteArray("these are not the bytes of a database\n").repeated(100)},
        {"the SQLite header and then nothing sound", QByteArray("SQLite format 3\0", 16) + QByteArray(5000, '\x7f')},
        {"a ledger with damaged pages", damaged},
        {"another program's database", ReadFileBytes(other)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto access : {EarningsLedger::Access::Write, EarningsLedger::Access::Read}) {
            ScopedDataRoot folder;
            const QString path = folder.file(QStringLiteral("ledger.sqlite"));
            ASSERT_TRUE(WriteFileBytes(path, c.bytes));
            EarningsLedger ledger;
            QString error;
            EXPECT_FALSE(ledger.open(path, access, &error));
            EXPECT_FALSE(ledger.isOpen());
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
            EXPECT_FALSE(ledger.add(Day, delta({{Earning::Coins, 1}}), &error));
            ledger.close();
            EXPECT_EQ(ReadFileBytes(path), c.bytes);
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("ledger.sqlite")});
        }
    }
}

TEST(LedgerTableTest, NewestDayFirstThenTheTotalsLinedUp)
{
    std::vector<LedgerDay> days(2);
    days[0].day = QDate(2026, 12, 13);
    days[0].figures = delta({{Earning::Coins, 1500},
                             {Earning::GuestsServed, 12},
                             {Earning::OwnCollections, 3},
                             {Earning::FriendCollections, 7},
                             {Earning::Lures, 2},
                             {Earning::FriendFloors, 40},
                             {Earning::Purchases, 1},
                             {Earning::PurchaseCost, 800}});
    days[1].day = QDate(2026, 12, 14);
    days[1].figures = delta({{Earning::Coins, 25}, {Earning::GuestsServed, 1}});

    // A Chinese character takes two columns in a terminal: the figures line up under their captions.
    const QString expected =
        QStringLiteral("日期        金币增加  服务顾客  自家收获  好友收获  偷人  访问好友  购买  花费金币\n"
                       "2026-12-14        25         1         0         0     0         0     0         0\n"
                       "2026-12-13      1500        12         3         7     2        40     1       800\n"
                       "合计            1525        13         3         7     2        40     1       800\n");
    EXPECT_EQ(LedgerTable::text(days), expected) << LedgerTable::text(days).toStdString();

    // No days: the captions and a total of nothing.
    const std::vector<QStringList> empty = LedgerTable::rows({});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].first(), QStringLiteral("合计"));
    EXPECT_EQ(empty[0].mid(1), QStringList(EarningCount, QStringLiteral("0")));
}

} // namespace
