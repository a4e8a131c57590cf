// The earnings ledger: figures added per day survive closing and reopening, the table reads the same
// in the window and on the command line, and a file that is not a sound ledger is left exactly as it was.
// What reaches it from the shown state: each earning at once, or a hold's earnings as one sum.
#include "ManualClock.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include "state/EarningsLedger.h"
#include "state/ShownState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <stdexcept>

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

// The program writes while the window's dialog (or `tallo --ledger`) reads the same file: each read
// sees every change finished before it, and a ledger opened for reading never writes.
TEST(EarningsLedgerTest, AReaderBesideTheWriterSeesEachChangeAndWritesNothing)
{
    ScopedDataRoot root;
    const QString path = root.file(QStringLiteral("tallo/10001/ledger.sqlite"));
    QString error;
    EarningsLedger writer;
    ASSERT_TRUE(writer.open(path, EarningsLedger::Access::Write, &error)) << error.toStdString();
    ASSERT_TRUE(writer.add(Day, delta({{Earning::Coins, 10}}), &error));
    EarningsLedger reader;
    ASSERT_TRUE(reader.open(path, EarningsLedger::Access::Read, &error)) << error.toStdString();
    for (qint64 coins = 10; coins <= 40; coins += 10) {
        SCOPED_TRACE(coins);
        const std::vector<LedgerDay> days = reader.days(Day, Day, &error);
        ASSERT_EQ(days.size(), 1u) << error.toStdString();
        EXPECT_EQ(days[0].figures[Earning::Coins], coins);
        ASSERT_TRUE(writer.add(Day, delta({{Earning::Coins, 10}}), &error)) << error.toStdString();
    }

    EXPECT_FALSE(reader.add(Day, delta({{Earning::Lures, 1}}), &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    const std::vector<LedgerDay> days = writer.days(Day, Day, &error);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].figures[Earning::Coins], 50);
    EXPECT_EQ(days[0].figures[Earning::Lures], 0);
}

// Every `earned` of a state, in order.
class Announcements {
public:
    explicit Announcements(ShownState& state)
    {
        QObject::connect(&state, &ShownState::earningsAdded, &m_receiver,
                         [this](const EarningsDelta& d) { seen.push_back(d); });
    }
    std::vector<EarningsDelta> seen;

private:
    QObject m_receiver;
};

// A call's handler runs inside a hold: whatever it earns reaches the ledger as one change, the sum.
TEST(EarningsHoldTest, WhatIsEarnedDuringAHoldIsAnnouncedOnceAsItsSum)
{
    ManualClock clock;
    ShownState state(clock);
    Announcements heard(state);
    {
        const ShownState::EarningsHold hold(&state);
        state.addToCounter(Counter::MBAdd, 120);
        state.addToCounter(Counter::servicetime, 1);
        state.addToCounter(Counter::MBAdd, 30);
        state.addToCounter(Counter::FriendEnterTime, 1);
        state.addToCounter(Counter::stealTime, 4); // guests moved: no earning
        state.addEarning(Earning::OwnCollections);
        state.addEarnings(delta({{Earning::Purchases, 1}, {Earning::PurchaseCost, 800}}));
        // The counters are shown at once; only the ledger waits.
        EXPECT_EQ(state.counter(Counter::MBAdd), 150);
        EXPECT_EQ(state.counter(Counter::servicetime), 1);
        EXPECT_TRUE(heard.seen.empty());
    }
    ASSERT_EQ(heard.seen.size(), 1u);
    const EarningsDelta expected = delta({{Earning::Coins, 150},
                                          {Earning::GuestsServed, 1},
                                          {Earning::FriendFloors, 1},
                                          {Earning::OwnCollections, 1},
                                          {Earning::Purchases, 1},
                                          {Earning::PurchaseCost, 800}});
    EXPECT_EQ(heard.seen[0].amounts, expected.amounts);

    // Without a hold each earning is announced as it comes, as before.
    state.addToCounter(Counter::MBAdd, 5);
    state.addEarning(Earning::Lures);
    ASSERT_EQ(heard.seen.size(), 3u);
    EXPECT_EQ(heard.seen[1].amounts, delta({{Earning::Coins, 5}}).amounts);
    EXPECT_EQ(heard.seen[2].amounts, delta({{Earning::Lures, 1}}).amounts);
}

// A handler's line ("楼层收获:…") is announced only after what it earned: a program killed between the
// two leaves the row in the ledger without the line, never a line the ledger lacks.
TEST(EarningsHoldTest, LinesAppendedDuringAHoldAreAnnouncedAfterItsEarningsInOrder)
{
    ManualClock clock;
    ShownState state(clock);
    QStringList events;
    QObject receiver;
    QObject::connect(&state, &ShownState::earningsAdded, &receiver, [&events](const EarningsDelta& d) {
        events << QStringLiteral("earned %1").arg(d[Earning::Coins]);
    });
    QObject::connect(&state, &ShownState::logAppended, &receiver,
                     [&events](const QString& line) { events << line.section(QStringLiteral("[大楼]"), 1); });
    state.appendLog(QStringLiteral("[系统]之前"));
    {
        const ShownState::EarningsHold hold(&state);
        state.addToCounter(Counter::MBAdd, 40);
        state.appendLog(QStringLiteral("[空间]楼层收获:金币40个。"));
        state.appendLog(QStringLiteral("[系统]第二行"));
        EXPECT_EQ(state.logLines().size(), 3) << "the log itself has them at once";
    }
    state.appendLog(QStringLiteral("[系统]之后"));
    EXPECT_EQ(events, (QStringList{QStringLiteral("[系统]之前"), QStringLiteral("earned 40"),
                                   QStringLiteral("[空间]楼层收获:金币40个。"), QStringLiteral("[系统]第二行"),
                                   QStringLiteral("[系统]之后")}));
}

TEST(EarningsHoldTest, HoldsNestEndByAnExceptionAndAnnounceNothingForNothing)
{
    ManualClock clock;
    ShownState state(clock);
    Announcements heard(state);

    // Only the outermost hold announces, once, what the inner ones held as well.
    {
        const ShownState::EarningsHold outer(&state);
        {
            const ShownState::EarningsHold inner(&state);
            state.addToCounter(Counter::MBAdd, 7);
        }
        EXPECT_TRUE(heard.seen.empty());
        state.addToCounter(Counter::servicetime, 1);
    }
    ASSERT_EQ(heard.seen.size(), 1u);
    EXPECT_EQ(heard.seen[0].amounts, delta({{Earning::Coins, 7}, {Earning::GuestsServed, 1}}).amounts);

    // A handler that throws after earning: what it added was added, and is announced.
    heard.seen.clear();
    try {
        const ShownState::EarningsHold hold(&state);
        state.addToCounter(Counter::MBAdd, 60);
        throw std::runtime_error("a member the handler needs is missing");
    } catch (const std::runtime_error&) {
    }
    ASSERT_EQ(heard.seen.size(), 1u);
    EXPECT_EQ(heard.seen[0].amounts, delta({{Earning::Coins, 60}}).amounts);

    // A hold that saw no earning, only counters set or moved guests, announces nothing.
    heard.seen.clear();
    {
        const ShownState::EarningsHold hold(&state);
        state.setCounter(Counter::MBAdd, 1000);
        state.addToCounter(Counter::stealTime, 1);
    }
    EXPECT_TRUE(heard.seen.empty());

    // A hold of no state holds nothing.
    {
        const ShownState::EarningsHold none(nullptr);
        state.addToCounter(Counter::MBAdd, 1);
        EXPECT_EQ(heard.seen.size(), 1u);
    }
    EXPECT_EQ(heard.seen.size(), 1u);
}

// A line said during a hold comes after the booking of what was earned before it: a program killed
// once the line is out has booked everything the line tells of. What is earned after the line waits for
// the hold's end as ever.
TEST(EarningsHoldTest, ALineSaidDuringAHoldIsPrecededByTheBookingOfWhatCameBefore)
{
    ManualClock clock;
    ShownState state(clock);
    std::vector<QString> order;
    QObject receiver;
    QObject::connect(&state, &ShownState::earningsAdded, &receiver, [&](const EarningsDelta& d) {
        order.push_back(QStringLiteral("earned %1").arg(d[Earning::Coins]));
    });
    QObject::connect(&state, &ShownState::logAppended, &receiver,
                     [&](const QString&, const QDateTime&) { order.push_back(QStringLiteral("line")); });
    {
        const ShownState::EarningsHold hold(&state);
        state.addToCounter(Counter::MBAdd, 40);
        state.addToCounter(Counter::MBAdd, 2);
        state.appendLog(QStringLiteral("收获42金币"));
        state.appendLog(QStringLiteral("a second line has nothing to book"));
        state.addToCounter(Counter::MBAdd, 8);
        EXPECT_EQ(order.size(), 3u);
    }
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("earned 42"), QStringLiteral("line"), QStringLiteral("line"),
                                           QStringLiteral("earned 8")}));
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
    const QByteArray soundBytes = readFileBytes(sound);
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

    struct Case {
        std::string name;
        QByteArray bytes;
    };
    std::vector<Case> cases = {
        {"plain text", QByteArray("these are not the bytes of a database\n").repeated(100)},
        {"the SQLite header and then nothing sound", QByteArray("SQLite format 3\0", 16) + QByteArray(5000, '\x7f')},
        {"a ledger with damaged pages", damaged},
        {"another program's database", readFileBytes(other)},
    };
    // An earnings table of another make, each lacking one of the columns a sound ledger has (the first
    // and the last among them).
    QStringList columns;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sound"));
        db.setDatabaseName(sound);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA table_info(earnings)")));
        while (q.next()) {
            if (q.value(1).toString() != QStringLiteral("day"))
                columns << q.value(1).toString();
        }
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sound"));
    ASSERT_EQ(columns.size(), EarningCount);
    for (const QString& missing : columns) {
        const QString path = root.file(QStringLiteral("without-") + missing + QStringLiteral(".sqlite"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("short"));
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QString create = QStringLiteral("CREATE TABLE earnings (day TEXT PRIMARY KEY NOT NULL");
            for (const QString& c : columns) {
                if (c != missing)
                    create += QStringLiteral(", ") + c + QStringLiteral(" INTEGER NOT NULL DEFAULT 0");
            }
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(create + u')'));
            q = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("short"));
        cases.push_back({"an earnings table without " + missing.toStdString(), readFileBytes(path)});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto access : {EarningsLedger::Access::Write, EarningsLedger::Access::Read}) {
            ScopedDataRoot folder;
            const QString path = folder.file(QStringLiteral("ledger.sqlite"));
            ASSERT_TRUE(writeFileBytes(path, c.bytes));
            EarningsLedger ledger;
            QString error;
            EXPECT_FALSE(ledger.open(path, access, &error));
            EXPECT_FALSE(ledger.isOpen());
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
            EXPECT_FALSE(ledger.add(Day, delta({{Earning::Coins, 1}}), &error));
            ledger.close();
            EXPECT_EQ(readFileBytes(path), c.bytes);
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
    const QString expected = QStringLiteral(
        "日期        金币增加  服务顾客  自家收获次数  好友收获次数  偷来顾客  访问好友楼层  购买次数  购买花费\n"
        "2026-12-14        25         1             0             0         0             0         0         0\n"
        "2026-12-13      1500        12             3             7         2            40         1       800\n"
        "合计            1525        13             3             7         2            40         1       800\n");
    EXPECT_EQ(LedgerTable::text(days), expected) << LedgerTable::text(days).toStdString();

    // No days: the captions and a total of nothing.
    const std::vector<QStringList> empty = LedgerTable::rows({});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].first(), QStringLiteral("合计"));
    EXPECT_EQ(empty[0].mid(1), QStringList(EarningCount, QStringLiteral("0")));
}

} // namespace
