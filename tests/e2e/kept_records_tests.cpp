// What outlasts a run, end to end against the bundled world: the kept log holds every line the run
// printed and none of the secrets the session held; the earnings ledger agrees with the counters and
// with what the log says was done; `tallo --ledger` prints it; the status record says how the run ended.
#include "ManualClock.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include "app/HeadlessRunner.h"
#include "core/Clock.h"
#include "core/QQDigest.h"
#include "platform/DataProtection.h"
#include "settings/SettingsFiles.h"
#include "state/EarningsLedger.h"
#include "state/StatusRecord.h"
#include "worker/AccountPlay.h"

#include "GameWorld.h"
#include "TestWorld.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Every secret the session held, as it crossed the wire or sits in a file: the password and its
// digests, each cookie (as "name=value" and its value), the sign-in's password field, the open key,
// and the protection key with a value protected under it.
QStringList secretsOf(tallosim::GameWorld& world, const QString& password, const QString& protectedValue)
{
    QStringList secrets{password, tripleMd5Hex(password), protectedValue};
    static const QStringList keyNames = {QStringLiteral("p"), QStringLiteral("openkey"), QStringLiteral("skey"),
                                         QStringLiteral("p_skey"), QStringLiteral("key")};
    const auto add = [&](const QString& name, const QString& value) {
        // A bare value only when it cannot be an ordinary number of the log (a floor, an id).
        static const QRegularExpression digits(QStringLiteral("^\\d+$"));
        if (value.size() >= 6 && !digits.match(value).hasMatch())
            secrets << value;
        if (!name.isEmpty() && !value.isEmpty())
            secrets << name + u'=' + value;
    };
    for (const auto& entry : world.journal().entries()) {
        for (const QString& cookie : entry.header(QStringLiteral("Cookie")).split(u';', Qt::SkipEmptyParts)) {
            const qsizetype eq = cookie.indexOf(u'=');
            if (eq > 0)
                add(cookie.left(eq).trimmed(), cookie.mid(eq + 1).trimmed());
        }
        const qsizetype question = entry.target.indexOf(u'?');
        QUrlQuery query(question < 0 ? QString() : entry.target.mid(question + 1));
        const QUrlQuery form(QString::fromUtf8(entry.body).replace(u'\n', u'&').remove(u'\r'));
        for (const QUrlQuery& pairs : {query, form}) {
            for (const auto& [name, value] : pairs.queryItems()) {
                if (keyNames.contains(name))
                    add(QString(), value);
            }
        }
    }
    const QByteArray key = readFileBytes(DataProtection::keyFilePath());
    if (!key.isEmpty())
        secrets << QString::fromLatin1(key.toHex()) << QString::fromLatin1(key.toBase64());
    secrets.removeDuplicates();
    secrets.removeAll(QString());
    return secrets;
}

QString keptLogText(const QString& account)
{
    QDir folder(KeptRecords::logFolderOf(account));
    QString text;
    for (const QString& file : folder.entryList({QStringLiteral("tallo-*.log")}, QDir::Files, QDir::Name))
        text += QString::fromUtf8(readFileBytes(folder.filePath(file)));
    return text;
}

// Counts lines, not matches: a line where the pattern occurs twice counts once. Patterns are
// unanchored regular expressions, so literal brackets must be escaped by the caller.
int linesMatching(const QStringList& lines, const QString& pattern)
{
    const QRegularExpression re(pattern);
    int n = 0;
    for (const QString& line : lines)
        n += re.match(line).hasMatch() ? 1 : 0;
    return n;
}

// Runs tallo with these arguments to its end.
bool runTallo(const QStringList& arguments, QProcess& tallo)
{
    // Without the display variables the child has no desktop to open a window on, and without
    // TALLO_DATA_DIR only the --data-dir argument picks the folder. The environment must be set
    // before start to reach the child.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "TALLO_DATA_DIR"})
        environment.remove(QString::fromLatin1(name));
    tallo.setProcessEnvironment(environment);
    tallo.start(QStringLiteral(TALLO_BINARY), arguments);
    // False if the program did not start or was still running after 60 seconds. A program that
    // ended with an error still gives true, so callers check the exit code themselves.
    return tallo.waitForFinished(60000);
}

TEST(KeptRecords, ThreePassesLeaveEveryPrintedLineNoSecretAndALedgerThatAgrees)
{
    // The world and the program on one fast clock, from nine this morning: three passes take game
    // hours and real seconds, and the ledger's day is today for the command line as well.
    const QDateTime start(QDate::currentDate(), QTime(9, 0));
    constexpr double Speed = 300;
    ScaledClock clock(start, Speed);
    ScopedDataRoot dataRoot;
    tallosim::WorldOptions options;
    options.speed = Speed;
    options.startTime = start.toSecsSinceEpoch();
    HostSettings hosts;
    const std::unique_ptr<tallosim::GameWorld> started =
        startTestWorld(options, dataRoot.file(QStringLiteral("hosts.xml")), &hosts);
    ASSERT_TRUE(started);
    tallosim::GameWorld& world = *started;
    QString error;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world.demoAccount(), TimeSettings{}));
    // As the window does when it remembers the password: the protection key exists and guards the digest.
    const QString protectedDigest = DataProtection::protect(tripleMd5Hex(world.demoPassword()).toUtf8(), &error);
    ASSERT_FALSE(protectedDigest.isEmpty()) << error.toStdString();

    QStringList printed;
    EarningsDelta counted;
    qint64 coins = 0, floors = 0, collections = 0;
    {
        AccountPlay play(clock, hosts);
        QObject::connect(&play.state(), &ShownState::logAppended, [&printed](const QString& line) { printed << line; });
        HeadlessRunner::Options run;
        run.qq = world.demoAccount();
        run.password = world.demoPassword();
        run.passes = 3;
        run.skipUpdateCheck = true;
        HeadlessRunner runner(play, run);
        ASSERT_EQ(runner.run(), HeadlessRunner::Ok);
        coins = play.state().counter(Counter::MBAdd);
        floors = play.state().counter(Counter::FriendEnterTime);
        collections = play.state().counter(Counter::checkAllTime);
    }
    ASSERT_GT(printed.size(), 30);

    // Every printed line, in order, and nothing else, in the account's own folder; the data folder's shared
    // one is not made.
    const QString kept = keptLogText(world.demoAccount());
    EXPECT_EQ(kept, printed.join(u'\n') + u'\n');
    EXPECT_EQ(KeptRecords::logFolderOf(world.demoAccount()),
              dataRoot.file(QStringLiteral("tallo/") + world.demoAccount() + QStringLiteral("/logs")));
    EXPECT_FALSE(QFileInfo::exists(KeptRecords::logFolder()));
    const QStringList secrets = secretsOf(world, world.demoPassword(), protectedDigest);
    ASSERT_GE(secrets.size(), 5) << secrets.join(u' ').toStdString();
    for (const QString& secret : secrets)
        EXPECT_FALSE(kept.contains(secret)) << "the kept log holds " << secret.toStdString();

    // The status record the run left: ended, by this process, with the counters it showed and no secret.
    const QString recordPath = StatusRecord::fileFor(dataRoot.path(), world.demoAccount());
    const QString recordText = QString::fromUtf8(readFileBytes(recordPath));
    for (const QString& secret : secrets)
        EXPECT_FALSE(recordText.contains(secret)) << "the status record holds " << secret.toStdString();
    const std::optional<StatusRecord> record = StatusRecord::load(recordPath, &error);
    ASSERT_TRUE(record) << error.toStdString();
    EXPECT_EQ(record->account, world.demoAccount());
    EXPECT_EQ(record->state, StatusRecord::State::Ended);
    EXPECT_EQ(record->pid, QCoreApplication::applicationPid());
    EXPECT_FALSE(record->nickname.isEmpty());
    EXPECT_EQ(record->counters.coins, coins);
    EXPECT_EQ(record->counters.visits, floors);
    EXPECT_EQ(record->counters.collections, collections);
    EXPECT_GT(record->lastPass, 0);
    EXPECT_FALSE(record->plan.isEmpty());

    // The ledger agrees with the counters and with the log.
    EarningsLedger ledger;
    ASSERT_TRUE(ledger.open(EarningsLedger::fileFor(world.demoAccount()), EarningsLedger::Access::Read, &error))
        << error.toStdString();
    const QDate today = clock.localNow().date();
    EarningsDelta total;
    for (const LedgerDay& day : ledger.days(start.date(), today, &error)) {
        for (int i = 0; i < EarningCount; ++i)
            total.amounts[size_t(i)] += day.figures.amounts[size_t(i)];
    }
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_GT(coins, 0);
    EXPECT_EQ(total[Earning::Coins], coins);
    EXPECT_EQ(total[Earning::FriendFloors], floors);
    EXPECT_EQ(total[Earning::OwnCollections] + total[Earning::FriendCollections], collections);
    EXPECT_EQ(total[Earning::OwnCollections], linesMatching(printed, QStringLiteral("\\[系统\\]从自家收获:")));
    EXPECT_EQ(total[Earning::FriendCollections], linesMatching(printed, QStringLiteral("楼层收获:")));
    EXPECT_EQ(total[Earning::GuestsServed], linesMatching(printed, QStringLiteral("\\[系统\\]服务顾客成功")));
    EXPECT_EQ(total[Earning::Lures], linesMatching(printed, QStringLiteral("偷人成功。$")));
    EXPECT_EQ(total[Earning::Purchases],
              linesMatching(printed, QStringLiteral("新开我的(休息)?椅子成功|升级我的(工作|休息)椅子成功|"
                                                    "升级主人楼层成功|购买道具成功")));
    EXPECT_GT(total[Earning::FriendFloors], 0);
    EXPECT_GT(total[Earning::GuestsServed] + total[Earning::OwnCollections] + total[Earning::FriendCollections], 0);
    EXPECT_EQ(record->counters.lures, total[Earning::Lures]);
    EXPECT_EQ(record->counters.upgrades, total[Earning::Purchases]);
    // The game day's figures: the whole run's while it stayed within one Beijing day.
    const auto beijingDay = [](qint64 utc) {
        return QDateTime::fromSecsSinceEpoch(utc + 8 * 3600, Qt::UTC).date().toString(Qt::ISODate);
    };
    EXPECT_EQ(record->today.day, beijingDay(record->written));
    if (beijingDay(start.toSecsSinceEpoch()) == record->today.day) {
        EXPECT_EQ(record->today.coins, coins);
        EXPECT_EQ(record->today.friends, floors);
        EXPECT_EQ(record->today.collections, collections);
        EXPECT_EQ(record->today.guests, total[Earning::GuestsServed]);
    }

    // The command line prints the same figures for today.
    QProcess tallo;
    ASSERT_TRUE(runTallo({QStringLiteral("--ledger"), QStringLiteral("--qq"), world.demoAccount(),
                          QStringLiteral("--data-dir"), dataRoot.path()},
                         tallo));
    const QString out = QString::fromUtf8(tallo.readAllStandardOutput());
    EXPECT_EQ(tallo.exitCode(), 0) << tallo.readAllStandardError().toStdString();
    const std::vector<LedgerDay> days = ledger.days(today.addDays(-29), today, &error);
    EXPECT_TRUE(out.endsWith(LedgerTable::text(days))) << out.toStdString();
    EXPECT_TRUE(out.contains(today.toString(Qt::ISODate) + QStringLiteral("  "))) << out.toStdString();
}

// The program killed (SIGKILL) in the middle of walking the friends: the ledger still opens and holds
// every action the printed log reports, plus at most the one it was in; the kept log holds every printed
// line, whole, plus at most the one being printed.
TEST(KeptRecords, AKillMidPassLosesAtMostTheActionInFlight)
{
    ScopedDataRoot dataRoot;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("10001"), quickTimings()));
    QProcess tallo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TALLO_DATA_DIR"));
    tallo.setProcessEnvironment(environment);
    tallo.start(QStringLiteral(TALLO_BINARY),
                {QStringLiteral("--demo"), QStringLiteral("--data-dir"), dataRoot.path()});
    QByteArray out;
    const auto collectedAtFriends = [&] { return out.count("楼层收获:") >= 3; };
    QElapsedTimer waited;
    waited.start();
    while (!collectedAtFriends() && tallo.state() != QProcess::NotRunning && waited.elapsed() < TestWaitLimitMs) {
        tallo.waitForReadyRead(100);
        out += tallo.readAllStandardOutput();
    }
    ASSERT_TRUE(collectedAtFriends()) << "no collections at friends printed: " << out.toStdString();
    tallo.kill();
    ASSERT_TRUE(tallo.waitForFinished(10000));
    out += tallo.readAllStandardOutput();
    const QStringList printed = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);

    EarningsLedger ledger;
    QString error;
    ASSERT_TRUE(ledger.open(EarningsLedger::fileFor(QStringLiteral("10001")), EarningsLedger::Access::Write, &error))
        << error.toStdString();
    EarningsDelta total;
    const QDate today = QDate::currentDate();
    for (const LedgerDay& day : ledger.days(today.addDays(-1), today, &error)) {
        for (int i = 0; i < EarningCount; ++i)
            total.amounts[size_t(i)] += day.figures.amounts[size_t(i)];
    }
    const struct {
        Earning figure;
        const char* line;
    } figures[] = {
        {Earning::FriendCollections, "楼层收获:"},
        {Earning::OwnCollections, "\\[系统\\]从自家收获:"},
        {Earning::GuestsServed, "\\[系统\\]服务顾客成功"},
    };
    for (const auto& f : figures) {
        SCOPED_TRACE(f.line);
        const int reported = linesMatching(printed, QString::fromUtf8(f.line));
        EXPECT_GE(total[f.figure], reported);
        EXPECT_LE(total[f.figure], reported + 1);
    }

    const QString kept = keptLogText(QStringLiteral("10001"));
    EXPECT_TRUE(kept.startsWith(printed.join(u'\n') + u'\n'));
    EXPECT_TRUE(kept.endsWith(u'\n'));
    EXPECT_LE(kept.count(u'\n'), printed.size() + 1);
}

TEST(LedgerCommand, PrintsTheLastDaysOfAKnownLedger)
{
    ScopedDataRoot dataRoot;
    const QDate today = Clock::system().localNow().date();
    {
        EarningsLedger ledger;
        QString error;
        ASSERT_TRUE(
            ledger.open(EarningsLedger::fileFor(QStringLiteral("123456")), EarningsLedger::Access::Write, &error))
            << error.toStdString();
        EarningsDelta d;
        d[Earning::Coins] = 300;
        d[Earning::GuestsServed] = 4;
        ASSERT_TRUE(ledger.add(today, d, &error));
        d[Earning::Coins] = 20;
        d[Earning::GuestsServed] = 0;
        d[Earning::Lures] = 6;
        ASSERT_TRUE(ledger.add(today.addDays(-2), d, &error));
        ASSERT_TRUE(ledger.add(today.addDays(-40), d, &error)); // older than any window asked for below
    }
    const auto day = [&](int back) { return today.addDays(-back).toString(Qt::ISODate); };
    QProcess tallo;
    ASSERT_TRUE(runTallo({QStringLiteral("--ledger"), QStringLiteral("--qq"), QStringLiteral("123456"),
                          QStringLiteral("--days"), QStringLiteral("3"), QStringLiteral("--data-dir"), dataRoot.path()},
                         tallo));
    EXPECT_EQ(tallo.exitCode(), 0) << tallo.readAllStandardError().toStdString();
    const QString expected =
        QStringLiteral("QQ 123456 收益统计 %1 至 %2\n").arg(day(2), day(0)) +
        QStringLiteral("日期        金币增加  服务顾客  自家收获次数  好友收获次数  偷来顾客  访问好友楼层  购买次数  "
                       "购买花费\n") +
        day(0) +
        QStringLiteral(
            "       300         4             0             0         0             0         0         0\n") +
        day(2) +
        QStringLiteral(
            "        20         0             0             0         6             0         0         0\n") +
        QStringLiteral(
            "合计             320         4             0             0         6             0         0         0\n");
    EXPECT_EQ(QString::fromUtf8(tallo.readAllStandardOutput()), expected);
}

TEST(LedgerCommand, WrongUseAndAMissingOrDamagedLedgerAreRefusedClearly)
{
    ScopedDataRoot dataRoot;
    const QString damaged = dataRoot.file(QStringLiteral("tallo/22222/ledger.sqlite"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(damaged).path()));
    const QByteArray bytes = QByteArray("SQLite format 3\0", 16) + QByteArray(2048, 'x');
    ASSERT_TRUE(writeFileBytes(damaged, bytes));
    const QStringList data = {QStringLiteral("--data-dir"), dataRoot.path()};
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"no number", {QStringLiteral("--ledger")}, HeadlessRunner::Usage, "--ledger needs --qq"},
        {"not a number",
         {QStringLiteral("--ledger"), QStringLiteral("--qq"), QStringLiteral("12ab34")},
         HeadlessRunner::Usage,
         "is not a QQ number"},
        {"a path for a number",
         {QStringLiteral("--ledger"), QStringLiteral("--qq"), QStringLiteral("../10001")},
         HeadlessRunner::Usage,
         "is not a QQ number"},
        {"days of nothing",
         {QStringLiteral("--ledger"), QStringLiteral("--qq"), QStringLiteral("10001"), QStringLiteral("--days"),
          QStringLiteral("0")},
         HeadlessRunner::Usage,
         "--days needs"},
        {"days without the ledger",
         {QStringLiteral("--days"), QStringLiteral("3")},
         HeadlessRunner::Usage,
         "--days needs"},
        {"no ledger yet",
         {QStringLiteral("--ledger"), QStringLiteral("--qq"), QStringLiteral("10001")},
         HeadlessRunner::SetupFailed,
         "没有收益记录"},
        {"a damaged ledger",
         {QStringLiteral("--ledger"), QStringLiteral("--qq"), QStringLiteral("22222")},
         HeadlessRunner::SetupFailed,
         "已损坏"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess tallo;
        ASSERT_TRUE(runTallo(c.arguments + data, tallo));
        const QString err = QString::fromUtf8(tallo.readAllStandardError());
        EXPECT_EQ(tallo.exitCode(), c.exitCode) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.message))) << err.toStdString();
        EXPECT_TRUE(tallo.readAllStandardOutput().isEmpty());
    }
    EXPECT_EQ(readFileBytes(damaged), bytes);
    EXPECT_FALSE(QFileInfo::exists(dataRoot.file(QStringLiteral("tallo/10001"))));
}

} // namespace
