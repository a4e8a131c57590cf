// Friends: the roster and its cache, floor visits and the viewer, the scan's decisions, luring and
// collecting. Two loopback servers stand for the networks: everything goes to the first except the
// Pengyou game and API hosts, which go to the second.
#include "GameRecords.h"
#include "GameServices.h"
#include "ManualClock.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "core/HandOver.h"
#include "friends/FriendLure.h"
#include "friends/FriendRoster.h"
#include "friends/FriendScan.h"
#include "friends/FriendStore.h"
#include "game/AnswerValue.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace {

using Request = RawHttpServer::Request;

// 2026-12-14 10:00:00 on the test clock, as a Beijing Unix time.
constexpr qint32 kNow = 1797213600;

// Gives the answers a status of 200; the tests for failed requests build theirs with another
// status instead, because a failed request and a refusal inside a good answer are handled and
// logged differently.
QByteArray json(const QByteArray& body)
{
    return RawHttpServer::answer(200, {"Content-Type: text/plain"}, body);
}

// Sets just the fields the chair rules look at first. A guestType of 0 makes a free chair; the end
// time, state and amounts keep their defaults, and a test that depends on them sets them itself.
ChairRecord chair(qint32 id, qint32 level, qint32 guestType, qint32 ha = 0)
{
    ChairRecord c;
    c.Id = id;
    c.Level = level;
    c.GuestType = guestType;
    c.Ha = ha;
    return c;
}

// Drives the friend functions against canned answers and then looks at the state, the log and what
// the servers received. The session carries the current friend and chair references, the state
// carries the rows, so a test prepares both before a call. The clock is a manual one, so times can
// be compared exactly with kNow plus a number of seconds.
class FriendsTest : public ::testing::Test, protected TestServices<ManualClock> {
protected:
    FriendsTest()
        : qzone([this](const Request& r) { return reply(r); }), pengyou([this](const Request& r) { return reply(r); })
    {
        // The general assignment has to come first, since the two lines after it overwrite part of
        // it. PengyouFriendHost stays on the first server, so tests that need a different Pengyou
        // list start a listener of their own.
        pointAllHostsAt(qzone.hostPort());
        context.hosts.set(QStringLiteral("PengyouApiHost"), pengyou.hostPort());
        context.hosts.set(QStringLiteral("PengyouGameHost"), pengyou.hostPort());
        timeSettings.set(quickTimings());
        session.Uin = QStringLiteral("10001");
        session.BToken = QStringLiteral("1.2.3");
        session.GameUid = QStringLiteral("500001");
        session.GameCookie = QStringLiteral("g=qzone");
        session.PengyouCookie = QStringLiteral("g=pengyou");
        // Only code 12 has a text here. Tests that expect the wording of another refusal, such as
        // 1 or 3, replace the table first.
        state.editErrorLookup([&](auto& rows) { rows = {ErrorEntry{12, QStringLiteral("店铺已关门")}}; });
        // Collected items are named from these two props; an id missing here, such as 777 below,
        // has no name to be logged under.
        state.editPropLookup([&](auto& rows) {
            rows = {PropEntry{101, QStringLiteral("洗发水")}, PropEntry{102, QStringLiteral("蛋糕")}};
        });
    }

    std::optional<QByteArray> reply(const Request& r)
    {
        std::lock_guard lock(mutex);
        // The map runs in byte order, where a shorter prefix comes before a longer one that begins
        // with it. If both are set, the shorter one answers, so a general prefix hides a more
        // specific one.
        for (const auto& [prefix, answer] : answers) {
            if (r.target.startsWith(prefix))
                return answer;
        }
        // An unprepared call counts as a success with nothing in it, for callers that look at
        // error as well as for those that look at errno.
        return json(R"({"error":0,"errno":0,"result":{}})");
    }

    void answer(const QByteArray& targetPrefix, const QByteArray& raw)
    {
        std::lock_guard lock(mutex);
        // Setting the same prefix again replaces the earlier answer, which lets a test change what
        // a host says between two calls.
        answers[targetPrefix] = raw;
    }

    QStringList logTexts() const { return logTextsOf(state); }

    std::vector<qint64> uids() const
    {
        std::vector<qint64> out;
        // A row whose record is unset becomes -1 instead of being skipped, so the positions still
        // match the rows and a stray unset row fails the comparison.
        for (const FriendRow& row : state.friendRows())
            out.push_back(row.record ? row.record->Uid : -1);
        return out;
    }

    // Makes row `row` the current friend and names its floor in the parse layer.
    void visit(int row, const QString& floor)
    {
        // Sets up what EnterFriendStore and the collecting functions read, without a request. The
        // chairs in the parse layer stay those of the last read, or those the test put there.
        session.CurrentFriend = state.friendRef(row);
        state.editParseLayer([&](ParseLayerInfo& layer) { layer.FriendFloor = floor; });
    }

    // Counts since the fixture was made, not since the last call, so tests compare the number
    // before and after a step.
    size_t requestsTo(const RawHttpServer& server, const QByteArray& prefix) const
    {
        size_t n = 0;
        for (const Request& r : server.requests())
            n += r.target.startsWith(prefix) ? 1 : 0;
        return n;
    }

    ScopedDataRoot dataRoot;
    std::mutex mutex;
    // The mutex and the answers are declared before the servers, so they exist when a handler
    // first runs and are destroyed after the servers are gone.
    std::map<QByteArray, QByteArray> answers;
    RawHttpServer qzone;
    RawHttpServer pengyou;
};

// ---- the roster ----

TEST_F(FriendsTest, TheRosterKeepsOneRowPerUidAndTheQzoneRowOfAFriendOnBoth)
{
    answer("/?c=friend", json(R"({"error":0,"result":{
        "a":{"uid":7,"u_from":1,"nickname":"七","floors":"71|1","exp":3},
        "b":{"uid":5,"u_from":1,"nickname":"五","floors":"51|2"}}})"));
    RefreshQzoneFriend(session);
    // Loading keeps the order of the answer, 7 before 5; the ordering by uid comes with the
    // removal of duplicates below.
    ASSERT_EQ(uids(), (std::vector<qint64>{7, 5}));
    // The Pengyou list: 5 again (in front), 9 twice, 3 once.
    RefreshPengyouFriendAnswer(session, *parseAnswer(R"({"error":0,"result":{
        "x":{"uid":5,"nickname":"五P","u_from":1},"y":{"uid":9,"nickname":"九"},"z":{"uid":9,"nickname":"九二"},
        "w":{"uid":3,"nickname":"三"}}})"));
    EXPECT_EQ(state.friendRows()[2].record->UFrom, 0) << "Pengyou rows store 0 whatever u_from says";
    // Row 0 still exists after the removal, so a reference that held nothing but an index would
    // quietly point at another friend. Reading it as unset shows that a reference is tied to the
    // rows it was taken from.
    const RowRef before = state.friendRef(0);

    RemoveDuplicateFriends(session);
    EXPECT_EQ(uids(), (std::vector<qint64>{3, 5, 7, 9}));
    EXPECT_EQ(state.friendRows()[1].record->Nickname, QStringLiteral("五")) << "the Qzone row stays";
    EXPECT_EQ(state.friendRows()[1].record->UFrom, 1);
    EXPECT_EQ(state.friendRecord(before), nullptr) << "references from before the removal read as unset";
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("[空间]加载好友完毕。"), QStringLiteral("[朋友]加载好友完毕。"),
                                       QStringLiteral("[系统]删除重复好友成功。")}));

    // The request: a GET on the friend host with the user's uid, the token and the time.
    ASSERT_FALSE(qzone.requests().empty());
    // The Pengyou answer above was handed over already parsed, so the one list request on this
    // server is the Qzone one.
    const Request sent = qzone.requests().front();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/?c=friend&a=refreshFriend&u=500001&b=1.2.3&v=" + QByteArray::number(kNow));
    EXPECT_EQ(sent.headerValues("Cookie"), QList<QByteArray>{"g=qzone"});
}

// The Qzone row of uid 4 stands between two Pengyou rows, so neither keeping the first nor keeping
// the last would pass. Uid 2 has no Qzone row and still has to come down to one.
TEST_F(FriendsTest, ThreeRowsOfOneUidReduceToTheQzoneRow)
{
    state.addFriends(
        {friendOf(4, 0, "甲"), friendOf(4, 1, "乙"), friendOf(4, 0, "丙"), friendOf(2, 0, "丁"), friendOf(2, 0, "戊")});
    RemoveDuplicateFriends(session);
    ASSERT_EQ(uids(), (std::vector<qint64>{2, 4}));
    EXPECT_EQ(state.friendRows()[1].record->Nickname, QStringLiteral("乙"));
}

TEST_F(FriendsTest, AFailedOrRefusedListLeavesTheRowsAndTheRosterGoesOn)
{
    state.editErrorLookup([&](auto& rows) { rows = {ErrorEntry{1, QStringLiteral("请先登录")}}; });
    // A refusal arrives as a good answer with an error code. The existing row must survive it, so
    // rows may be removed only once the answer is known not to be a refusal.
    answer("/?c=friend", json(R"({"error":1})"));
    state.addFriends({friendOf(8, 1, "旧")});
    RefreshQzoneFriend(session);
    EXPECT_EQ(uids(), std::vector<qint64>{8});
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[空间]加载好友失败，错误：请先登录")});

    // The Qzone list fails as a request; the Pengyou list still arrives and duplicates still go.
    state.clearLog();
    state.resetFriends();
    answer("/?c=friend", RawHttpServer::answer(500, {}, "down"));
    // The shared first server now answers friend lists with status 500, so the Pengyou list needs
    // its own listener to succeed.
    RawHttpServer pengyouFriends([](const Request&) {
        return std::optional<QByteArray>(
            json(R"({"error":0,"result":{"a":{"uid":6,"nickname":"六"},"b":{"uid":6,"nickname":"六二"}}})"));
    });
    context.hosts.set(QStringLiteral("PengyouFriendHost"), pengyouFriends.hostPort());
    LoadFriendRoster(session);
    EXPECT_EQ(uids(), std::vector<qint64>{6});
    // The order of the lines is the order of the steps: Qzone list, Pengyou list, removal of
    // duplicates. The first one failing does not stop the other two.
    EXPECT_EQ(logTexts(),
              (QStringList{QStringLiteral("[空间]获取好友信息失败。"), QStringLiteral("[朋友]加载好友完毕。"),
                           QStringLiteral("[系统]删除重复好友成功。")}));
}

// The list call reads each friend from the answer's text as it goes: what it keeps of a list that goes
// wrong part-way, and which refusal or failure it writes, is what reading the whole tree did.
TEST_F(FriendsTest, AListGoingWrongPartWayKeepsWhatWasReadBeforeIt)
{
    state.editErrorLookup([&](auto& rows) { rows = {ErrorEntry{3, QStringLiteral("好友列表繁忙")}}; });
    const QString done = QStringLiteral("[空间]加载好友完毕。");
    const QString failed = QStringLiteral("[空间]获取好友信息失败。");
    // Three outcomes are told apart. A refusal or a text that is not complete JSON leaves friend 8
    // in place, even when the error member comes after the list. A complete answer removes the old
    // rows first, so a bad friend or a result of the wrong kind leaves just what was read before
    // it. Of two result members, the first is the one used.
    const struct {
        const char* name;
        QByteArray body;
        std::vector<qint64> uids; // after the call; the list held friend 8 before it
        QString line;
    } cases[] = {
        {"a whole list", R"({"error":0,"result":{"a":{"uid":1},"b":{"uid":2}}})", {1, 2}, done},
        {"a wrong member type part-way",
         R"({"error":0,"result":{"a":{"uid":1},"b":{"uid":"2"},"c":{"uid":3}}})",
         {1},
         failed},
        {"a friend that is no object", R"({"error":0,"result":{"a":{"uid":1},"b":7,"c":{"uid":3}}})", {1}, failed},
        {"a refusal after the list",
         R"({"result":{"a":{"uid":1}},"error":3})",
         {8},
         QStringLiteral("[空间]加载好友失败，错误：好友列表繁忙")},
        {"a result that is no object", R"({"error":0,"result":[{"uid":1}]})", {}, failed},
        {"the first of two results", R"({"error":0,"result":{"a":{"uid":1}},"result":{"b":{"uid":2}}})", {1}, done},
        {"cut part-way", R"({"error":0,"result":{"a":{"uid":1},"b":{"ui)", {8}, failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from friend 8 alone; without it a kept list and an emptied one
        // could not be told apart.
        state.resetFriends();
        state.addFriends({friendOf(8, 1, "旧")});
        state.clearLog();
        answer("/?c=friend", json(c.body));
        RefreshQzoneFriend(session);
        EXPECT_EQ(uids(), c.uids);
        EXPECT_EQ(logTexts(), QStringList{c.line});
    }
}

// Twenty characters make forty bytes at two bytes each, as in GBK. In UTF-8 they take three bytes
// each, and forty bytes would hold only thirteen, so the limit must not be applied to the UTF-8
// text.
TEST_F(FriendsTest, ANicknameIsCutToFortyBytesOnACharacterBoundary)
{
    const QString long21 = QString(21, QChar(u'长'));
    RefreshQzoneFriendAnswer(session, *parseAnswer(R"({"error":0,"result":{"a":{"uid":1,"u_from":1,"nickname":")" +
                                                   long21.toUtf8() + "a\"}}}"));
    EXPECT_EQ(state.friendRows()[0].record->Nickname, QString(20, QChar(u'长')));
}

// ---- the cache ----

TEST_F(FriendsTest, TheCacheCarriesTimesAndProtectionToTheNextRoster)
{
    FriendRecord a = friendOf(11, 1, "甲");
    a.ActionTime = kNow + 60;
    a.LeaveTime = kNow + 30;
    a.Need = true;
    // A negative uid has to pass through the file with its sign, so the cache must not treat uids
    // as unsigned.
    FriendRecord b = friendOf(-2, 0, "乙");
    b.White = true;
    state.addFriends({a, b});
    SaveFriendCache(session);
    const QString path = FriendCacheFile(QStringLiteral("10001"));
    // The attribute names differ from the fields: action holds ActionTime and Level holds
    // LeaveTime. Here kNow + 60 and kNow + 30 are written as 1797213660 and 1797213630. Names,
    // their order and the spacing are compared byte for byte.
    EXPECT_EQ(readFileBytes(path),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<friends>\n"
                         "  <Friend uid=\"11\" action=\"1797213660\" Need=\"1\" "
                         "Level=\"1797213630\" White=\"0\" />\n"
                         "  <Friend uid=\"-2\" action=\"0\" Need=\"0\" Level=\"0\" White=\"1\" />\n"
                         "</friends>\n"));

    // The next roster: the same two friends and a new one.
    state.resetFriends({});
    // The two known friends come back in the opposite order, so the cached values must find their
    // friends by uid, not by row.
    state.addFriends({friendOf(-2, 0, "乙"), friendOf(11, 1, "甲"), friendOf(12, 1, "新")});
    LoadFriendCache(session);
    const FriendRecord& restoredB = *state.friendRows()[0].record;
    const FriendRecord& restoredA = *state.friendRows()[1].record;
    EXPECT_TRUE(restoredB.White);
    EXPECT_EQ(restoredA.ActionTime, kNow + 60);
    EXPECT_EQ(restoredA.LeaveTime, kNow + 30);
    EXPECT_TRUE(restoredA.Need);
    EXPECT_EQ(state.friendRows()[2].record->ActionTime, 0) << "a new friend keeps its zeros";
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]加载好友缓存时间成功。")});
}

TEST_F(FriendsTest, AnEmptyRosterSavesAnEmptyCache)
{
    // There is no older file whose entries could be carried over, so the root element stays empty
    // and is written in its short form.
    SaveFriendCache(session);
    EXPECT_EQ(readFileBytes(FriendCacheFile(QStringLiteral("10001"))),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<friends />\n"));
}

TEST_F(FriendsTest, TheCacheIsReadWithoutRegardToCaseAndSkipsWhatItCannotUse)
{
    state.addFriends({friendOf(11, 1, "甲"), friendOf(12, 1, "乙")});
    const QString path = FriendCacheFile(QStringLiteral("10001"));
    // The first entry belongs to a friend outside the roster and has to be passed over. The second
    // mixes upper and lower case and has a bad action, which must not cost it the Level and Need
    // beside it. The third lacks the optional attributes and reads as zeros.
    ASSERT_TRUE(writeFileBytes(path, "<friends><friend UID='99' action='5'/>"
                                     "<Friend uid='11' LEVEL='77' ACTION='x' need='1'/><Friend uid='12'/></friends>"));
    LoadFriendCache(session);
    EXPECT_EQ(state.friendRows()[0].record->LeaveTime, 77);
    EXPECT_EQ(state.friendRows()[0].record->ActionTime, 0) << "a value that is not a number reads as 0";
    EXPECT_TRUE(state.friendRows()[0].record->Need);
    EXPECT_EQ(state.friendRows()[1].record->LeaveTime, 0);

    // A damaged file is reported and passed over.
    state.clearLog();
    // The elements are left open, so the text is not well-formed XML. Reading it writes one log
    // line and leaves the 77 of the first load in the row instead of resetting it.
    ASSERT_TRUE(writeFileBytes(path, "<friends><Friend uid='11'"));
    LoadFriendCache(session);
    ASSERT_EQ(logTexts().size(), 1);
    EXPECT_EQ(state.friendRows()[0].record->LeaveTime, 77);
}

// A file the earlier writer made, which wrote its text by hand line by line: read as it stands, and saved
// again byte for byte as it was.
TEST_F(FriendsTest, ACacheOfTheEarlierWriterReadsAndSavesBackAsItWas)
{
    // The entries stand in the order in which the friends are added below, since saving writes
    // them in roster order and the result is compared as a whole.
    const QByteArray earlier =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<friends>\n"
        "  <Friend uid=\"-7\" action=\"1797213660\" Need=\"1\" Level=\"1797213630\" White=\"0\" />\n"
        "  <Friend uid=\"11\" action=\"0\" Need=\"0\" Level=\"42\" White=\"1\" />\n"
        "</friends>\n";
    const QString path = FriendCacheFile(QStringLiteral("10001"));
    ASSERT_TRUE(writeFileBytes(path, earlier));
    state.addFriends({friendOf(-7, 0, "甲"), friendOf(11, 1, "乙")});
    LoadFriendCache(session);
    const FriendRecord& a = *state.friendRows()[0].record;
    const FriendRecord& b = *state.friendRows()[1].record;
    EXPECT_EQ(a.ActionTime, kNow + 60);
    EXPECT_EQ(a.LeaveTime, kNow + 30);
    EXPECT_TRUE(a.Need);
    EXPECT_FALSE(a.White);
    EXPECT_EQ(b.LeaveTime, 42);
    EXPECT_TRUE(b.White);
    // Empties the file before saving. Entries for friends outside the roster are carried over from
    // the existing file, so leaving the old text there could hide a value that the roster had
    // lost.
    ASSERT_TRUE(writeFileBytes(path, "<friends />"));
    SaveFriendCache(session);
    EXPECT_EQ(readFileBytes(path), earlier);
}

// A list that fails to load leaves friends out of the roster (the Qzone answer removes every row first):
// the saves of that session keep those friends' cached entries, protection and times, as they were.
TEST_F(FriendsTest, AListThatFailedToLoadCostsNoFriendItsCachedEntry)
{
    const QString path = FriendCacheFile(QStringLiteral("10001"));
    // Friend 11 is on no list in these cases, so its entry can survive only by being carried over
    // from the file. The text is searched for as a whole, so a changed time or a lost White flag
    // counts as a loss.
    const QByteArray guarded = R"(<Friend uid="11" action="1797213660" Need="1" Level="1797213630" White="1" />)";
    // Delivers friend 12 whatever happens to the Qzone list, so the roster is not empty and looks
    // usable although one list is missing.
    RawHttpServer pengyouFriends([](const Request&) {
        return std::optional<QByteArray>(json(R"({"error":0,"result":{"a":{"uid":12,"nickname":"十二"}}})"));
    });
    context.hosts.set(QStringLiteral("PengyouFriendHost"), pengyouFriends.hostPort());
    struct Case {
        const char* name;
        QByteArray qzoneList;
        bool kept;
    };
    // Entries of absent friends may be dropped only when both lists loaded; after a failure,
    // absence says nothing about whether the friend is still there. A refusal and a cut-off answer
    // count as failures here just as status 500 does.
    const Case cases[] = {
        {"the Qzone list fails", RawHttpServer::answer(500, {}, "down"), true},
        {"the Qzone list is refused", json(R"({"error":1})"), true},
        {"the Qzone list is cut part-way", json(R"({"error":0,"result":{"a":{"uid":12},"b":{"ui)"), true},
        {"both lists load: a friend no longer there goes", json(R"({"error":0,"result":{"a":{"uid":12,"u_from":1}}})"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The saves below change the file, so the starting cache is written again for each case.
        ASSERT_TRUE(
            writeFileBytes(path, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<friends>\n  " + guarded +
                                     "\n  <Friend uid=\"12\" action=\"5\" Need=\"0\" Level=\"0\" White=\"0\" />\n"
                                     "</friends>\n"));
        state.resetFriends();
        answer("/?c=friend", c.qzoneList);
        LoadFriendRoster(session);
        ASSERT_EQ(uids(), std::vector<qint64>{12});
        // The 5 comes from the cache file, which shows that loading the roster also applies the
        // cached times.
        EXPECT_EQ(state.friendRows()[0].record->ActionTime, 5);
        SaveFriendCache(session);
        // The second save works from the file the first one wrote. The entry must outlast repeated
        // saves in a session, not just the first.
        SaveFriendCache(session);
        const QByteArray saved = readFileBytes(path);
        EXPECT_EQ(saved.contains(guarded), c.kept) << saved.constData();
        // Friend 12 is both in the roster and in the old file; carrying entries over must not
        // write it a second time.
        EXPECT_EQ(saved.count("uid=\"12\""), 1) << saved.constData();
    }
}

// ---- floor visits and the viewer ----

const QByteArray FloorAnswer = R"({"error":0,"result":{"store_info":{"name":"好友店","exp":50,"star":2,"type":3},
    "chairs":{"1":{"id":1,"x":1,"y":1,"lv":2,"tp":5,"ha":30,"ot":7200,"ct":3600,"steal":1},
              "2":{"id":2,"x":2,"y":1,"lv":1,"ac":7,"num":9,"st":4,"ot":5,"steal":1},
              "3":{"id":3,"x":0,"y":2,"lv":1,"tp":"6","st":"4","num":"8","min":2,"steal":2},
              "4":{"id":4,"x":1,"y":3,"lv":3,"tp":5}}}})";

// Follows one floor through a good read, a refusal and a failed request. The good read sorts the
// chairs by x, with 1 for rest and the others for work, and the later two show which parts of the
// parse layer are emptied and which stay.
TEST_F(FriendsTest, AVisitLaysTheFloorOutInTheParseLayerOnTheFriendsNetwork)
{
    state.addFriends({friendOf(11, 1, "甲"), friendOf(12, 0, "乙")});
    answer("/?c=store&a=enterStore", json(FloorAnswer));
    visit(0, QStringLiteral("301"));
    EnterFriendStore(session);

    const ParseLayerInfo& layer = state.parseLayer();
    EXPECT_EQ(layer.FriendFloorName, QStringLiteral("好友店"));
    EXPECT_EQ(layer.FriendFloorType, 3);
    const auto& rest = state.chairRows(ChairList::ParseSleep);
    const auto& work = state.chairRows(ChairList::ParseWork);
    ASSERT_EQ(rest.size(), 2u);
    ASSERT_EQ(work.size(), 2u) << "x 2 and x 0 are work chairs";
    // The end is the total time less the time already spent: 7200 - 3600 leaves 3600 seconds from
    // now.
    EXPECT_EQ(rest[0].record->EndTime, kNow + 3600);
    EXPECT_TRUE(rest[0].record->Steal);
    EXPECT_FALSE(rest[1].record->Steal) << "no steal";
    // This chair answers with num 9, st 4, ot 5 and steal 1 but has no tp. Without a guest type
    // the other guest values are ignored, otherwise an empty chair could look ready for
    // collection.
    const ChairRecord& empty = *work[0].record;
    EXPECT_EQ(empty.GuestType, 0);
    EXPECT_EQ(empty.Ask + empty.Num + empty.State + empty.EndTime, 0) << "no guest: every guest field 0";
    EXPECT_FALSE(empty.Steal);
    EXPECT_EQ(work[1].record->GuestType, 6) << "texts holding whole numbers are read";
    EXPECT_EQ(work[1].record->Num, 8);
    EXPECT_FALSE(work[1].record->Steal) << "steal 2";
    EXPECT_EQ(state.counter(Counter::FriendEnterTime), 1);
    EXPECT_EQ(state.status(), QStringLiteral("正在进入好友【甲】的第301楼层。"));
    ASSERT_EQ(qzone.requests().size(), 1u);
    EXPECT_EQ(qzone.requests()[0].body, "b=1.2.3&floor_id=301");
    EXPECT_EQ(qzone.requests()[0].headerValues("Cookie"), QList<QByteArray>{"g=qzone"});

    // A Pengyou friend: its API host and cookie; a refusal empties the lists and still counts the visit.
    answer("/?c=store&a=enterStore", json(R"({"error":12})"));
    // Row 1 is a Pengyou friend, so the same call moves to the second server, while the first
    // keeps its single request from before.
    visit(1, QStringLiteral("302"));
    EnterFriendStore(session);
    ASSERT_EQ(pengyou.requests().size(), 1u);
    EXPECT_EQ(pengyou.requests()[0].headerValues("Cookie"), QList<QByteArray>{"g=pengyou"});
    EXPECT_TRUE(state.chairRows(ChairList::ParseSleep).empty());
    EXPECT_TRUE(state.chairRows(ChairList::ParseWork).empty());
    EXPECT_EQ(state.counter(Counter::FriendEnterTime), 2);
    EXPECT_EQ(state.parseLayer().FriendFloorName, QStringLiteral("好友店")) << "labels keep their values";

    // A failed request: its own line, nothing counted.
    answer("/?c=store&a=enterStore", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The counter goes up for an answer that refuses, but not for a request that fails: it stays
    // at 2 after three calls.
    EnterFriendStore(session);
    EXPECT_EQ(state.counter(Counter::FriendEnterTime), 2);
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("[空间]获取好友【甲】第301楼层信息成功。"),
                                       QStringLiteral("[朋友]获取好友【乙】第302楼层信息出错:店铺已关门。"),
                                       QStringLiteral("[朋友]获取好友【乙】第302楼层信息失败。")}));
}

TEST_F(FriendsTest, TheViewerShowsAFloorAndSaysNothing)
{
    answer("/?c=store&a=enterStore", json(FloorAnswer));
    // The viewer takes the network as an argument instead of looking at the current friend, and
    // fills its own view and chair lists. It can therefore show a floor without disturbing the one
    // the scan is deciding on.
    ViewFriendFloor(session, QStringLiteral("401"), /*qzone=*/false);
    EXPECT_EQ(state.friendView().FriendFloorName, QStringLiteral("好友店"));
    EXPECT_EQ(state.chairRows(ChairList::FriendSleep).size(), 2u);
    EXPECT_EQ(state.chairRows(ChairList::FriendWork).size(), 2u);
    ASSERT_EQ(pengyou.requests().size(), 1u);
    EXPECT_EQ(pengyou.requests()[0].body, "b=1.2.3&floor_id=401");
    EXPECT_EQ(pengyou.requests()[0].headerValues("Cookie"), QList<QByteArray>{"g=pengyou"});
    EXPECT_FALSE(session.Answer) << "the viewer never touches the worker's answer";

    // A refusal empties the viewer's chairs but leaves the floor name, as in a visit, only without
    // a log line or a count.
    answer("/?c=store&a=enterStore", json(R"({"error":5})"));
    ViewFriendFloor(session, QStringLiteral("401"), true);
    EXPECT_TRUE(state.chairRows(ChairList::FriendSleep).empty());
    EXPECT_EQ(state.friendView().FriendFloorName, QStringLiteral("好友店"));
    answer("/?c=store&a=enterStore", RawHttpServer::answer(500, {}, ""));
    ViewFriendFloor(session, QStringLiteral("401"), true);
    EXPECT_TRUE(logTexts().isEmpty());
    EXPECT_EQ(state.counter(Counter::FriendEnterTime), 0);
}

// ---- the scan ----

TEST_F(FriendsTest, FriendsNotDueCountTowardTheRestWithoutARequestAndProtectedOnesDoNot)
{
    TimeSettings t = timeSettings.get();
    t.ScanNum = 3;
    timeSettings.set(t);
    std::vector<FriendRecord> rows;
    for (int i = 0; i < 5; ++i) {
        FriendRecord f = friendOf(i + 1, 1, "友", "1|1");
        // An action time ten minutes ahead means not due, so these friends add to the count
        // without a request being sent.
        f.ActionTime = kNow + 600;
        rows.push_back(f);
    }
    FriendRecord white = friendOf(9, 1, "白", "9|1");
    white.White = true;
    rows.push_back(white);
    state.addFriends(rows);
    ScanFriends(session);
    // The count runs 1, 2, 3, starts again, and then 1, 2. Had the protected sixth friend been
    // counted, it would have reached 3 and ended at 0.
    EXPECT_EQ(session.ScanCount, 2) << "five counted, a rest after three";
    EXPECT_TRUE(qzone.requests().empty());
}

TEST_F(FriendsTest, ADueFriendsFloorsAreReadAndItsTimesMove)
{
    struct Case {
        const char* name;
        qint32 actionTime;
        qint32 workEnd; // seconds from now of a working guest's end
        qint32 expected;
    };
    // Two candidates compete: the old action time plus TimeNext, and the earliest guest end or now
    // plus TimeNext. Due a minute ago gives kNow + 5340, ahead of kNow + 5400. Due 10000 seconds
    // ago gives kNow - 4600, which is already past and is dropped, so the guest's end at kNow +
    // 600 decides.
    const Case cases[] = {
        {"never visited: at most TimeNext ahead", 0, 99999, kNow + 90 * 60},
        {"due long ago: the floor's limit, not the pushed value", kNow - 10000, 600, kNow + 600},
        {"due a minute ago: the pushed value when it comes first", kNow - 60, 99999, kNow - 60 + 90 * 60},
        {"a past end makes it due again at once", kNow - 60, -5, kNow - 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.resetFriends({});
        FriendRecord f = friendOf(1, 1, "甲", "31|1,32|2");
        f.ActionTime = c.actionTime;
        state.addFriends({f});
        answer("/?c=store&a=enterStore",
               json(R"({"error":0,"result":{"store_info":{"type":1},"chairs":{"1":{"id":1,"x":2,"y":1,"lv":1,
                    "tp":3,"st":2,"ot":)" +
                    QByteArray::number(c.workEnd) + R"(,"ct":0}}}})"));
        // The server keeps its requests across the cases, so only those after this point belong to
        // the current one.
        const size_t before = qzone.requests().size();
        ScanFriends(session);
        QList<QByteArray> floorsRead;
        const std::vector<Request> sent = qzone.requests();
        for (size_t i = before; i < sent.size(); ++i) {
            // A guest whose end has passed can also cause a collection between the reads, so other
            // targets are left out of the comparison.
            if (sent[i].target == "/?c=store&a=enterStore")
                floorsRead << sent[i].body;
        }
        EXPECT_EQ(floorsRead, (QList<QByteArray>{"b=1.2.3&floor_id=31", "b=1.2.3&floor_id=32"}));
        EXPECT_EQ(state.friendRows()[0].record->ActionTime, c.expected);
    }
}

// A finished guest (state 4) is worth a collection when num is above min, so 6 against 5 is enough
// and 5 against 5 is not; the Steal mark stops a second one. For a guest in state 2 it is the end
// time that decides.
TEST_F(FriendsTest, CollectingFollowsTheChairsOfTheFloorJustRead)
{
    struct Case {
        const char* name;
        qint32 state, num, min, endTime;
        bool steal;
        bool collects;
    };
    const Case cases[] = {
        {"finished, nothing beyond the minimum", 4, 5, 5, 0, false, false},
        {"finished with one more", 4, 6, 5, 0, false, true},
        {"finished but already collected", 4, 6, 5, 0, true, false},
        {"working, ended a second ago", 2, 0, 0, kNow - 1, false, true},
        {"working, ends later", 2, 0, 0, kNow + 60, false, false},
    };
    state.addFriends({friendOf(1, 1, "甲")});
    visit(0, QStringLiteral("31"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearChairs(ChairList::ParseWork);
        ChairRecord r = chair(7, 1, 2);
        r.State = c.state;
        r.Num = c.num;
        r.Min = c.min;
        r.EndTime = c.endTime;
        r.Steal = c.steal;
        state.addChair(ChairList::ParseWork, r);
        // Requests pile up over the cases, so the check uses the difference around this single
        // call.
        const size_t before = requestsTo(qzone, "/?c=guest&a=checkAllOut");
        CollectAtFriendIfDue(session);
        EXPECT_EQ(requestsTo(qzone, "/?c=guest&a=checkAllOut") - before, c.collects ? 1u : 0u);
    }
}

// A floor read that fails leaves no chairs behind: the previous floor's (here another friend's) would
// make the scan collect on this floor and time this friend's next visit by that floor's guests.
TEST_F(FriendsTest, AFailedFloorReadLeavesNoChairsToDecideOn)
{
    // Each chair tempts a different step: the first is ready for collection, the second would set
    // the next visit to kNow + 600, and the third has a guest to lure. Any of them left behind
    // would show in a check below.
    const QByteArray previous = json(R"({"error":0,"result":{"store_info":{"name":"甲店","exp":0,"star":1,"type":1},
        "chairs":{"1":{"id":1,"x":2,"y":1,"lv":1,"tp":2,"st":4,"num":9,"min":0},
                  "2":{"id":2,"x":2,"y":2,"lv":1,"tp":2,"st":2,"ot":600,"ct":0},
                  "3":{"id":3,"x":1,"y":3,"lv":1,"tp":2,"ha":10,"ot":900,"ct":0}}}})");
    struct Case {
        const char* name;
        QByteArray answer;
    };
    const Case cases[] = {
        {"status 500", RawHttpServer::answer(500, {}, "down")},
        {"not JSON", json("<html>busy</html>")},
        {"refused", json(R"({"error":12})")},
    };
    state.addFriends({friendOf(1, 1, "甲"), friendOf(2, 1, "乙")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer("/?c=store&a=enterStore", previous);
        visit(0, QStringLiteral("31"));
        EnterFriendStore(session);
        // Makes sure the previous floor really filled the list; without that, the emptiness
        // checked later would prove nothing.
        ASSERT_EQ(state.chairRows(ChairList::ParseWork).size(), 2u);

        // Friend 2 goes back to never visited, so the time found at the end comes from this case.
        state.editFriend(state.friendRef(1), [&](FriendRecord& f) { f.ActionTime = 0; });
        answer("/?c=store&a=enterStore", c.answer);
        visit(1, QStringLiteral("41"));
        EnterFriendStore(session);
        EXPECT_TRUE(state.chairRows(ChairList::ParseWork).empty());
        EXPECT_TRUE(state.chairRows(ChairList::ParseSleep).empty()) << "no guest of the previous floor to lure";
        const size_t collects = requestsTo(qzone, "/?c=guest&a=checkAllOut");
        CollectAtFriendIfDue(session);
        // With no chairs left, nothing sets an earlier end and the next visit falls back to the
        // TimeNext limit of 5400 seconds.
        UpdateActionTime(session);
        EXPECT_EQ(requestsTo(qzone, "/?c=guest&a=checkAllOut"), collects);
        EXPECT_EQ(state.friendRows()[1].record->ActionTime, kNow + 90 * 60) << "not the previous floor's guest end";
    }
}

TEST_F(FriendsTest, LeaveTimeMovesOnlyForShopTypesTheUserOwns)
{
    state.addFriends({friendOf(1, 1, "甲")});
    visit(0, QStringLiteral("31"));
    ChairRecord guest = chair(1, 1, 4);
    guest.EndTime = kNow + 300;
    state.addChair(ChairList::ParseSleep, guest);
    // Shop types count from 1 and the flags from index 0, so type 2 is looked up at Check[1]. The
    // first set of flags has only type 1, the second only type 2.
    state.editParseLayer([&](ParseLayerInfo& layer) {
        layer.FriendFloorType = 2;
        layer.Check = {true, false, false, false};
    });
    UpdateLeaveTime(session);
    EXPECT_EQ(state.friendRows()[0].record->LeaveTime, 0);
    EXPECT_FALSE(state.friendRows()[0].record->Need);
    state.editParseLayer([&](ParseLayerInfo& layer) { layer.Check = {false, true, false, false}; });
    UpdateLeaveTime(session);
    EXPECT_EQ(state.friendRows()[0].record->LeaveTime, kNow + 300);
    EXPECT_TRUE(state.friendRows()[0].record->Need);
}

// ---- luring and collecting ----

TEST_F(FriendsTest, TheLureTakesTheFirstFreeOwnChairAndTheFirstFittingGuest)
{
    // The first own chair is occupied and the other two are free, so the guest belongs in chair
    // 22, which is row 1.
    state.addChair(ChairList::MySleepChair, chair(21, 3, 3));
    state.addChair(ChairList::MySleepChair, chair(22, 3, 0));
    state.addChair(ChairList::MySleepChair, chair(23, 3, 0));
    state.editOwnFloor([&](OwnFloorInfo& own) {
        own.MyFloors = {{QStringLiteral("801【理发店】"), QStringLiteral("801")}};
        own.selectedFloor = 0;
    });
    session.OwnStoreType = 1;
    // The protected friend comes first and has a floor of the right type, so the walk would read
    // it first if White were ignored.
    FriendRecord white = friendOf(1, 1, "白", "11|1");
    white.White = true;
    state.addFriends({white, friendOf(2, 0, "乙", "12|2,13|1")});
    // Three guests, one reason each: 41 fails on ha, where 50 is refused and 49 accepted; 42 has
    // ha 49 but is level 9 against the chair's 3; 43 meets both and is taken although it is the
    // last.
    answer("/?c=store&a=enterStore", json(R"({"error":0,"result":{"store_info":{"type":1},"chairs":{
        "1":{"id":41,"x":1,"y":1,"lv":1,"tp":2,"ha":50},"2":{"id":42,"x":1,"y":2,"lv":9,"tp":2,"ha":49},
        "3":{"id":43,"x":1,"y":3,"lv":1,"tp":2,"ha":49}}}})"));
    answer("/?c=guest&a=stealGuest",
           json(R"({"errno":0,"result":{"tp":7,"ac":2,"st":1,"ha":30,"ot":600,"min":0,"prop":0,"num":0}})"));
    StealFromFriends(session);

    EXPECT_TRUE(qzone.requests().empty()) << "the protected friend's floors are never read";
    const std::vector<Request> sent = pengyou.requests();
    ASSERT_EQ(sent.size(), 2u) << "only the floor of the own shop type is read";
    EXPECT_EQ(sent[0].body, "b=1.2.3&floor_id=13");
    EXPECT_EQ(sent[1].target, "/?c=guest&a=stealGuest");
    // The guest and the chair are both named by the friend's chair id, 43. floor_id is the floor
    // the guest leaves and steal_floor_id the own selected floor it goes to.
    EXPECT_EQ(sent[1].body, "guest_id=43&chair_id=43&floor_id=13&b=1.2.3&steal_floor_id=801");
    const ChairRecord& target = *state.chairRows(ChairList::MySleepChair)[1].record;
    EXPECT_EQ(target.GuestType, 7);
    // The answer has no ct, which counts as no time spent, so the end is the full 600 seconds from
    // now.
    EXPECT_EQ(target.EndTime, kNow + 600);
    EXPECT_EQ(state.chairRows(ChairList::ParseSleep)[2].record->GuestType, 0) << "the friend's chair is cleared";
    EXPECT_EQ(logTexts().last(), QStringLiteral("[朋友]从好友【乙】第13偷人成功。"));

    // No free own rest chair: nothing at all, and TargetChair stays where it was.
    state.clearChairs(ChairList::MySleepChair);
    state.addChair(ChairList::MySleepChair, chair(21, 3, 3));
    state.clearLog();
    // Keeps a copy, since the session is changed by the walk. The list has shrunk to one row, yet
    // the index must stay what the first walk set.
    const RowRef targetBefore = session.TargetChair;
    StealFromFriends(session);
    EXPECT_EQ(pengyou.requests().size(), 2u);
    EXPECT_TRUE(logTexts().isEmpty());
    EXPECT_EQ(session.TargetChair.index, targetBefore.index);
}

TEST_F(FriendsTest, NoFittingGuestAnywhereIsOneLine)
{
    state.addChair(ChairList::MySleepChair, chair(21, 1, 0));
    // The friend's one floor is of type 2, so own type 4 rules it out before a request is made.
    // Unlike the case without a free chair, a walk that looked and found nothing does write its
    // line.
    session.OwnStoreType = 4;
    state.addFriends({friendOf(2, 1, "乙", "12|2")});
    StealFromFriends(session);
    EXPECT_TRUE(qzone.requests().empty());
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("当前没有可偷用户。")});
}

TEST_F(FriendsTest, ACollectAddsCoinsAndItemsAndMarksTheChairs)
{
    state.editUserInfo([&](UserInfo& user) { user.MyGB = 1000; });
    state.addFriends({friendOf(1, 1, "甲"), friendOf(2, 0, "乙")});
    visit(0, QStringLiteral("31"));
    ChairRecord c11 = chair(11, 1, 2);
    // Only chair 11 is given an amount and an end, so the subtraction and the clearing of the end
    // can both be seen on it.
    c11.Num = 100;
    c11.EndTime = kNow - 5;
    state.addChair(ChairList::ParseWork, c11);
    state.addChair(ChairList::ParseWork, chair(12, 1, 2));

    answer("/?c=guest&a=checkAllOut", json(R"({"errno":0,"result":{"11":{"g":40},"12":{"g":80}}})"));
    CheckAllOutFriend(session);
    // The coins of the two chairs are added up: 40 + 80 = 120 on top of 1000.
    EXPECT_EQ(state.userInfo().MyGB, 1120);
    EXPECT_EQ(state.counter(Counter::MBAdd), 120);
    EXPECT_EQ(state.counter(Counter::checkAllTime), 1);
    const ChairRecord& after = *state.chairRows(ChairList::ParseWork)[0].record;
    // The mark is what keeps CollectAtFriendIfDue from collecting here again, and the chair's
    // amount falls by its own share, 100 - 40 = 60.
    EXPECT_TRUE(after.Steal);
    EXPECT_EQ(after.EndTime, 0);
    EXPECT_EQ(after.Num, 60);
    ASSERT_FALSE(qzone.requests().empty());
    EXPECT_EQ(qzone.requests().back().body, "b=1.2.3&floor_id=31");

    // Items are named after their prop ids. Chair 99 is not on the floor and its item still
    // counts, while 777 matches no prop and is left out of the line. With no g member the line
    // ends in 0 coins.
    answer("/?c=guest&a=checkAllOut", json(R"({"errno":0,"result":{"11":{"101":2},"99":{"102":1},"12":{"777":3}}})"));
    CheckAllOutFriend(session);

    visit(1, QStringLiteral("32"));
    answer("/?c=guest&a=checkAllOut", RawHttpServer::answer(500, {}, ""));
    CheckAllOutFriend(session);
    answer("/?c=guest&a=checkAllOut", json(R"({"errno":12})"));
    CheckAllOutFriend(session);
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("[空间]从好友【甲】家第31楼层收获:金币120个。"),
                                       QStringLiteral("[空间]从好友【甲】家第31楼层收获:洗发水2个,蛋糕1个,金币0个。"),
                                       QStringLiteral("[校友]到好友【乙】家第32层收东西失败。"),
                                       QStringLiteral("[校友]从好友【乙】家第32楼层收获物品失败,错误:店铺已关门。")}));
    // The failed request and the refusal do not count, so after four calls the counter stands at
    // 2.
    EXPECT_EQ(state.counter(Counter::checkAllTime), 2);

    // An item is named only by a prop whose id reads exactly as the member's name.
    state.clearLog();
    visit(0, QStringLiteral("31"));
    // Read as numbers, 0101 and +101 would be 101 as well and their amounts would be added in.
    // Compared as text, only the last member matches, which gives 3.
    answer("/?c=guest&a=checkAllOut",
           json(R"({"errno":0,"result":{"11":{"0101":2},"12":{"+101":1},"13":{"101 ":4},"14":{"101":3}}})"));
    CheckAllOutFriend(session);
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[空间]从好友【甲】家第31楼层收获:洗发水3个,金币0个。")});
}

} // namespace
