// The status record: what a program writes is what a reader gets back, a damaged or foreign file is
// refused with a reason instead of read half, and the readers of a data folder tell a running program
// from one whose process is gone.
#include "TestSupport.h"

#include "state/StatusRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

StatusRecord fullRecord()
{
    StatusRecord r;
    r.account = QStringLiteral("10001");
    // Hostile text from the game: quotes, a line break, markup and a terminal escape survive as text.
    r.nickname = QStringLiteral("\"小王\"\n</script><img src=x onerror=alert(1)>\x1b[2J");
    r.program = QStringLiteral("tallo-headless");
    r.pid = 4242;
    r.state = StatusRecord::State::PictureCode;
    r.stateText = QStringLiteral("等待输入验证码");
    r.since = 1799999999;
    r.until = 1800000600;
    r.doing = QStringLiteral("正在进入好友【小李】的第2楼层。");
    r.why = QStringLiteral("重新登录");
    r.picture = QStringLiteral("/data/picture-code-10001.jpg");
    r.codeFile = QStringLiteral("/data/picture-code-10001.txt");
    r.plan = {QStringLiteral("sleeping until 15:42:10: next own care"), QStringLiteral("friends due: 小李")};
    r.counters = {1, 2, 3, 4, 5, 6, 7};
    r.today = {QStringLiteral("2027-01-04"), 1200, 30, 12, 8, 2};
    r.lastPass = 1799999000;
    r.written = 1800000000;
    return r;
}

void expectSame(const StatusRecord& a, const StatusRecord& b)
{
    EXPECT_EQ(a.account, b.account);
    EXPECT_EQ(a.nickname, b.nickname);
    EXPECT_EQ(a.program, b.program);
    EXPECT_EQ(a.pid, b.pid);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.stateText, b.stateText);
    EXPECT_EQ(a.since, b.since);
    EXPECT_EQ(a.until, b.until);
    EXPECT_EQ(a.doing, b.doing);
    EXPECT_EQ(a.why, b.why);
    EXPECT_EQ(a.picture, b.picture);
    EXPECT_EQ(a.codeFile, b.codeFile);
    EXPECT_EQ(a.plan, b.plan);
    EXPECT_EQ(a.counters.visits, b.counters.visits);
    EXPECT_EQ(a.counters.lures, b.counters.lures);
    EXPECT_EQ(a.counters.collections, b.counters.collections);
    EXPECT_EQ(a.counters.services, b.counters.services);
    EXPECT_EQ(a.counters.upgrades, b.counters.upgrades);
    EXPECT_EQ(a.counters.moves, b.counters.moves);
    EXPECT_EQ(a.counters.coins, b.counters.coins);
    EXPECT_EQ(a.today.day, b.today.day);
    EXPECT_EQ(a.today.coins, b.today.coins);
    EXPECT_EQ(a.today.guests, b.today.guests);
    EXPECT_EQ(a.today.friends, b.today.friends);
    EXPECT_EQ(a.today.collections, b.today.collections);
    EXPECT_EQ(a.today.failures, b.today.failures);
    EXPECT_EQ(a.lastPass, b.lastPass);
    EXPECT_EQ(a.written, b.written);
}

TEST(StatusRecordTest, EveryMemberSurvivesTheFileUnderItsContractName)
{
    ScopedDataRoot root;
    const StatusRecord written = fullRecord();
    const QString path = StatusRecord::fileFor(root.path(), written.account);
    EXPECT_EQ(path, root.path() + QStringLiteral("/tallo/10001/status.json"));
    QString error;
    ASSERT_TRUE(written.save(path, &error)) << error.toStdString();
    // Nothing but the record is left in the folder (no temporary file of the atomic write).
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("status.json")});

    const std::optional<StatusRecord> read = StatusRecord::load(path, &error);
    ASSERT_TRUE(read) << error.toStdString();
    expectSame(*read, written);

    // The names a reader in another language (the dashboard's page) relies on.
    const QJsonObject o = QJsonDocument::fromJson(readFileBytes(path)).object();
    EXPECT_EQ(o.value(QStringLiteral("format")).toInt(), 1);
    EXPECT_EQ(o.value(QStringLiteral("state")).toString(), QStringLiteral("picture-code"));
    EXPECT_EQ(o.value(QStringLiteral("codeFile")).toString(), written.codeFile);
    EXPECT_EQ(o.value(QStringLiteral("counters")).toObject().value(QStringLiteral("services")).toInt(), 4);
    EXPECT_EQ(o.value(QStringLiteral("today")).toObject().value(QStringLiteral("coins")).toInt(), 1200);
    EXPECT_EQ(o.value(QStringLiteral("lastPass")).toInteger(), 1799999000);
    // Written again without waiting for the disk, as a running program does: the same, renamed over the old.
    StatusRecord again = written;
    again.state = StatusRecord::State::Sleeping;
    ASSERT_TRUE(again.save(path, &error, StatusRecord::Sync::No)) << error.toStdString();
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("status.json")});
    ASSERT_TRUE(StatusRecord::load(path));
    EXPECT_EQ(StatusRecord::load(path)->state, StatusRecord::State::Sleeping);
    EXPECT_TRUE(StatusRecord::load(path)->codeFile.isEmpty());
}

TEST(StatusRecordTest, StateNamesAndThePictureMembersOnlyWhileAPictureWaits)
{
    const std::vector<std::pair<StatusRecord::State, const char*>> names = {
        {StatusRecord::State::SigningIn, "signing-in"},     {StatusRecord::State::Playing, "playing"},
        {StatusRecord::State::Sleeping, "sleeping"},        {StatusRecord::State::WaitingNetwork, "waiting-network"},
        {StatusRecord::State::PictureCode, "picture-code"}, {StatusRecord::State::SigningInAgain, "signing-in-again"},
        {StatusRecord::State::Stopped, "stopped"},          {StatusRecord::State::Ended, "ended"},
    };
    for (const auto& [state, name] : names) {
        SCOPED_TRACE(name);
        StatusRecord r = fullRecord();
        r.state = state;
        const QJsonObject o = QJsonDocument::fromJson(r.toJson()).object();
        EXPECT_EQ(o.value(QStringLiteral("state")).toString(), QLatin1String(name));
        const bool picture = state == StatusRecord::State::PictureCode;
        EXPECT_EQ(o.contains(QStringLiteral("picture")), picture);
        EXPECT_EQ(o.contains(QStringLiteral("codeFile")), picture);
        const std::optional<StatusRecord> back = StatusRecord::fromJson(r.toJson());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->state, state);
        EXPECT_EQ(back->needsUser(), picture || state == StatusRecord::State::Stopped);
    }
}

TEST(StatusRecordTest, ADamagedOrForeignRecordIsRefusedWithItsReason)
{
    const QByteArray good = fullRecord().toJson();
    const auto with = [&](const char* member, const QJsonValue& value) {
        QJsonObject o = QJsonDocument::fromJson(good).object();
        o.insert(QLatin1String(member), value);
        return QJsonDocument(o).toJson();
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason; // a part of the error text
    };
    const std::vector<Case> cases = {
        {"empty file", QByteArray(), "not JSON"},
        {"cut in the middle", good.left(good.size() / 2), "not JSON"},
        {"an array", QByteArrayLiteral("[1,2]"), "not a JSON object"},
        {"a later format", with("format", 2), "format 2"},
        {"no format", QByteArrayLiteral("{\"state\":\"playing\"}"), "format 0"},
        {"pid as text", with("pid", QStringLiteral("12")), "\"pid\""},
        {"a fraction of a second", with("since", 1.5), "\"since\""},
        {"a number beyond exact doubles", with("written", 1e300), "\"written\""},
        {"nickname as a number", with("nickname", 7), "\"nickname\""},
        {"plan holding a number", with("plan", QJsonArray{QStringLiteral("a"), 3}), "\"plan\""},
        {"counters as a list", with("counters", QJsonArray{1}), "\"counters\""},
        {"an unknown state", with("state", QStringLiteral("dancing")), "no known state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(StatusRecord::fromJson(c.bytes, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
    // A member a later program adds is no damage.
    EXPECT_TRUE(StatusRecord::fromJson(with("tomorrow", QStringLiteral("x"))));
}

TEST(StatusRecordTest, AFileLargerThanAnyRecordIsNotRead)
{
    ScopedDataRoot root;
    const QString path = root.file(QStringLiteral("status.json"));
    // A valid record padded out past the limit: refused for its size, not parsed.
    QByteArray big = fullRecord().toJson();
    big.append(QByteArray(StatusRecord::MaxFileBytes, ' '));
    ASSERT_TRUE(writeFileBytes(path, big));
    QString error;
    EXPECT_FALSE(StatusRecord::load(path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("larger"))) << error.toStdString();
    EXPECT_FALSE(StatusRecord::load(root.file(QStringLiteral("missing.json")), &error));
}

TEST(StatusRecordTest, OnlyAQQNumberMakesAStatusPath)
{
    for (const QString& bad : {QString(), QStringLiteral(".."), QStringLiteral("../10001"), QStringLiteral("10001/x"),
                               QStringLiteral("abc"), QStringLiteral("123456789012345678901")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_TRUE(StatusRecord::fileFor(QStringLiteral("/data"), bad).isEmpty());
    }
}

// A child that has ended and been reaped: its pid names no process (until the system hands it out again,
// which takes a whole round of the pid space).
qint64 goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(StatusRecordsTest, ARunningProgramIsTheNamedOneAtThatPid)
{
    const qint64 self = ::getpid();
    const QString selfName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(StatusRecords::isRunning(self, selfName));
    // The pid of a live process that runs another program: a pid handed out again after the program ended.
    EXPECT_FALSE(StatusRecords::isRunning(self, QStringLiteral("tallo-headless")));
    EXPECT_FALSE(StatusRecords::isRunning(goneProcess(), selfName));
    EXPECT_FALSE(StatusRecords::isRunning(0, selfName));
    EXPECT_FALSE(StatusRecords::isRunning(-1, selfName));
}

TEST(StatusRecordsTest, EveryAccountFolderIsListedInNumberOrderWithWhetherItRuns)
{
    ScopedDataRoot root;
    const QString selfName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const auto put = [&](const QString& account, qint64 pid, const QString& program, StatusRecord::State state) {
        StatusRecord r = fullRecord();
        r.account = account;
        r.pid = pid;
        r.program = program;
        r.state = state;
        ASSERT_TRUE(r.save(StatusRecord::fileFor(root.path(), account)));
    };
    put(QStringLiteral("20002"), ::getpid(), selfName, StatusRecord::State::Sleeping);
    put(QStringLiteral("10001"), goneProcess(), selfName, StatusRecord::State::Playing);
    // Ended, though its pid is alive: the program said it was done.
    put(QStringLiteral("999"), ::getpid(), selfName, StatusRecord::State::Ended);
    // An account with its files but never a record, one with a damaged record, one whose record names
    // another account, and folders that are no account at all.
    ASSERT_TRUE(QDir().mkpath(root.file(QStringLiteral("tallo/30003"))));
    ASSERT_TRUE(
        writeFileBytes(root.file(QStringLiteral("tallo/40004/status.json")), QByteArrayLiteral("{\"format\":")));
    StatusRecord other = fullRecord();
    ASSERT_TRUE(other.save(root.file(QStringLiteral("tallo/50005/status.json"))));
    ASSERT_TRUE(QDir().mkpath(root.file(QStringLiteral("tallo/notes"))));
    ASSERT_TRUE(writeFileBytes(root.file(QStringLiteral("tallo/60006")), QByteArrayLiteral("a file, not a folder")));

    const std::vector<StatusRecords::Entry> entries = StatusRecords::readAll(root.path());
    QStringList accounts;
    for (const StatusRecords::Entry& e : entries)
        accounts << e.account;
    EXPECT_EQ(accounts, (QStringList{QStringLiteral("999"), QStringLiteral("10001"), QStringLiteral("20002"),
                                     QStringLiteral("30003"), QStringLiteral("40004"), QStringLiteral("50005")}));
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_TRUE(entries[0].record && !entries[0].running);
    // Gone: the last state it wrote is kept, and it reads as not running.
    ASSERT_TRUE(entries[1].record);
    EXPECT_EQ(entries[1].record->state, StatusRecord::State::Playing);
    EXPECT_FALSE(entries[1].running);
    EXPECT_TRUE(entries[2].record && entries[2].running);
    EXPECT_TRUE(!entries[3].record && entries[3].error.isEmpty() && !entries[3].running);
    EXPECT_TRUE(!entries[4].record && entries[4].error.contains(QStringLiteral("not JSON")));
    EXPECT_TRUE(!entries[5].record && entries[5].error.contains(QStringLiteral("another account")));
}

} // namespace
