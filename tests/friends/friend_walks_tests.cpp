// The friend scan and the lure walk as they cross the wire and wait: every host setting has its own
// listener, so a call sent to a neighbouring host fails, and a recording clock with distinct timings
// shows which wait follows which request. Also the rules that set a friend's times.
#include "GameRecords.h"
#include "GameServices.h"
#include "PrefixAnswers.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "RecordingClock.h"
#include "TestSupport.h"

#include "core/HandOver.h"
#include "friends/FriendLure.h"
#include "friends/FriendRoster.h"
#include "friends/FriendScan.h"
#include "friends/FriendStore.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace {

using Request = RawHttpServer::Request;

// 2026-12-14 10:00:00 on the test clock, as a Beijing Unix time.
constexpr qint32 kNow = 1797213600;

// The body goes out as text/plain with status 200, and the tests still expect the calls to read it
// as JSON, so a change that insists on a JSON content type would break them.
QByteArray json(const QByteArray& body)
{
    return RawHttpServer::answer(200, {"Content-Type: text/plain"}, body);
}

// A floor answer of the given type with chairs written as JSON members.
QByteArray floorOf(int type, const QByteArray& chairs = {})
{
    // The chairs text lands inside the braces of the chairs object, so a caller passes whole
    // members such as "5":{...}, with a comma between two of them. The default empty text gives
    // "chairs":{}, a valid floor without chairs.
    return json(R"({"error":0,"result":{"store_info":{"name":"店","type":)" + QByteArray::number(type) +
                R"(},"chairs":{)" + chairs + "}}}");
}

// Records requests and waits in one list, so a test can compare the exact order of both. Server
// handlers, the clock's wait callback and the test body all touch the lists, and the mutex keeps
// them consistent. Tests replace the canned answers through answer(), run a walk, then take the
// events, which also empties the record for the next step.
class FriendWalkTest : public ::testing::Test, public TestServices<RecordingClock> {
public: // the case tables reach the fixture through a reference
    FriendWalkTest()
    {
        // The handler captures the setting's name rather than the port, so an event says which
        // host setting the call was sent through. Two settings sharing a listener would make a
        // call to the wrong one look right.
        for (const QString& name : HostSettings::names()) {
            servers[name] = std::make_unique<RawHttpServer>([this, name](const Request& r) { return reply(name, r); });
            context.hosts.set(name, servers[name]->hostPort());
        }
        // A wait is written in milliseconds into the same list as the requests; that shared list
        // is what makes the order of a wait and a request checkable.
        clock.setOnWait([this](qint64 ms) {
            std::lock_guard lock(mutex);
            events << QStringLiteral("wait %1").arg(ms);
        });
        // Distinct timings, so each wait says which setting it came from.
        TimeSettings t = quickTimings();
        // The values are seconds, so they show up as "wait 3000", "wait 7000" and "wait 11000";
        // making two of them equal would leave the expected lists ambiguous. ScanNum 80 is far
        // above the number of friends added here, which keeps the long rest out unless a test
        // lowers it. TimeNext counts minutes: 90 gives a limit of 5400 seconds.
        t.TimeAction = 3;
        t.TimeScan = 7;
        t.TimeSleep = 11;
        t.ScanNum = 80;
        t.TimeNext = 90;
        timeSettings.set(t);
        session.Uin = QStringLiteral("10001");
        session.BToken = QStringLiteral("1.2.3");
        session.GameUid = QStringLiteral("500001");
        session.GameCookie = QStringLiteral("g=qzone");
        session.PengyouCookie = QStringLiteral("g=pengyou");
        // The own floor list has one entry, and selectedFloor indexes into it, so the lure has
        // floor 801 as the place to bring a guest to.
        state.editOwnFloor([&](OwnFloorInfo& own) {
            own.MyFloors = {{QStringLiteral("801【理发店】"), QStringLiteral("801")}};
            own.selectedFloor = 0;
        });
        state.editUserInfo([&](UserInfo& user) { user.MyGB = 0; });
        // UpdateLeaveTime passes over floor types whose flag is off; with the four flags on, the
        // type does not hold back the leave-time cases below.
        state.editParseLayer([&](ParseLayerInfo& layer) { layer.Check = {true, true, true, true}; });
    }

    // Each request as "host path floor", in the order the calls were made, between the waits.
    std::optional<QByteArray> reply(const QString& host, const Request& r)
    {
        std::lock_guard lock(mutex);
        QString floor;
        // The floor is taken from the form body, not the target, because the store and guest calls
        // post it there. A request without floor_id, such as a friend list, gives an event of just
        // host and path.
        for (const QByteArray& line : r.body.split('&')) {
            if (line.startsWith("floor_id="))
                floor = QString::fromUtf8(line.mid(9));
        }
        // mid(2) drops the leading "/?", so "/?c=store&a=enterStore" for floor 31 is recorded as
        // "c=store&a=enterStore 31" after the setting's name.
        events << host + u' ' + QString::fromUtf8(r.target.mid(2)) + (floor.isEmpty() ? QString() : u' ' + floor);
        // value(0) yields an empty text when no Cookie header came, so a missing cookie shows up
        // as a mismatch instead of an out-of-range access.
        cookies << QString::fromUtf8(r.headerValues("Cookie").value(0));
        return answers.answerFor(r);
    }

    // A key may run on past the target, after a space, into the body. That is how two floors get
    // different answers although both are read through the same target.
    void answer(const QByteArray& prefix, const QByteArray& raw) { answers.set(prefix, raw); }

    // Events and cookies are cleared under the same lock that copies the events, so a request
    // cannot slip in between the copy and the clearing. The cookies are dropped, not returned; a
    // test that needs them has to read them before calling this.
    QStringList takeEvents()
    {
        std::lock_guard lock(mutex);
        QStringList out = events;
        events.clear();
        cookies.clear();
        return out;
    }

    // Dereferences the row's record without a check, so the row must exist and still be set. The
    // reference is into the state: read it again after the rows have been replaced.
    const FriendRecord& friendAt(int row) const { return *state.friendRows()[size_t(row)].record; }

    ScopedDataRoot dataRoot;
    std::mutex mutex;
    QStringList events;
    QStringList cookies;
    // The default carries both error and errno as 0, because the list and floor answers report
    // through the first and the guest calls through the second. An unprepared call thus succeeds
    // with an empty result.
    PrefixAnswers answers{json(R"({"error":0,"errno":0,"result":{}})")};
    // Declared last so that it is destroyed first: the handlers use the mutex, the lists and the
    // answers above, which must outlive the servers.
    std::map<QString, std::unique_ptr<RawHttpServer>> servers;
};

// ---- which host each call reaches ----

TEST_F(FriendWalkTest, EachCallReachesItsOwnHostWithItsNetworksCookie)
{
    // The second argument of friendOf is the network, 1 for Qzone and 0 for Pengyou, so row 0
    // takes the Qzone hosts in the cases and row 1 the Pengyou ones.
    state.addFriends({friendOf(1, 1, "甲"), friendOf(2, 0, "乙")});
    answer("/?c=store&a=enterStore", floorOf(1, R"("5":{"id":5,"x":1,"y":1,"lv":1,"tp":3,"ha":10})"));
    answer("/?c=guest&a=checkAllOut", json(R"({"errno":0,"result":{}})"));
    using Call = std::function<void(FriendWalkTest&)>;
    // Builds a call that first makes the given row the current friend on floor 31, since these
    // functions take the friend from the session and the floor from the parse layer instead of
    // from arguments.
    const auto atFriend = [](int row, void (*call)(GameSession&)) {
        return Call([row, call](FriendWalkTest& t) {
            t.session.CurrentFriend = t.state.friendRef(row);
            t.state.editParseLayer([&](ParseLayerInfo& layer) { layer.FriendFloor = QStringLiteral("31"); });
            // The lure needs two chair references on top of the friend: a free own one as
            // TargetChair and the guest's as OtherChair. The second exists only after the floor
            // has been read, so EnterFriendStore runs here as preparation.
            if (call == &StealGuest) {
                // A free own rest chair and a friend's guest to lure onto it.
                t.state.clearChairs(ChairList::MySleepChair);
                ChairRecord free;
                free.Id = 21;
                free.Level = 3;
                t.state.addChair(ChairList::MySleepChair, free);
                t.session.TargetChair = t.state.chairRef(ChairList::MySleepChair, 0);
                EnterFriendStore(t.session);
                t.session.OtherChair = t.state.chairRef(ChairList::ParseSleep, 0);
                // Forgets the preparatory floor read; otherwise the lure cases would record two
                // events and fail the check for exactly one.
                t.takeEvents();
            }
            call(t.session);
        });
    };
    struct Case {
        const char* name;
        Call call;
        QString host;
        QString cookie;
    };
    // The two networks do not split their calls alike: a Qzone floor read and lure share the game
    // host while the collection uses the API host, but for Pengyou the read goes with the
    // collection to the API host and only the lure goes to the game host.
    const Case cases[] = {
        {"Qzone floor read", atFriend(0, &EnterFriendStore), QStringLiteral("QzoneGameHost"),
         QStringLiteral("g=qzone")},
        {"Pengyou floor read", atFriend(1, &EnterFriendStore), QStringLiteral("PengyouApiHost"),
         QStringLiteral("g=pengyou")},
        {"Qzone lure", atFriend(0, &StealGuest), QStringLiteral("QzoneGameHost"), QStringLiteral("g=qzone")},
        {"Pengyou lure", atFriend(1, &StealGuest), QStringLiteral("PengyouGameHost"), QStringLiteral("g=pengyou")},
        {"Qzone collection", atFriend(0, &CheckAllOutFriend), QStringLiteral("QzoneApiHost"),
         QStringLiteral("g=qzone")},
        {"Pengyou collection", atFriend(1, &CheckAllOutFriend), QStringLiteral("PengyouApiHost"),
         QStringLiteral("g=pengyou")},
        {"Qzone floor in the viewer", [](FriendWalkTest& t) { ViewFriendFloor(t.session, QStringLiteral("31"), true); },
         QStringLiteral("QzoneGameHost"), QStringLiteral("g=qzone")},
        {"Pengyou floor in the viewer",
         [](FriendWalkTest& t) { ViewFriendFloor(t.session, QStringLiteral("31"), false); },
         QStringLiteral("PengyouApiHost"), QStringLiteral("g=pengyou")},
        // Last: a Qzone list replaces the rows the cases above read.
        {"Qzone friend list", [](FriendWalkTest& t) { RefreshQzoneFriend(t.session); },
         QStringLiteral("QzoneFriendHost"), QStringLiteral("g=qzone")},
        {"Pengyou friend list", [](FriendWalkTest& t) { RefreshPengyouFriend(t.session); },
         QStringLiteral("PengyouFriendHost"), QStringLiteral("g=pengyou")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        takeEvents();
        c.call(*this);
        // Locks and reads the lists directly because takeEvents would throw the cookies away. The
        // lock ends with the loop body, before the next round's takeEvents locks the same
        // non-recursive mutex.
        std::lock_guard lock(mutex);
        // One event in total also shows that these calls do not wait by themselves; the pauses
        // belong to the walks that make them.
        ASSERT_EQ(events.size(), 1) << events.join(u'\n').toStdString();
        EXPECT_EQ(events[0].section(u' ', 0, 0), c.host);
        EXPECT_EQ(cookies.value(0), c.cookie);
    }
}

// ---- the waits ----

TEST_F(FriendWalkTest, TheScanWaitsTimeActionAfterEachReadAndCollectAndTimeScanAfterEachFriend)
{
    // A Qzone friend with two floors, the second with a finished guest to collect; a Pengyou friend with one.
    state.addFriends({friendOf(1, 1, "甲", "31|1,32|2"), friendOf(2, 0, "乙", "41|3")});
    // The guest is finished (state 4) and holds 5 against a minimum of 1, which makes the floor
    // worth a collection. The key names floor 32, so the other two floors get the chairless answer
    // and cause none.
    answer("/?c=store&a=enterStore b=1.2.3&floor_id=32",
           floorOf(2, R"("7":{"id":7,"x":2,"y":1,"lv":1,"tp":3,"st":4,"num":5,"min":1})"));
    answer("/?c=store&a=enterStore", floorOf(1));
    answer("/?c=guest&a=checkAllOut", json(R"({"errno":0,"result":{"7":{"g":4}}})"));
    ScanFriends(session);
    // The first friend costs three TimeAction waits, for two reads and one collection, and then a
    // single TimeScan; the second has one floor and so one of each. Moving TimeScan inside the
    // floor loop would show as an extra "wait 7000".
    EXPECT_EQ(takeEvents(), (QStringList{
                                QStringLiteral("QzoneGameHost c=store&a=enterStore 31"),
                                QStringLiteral("wait 3000"),
                                QStringLiteral("QzoneGameHost c=store&a=enterStore 32"),
                                QStringLiteral("wait 3000"),
                                QStringLiteral("QzoneApiHost c=guest&a=checkAllOut 32"),
                                QStringLiteral("wait 3000"),
                                QStringLiteral("wait 7000"),
                                QStringLiteral("PengyouApiHost c=store&a=enterStore 41"),
                                QStringLiteral("wait 3000"),
                                QStringLiteral("wait 7000"),
                            }));
}

// The rest after ScanNum friends counts across passes: the count a pass ends with is where the next begins.
TEST_F(FriendWalkTest, TheRestComesAfterScanNumFriendsCountedAcrossPasses)
{
    TimeSettings t = timeSettings.get();
    // Three is below the four friends of the list, so the rest falls inside a pass and leaves a
    // remainder to carry over.
    t.ScanNum = 3;
    timeSettings.set(t);
    state.addFriends({friendOf(1, 1, "甲", "31|1"), friendOf(2, 1, "乙", "32|1"), friendOf(3, 1, "丙", "33|1"),
                      friendOf(4, 1, "丁", "34|1")});
    const auto read = [](int floor) { return QStringLiteral("QzoneGameHost c=store&a=enterStore %1").arg(floor); };
    const QString action = QStringLiteral("wait 3000");
    const QString scan = QStringLiteral("wait 7000");
    const QString rest = QStringLiteral("wait 11000");

    // The friends bring the count to 1, 2 and 3. Reaching 3 puts the rest before the third
    // friend's own read, of floor 33, and starts the count again, so the fourth friend leaves it
    // at 1.
    ScanFriends(session);
    EXPECT_EQ(takeEvents(), (QStringList{read(31), action, scan, read(32), action, scan, rest, read(33), action, scan,
                                         read(34), action, scan}));
    EXPECT_EQ(session.ScanCount, 1);

    // Every friend due again: the next pass rests after its second friend, the fourth counted since the last rest.
    for (int row = 0; row < 4; ++row)
        state.editFriend(state.friendRef(row), [&](FriendRecord& f) { f.ActionTime = 0; });
    // From the carried 1, the first friend makes 2 and the second makes 3, so the rest now stands
    // before the read of floor 32. The last two friends then bring the count to 1 and 2.
    ScanFriends(session);
    EXPECT_EQ(takeEvents(), (QStringList{read(31), action, scan, rest, read(32), action, scan, read(33), action, scan,
                                         read(34), action, scan}));
    EXPECT_EQ(session.ScanCount, 2);
}

// Between the lure walk's floor reads comes TimeScan, after the lure TimeAction. A guest on a chair of the
// free chair's own level is taken; one a level above it is not.
TEST_F(FriendWalkTest, TheLureWalkWaitsTimeScanAfterEachReadAndTakesAGuestOfTheFreeChairsLevel)
{
    // An occupied chair in row 0 makes the walk look further for a free one; the free chair is
    // therefore row 1, the row checked after the lure.
    ChairRecord busy;
    busy.Id = 20;
    busy.GuestType = 2;
    ChairRecord free;
    free.Id = 21;
    free.Level = 3;
    state.addChair(ChairList::MySleepChair, busy);
    state.addChair(ChairList::MySleepChair, free);
    // Own type 1 matches the floors listed as 31|1 and 42|1. Floor 41|2 is passed over on the
    // strength of the friend's list alone, without a request or a wait.
    session.OwnStoreType = 1;
    state.addFriends({friendOf(1, 1, "甲", "31|1"), friendOf(2, 0, "乙", "41|2,42|1")});
    answer("/?c=store&a=enterStore b=1.2.3&floor_id=31",
           floorOf(1, R"("5":{"id":5,"x":1,"y":1,"lv":4,"tp":3,"ha":10})"));
    answer("/?c=store&a=enterStore b=1.2.3&floor_id=42",
           floorOf(1, R"("6":{"id":6,"x":1,"y":1,"lv":3,"tp":3,"ha":10})"));
    answer("/?c=guest&a=stealGuest", json(R"({"errno":0,"result":{"tp":3,"ot":600}})"));
    StealFromFriends(session);
    // The TimeScan after a floor read comes before the lure it leads to, and TimeAction follows
    // the lure. Nothing comes after that, as the one lure ends the walk.
    EXPECT_EQ(takeEvents(), (QStringList{
                                QStringLiteral("QzoneGameHost c=store&a=enterStore 31"),
                                QStringLiteral("wait 7000"),
                                QStringLiteral("PengyouApiHost c=store&a=enterStore 42"),
                                QStringLiteral("wait 7000"),
                                QStringLiteral("PengyouGameHost c=guest&a=stealGuest 42"),
                                QStringLiteral("wait 3000"),
                            }));
    EXPECT_EQ(state.chairRows(ChairList::MySleepChair)[1].record->GuestType, 3);

    // No guest anywhere: every matching floor is read, each followed by TimeScan, and no TimeAction.
    state.clearChairs(ChairList::MySleepChair);
    state.addChair(ChairList::MySleepChair, free);
    // Floor 31 still answers with its level 4 guest, too high for the level 3 chair, so emptying
    // floor 42 is enough to leave the walk without a fitting guest.
    answer("/?c=store&a=enterStore b=1.2.3&floor_id=42", floorOf(1));
    state.clearLog();
    StealFromFriends(session);
    EXPECT_EQ(takeEvents(), (QStringList{
                                QStringLiteral("QzoneGameHost c=store&a=enterStore 31"),
                                QStringLiteral("wait 7000"),
                                QStringLiteral("PengyouApiHost c=store&a=enterStore 42"),
                                QStringLiteral("wait 7000"),
                            }));
    EXPECT_EQ(logTextsOf(state).last(), QStringLiteral("当前没有可偷用户。"));
}

// ---- the times a visit sets ----

TEST_F(FriendWalkTest, AFriendIsDueFromTheSecondOfItsActionTime)
{
    // With the fixture's timings the waits would be events as well; under these only the floor
    // read is left, so the number of events is 1 for a visit and 0 for none.
    timeSettings.set(quickTimings());
    struct Case {
        const char* name;
        qint32 actionTime;
        bool read;
    };
    const Case cases[] = {
        {"due this second", kNow, true},
        {"due a second from now", kNow + 1, false},
        {"due a second ago", kNow - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FriendRecord f = friendOf(1, 1, "甲", "31|1");
        f.ActionTime = c.actionTime;
        state.resetFriends({});
        state.addFriends({f});
        takeEvents();
        ScanFriends(session);
        EXPECT_EQ(takeEvents().size(), c.read ? 1 : 0);
    }
}

// The next visit is the earlier of TimeNext and the first end of a guest still working. With 90
// minutes the limit is kNow + 5400: an end after 600 seconds beats it, one after 5401 does not.
TEST_F(FriendWalkTest, OnlyGuestsStillAtWorkBringTheNextVisitForward)
{
    timeSettings.set(quickTimings());
    struct Case {
        const char* name;
        int state;
        qint32 endsIn;
        qint32 expected;
    };
    const qint32 later = kNow + 90 * 60;
    const Case cases[] = {
        {"a working guest ends in ten minutes", 3, 600, kNow + 600},
        {"a finished guest (state 4) does not count", 4, 600, later},
        {"an end beyond TimeNext does not count", 2, 90 * 60 + 1, later},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.resetFriends({});
        state.addFriends({friendOf(1, 1, "甲", "31|1")});
        // num = min: nothing to collect, whatever the state.
        answer("/?c=store&a=enterStore",
               floorOf(1, R"("7":{"id":7,"x":2,"y":1,"lv":1,"tp":3,"st":)" + QByteArray::number(c.state) +
                              R"(,"num":2,"min":2,"ot":)" + QByteArray::number(c.endsIn) + R"(,"ct":0})"));
        ScanFriends(session);
        EXPECT_EQ(friendAt(0).ActionTime, c.expected);
    }
}

// Checks the rule for replacing a stored leave time: it is kept only while it lies ahead and is no
// later than the floor's earliest leave. Need goes up together with a replacement and stays as it
// was otherwise.
TEST_F(FriendWalkTest, LeaveTimeIsSetWhenUnknownPastOrLaterThanTheFloorsEarliestLeave)
{
    struct Case {
        const char* name;
        qint32 leaveTime;
        qint32 guestEndsIn; // 0: no resting guest
        qint32 expected;
        bool need;
    };
    // With no resting guest there is no leave to take over, so a past time moves to the TimeNext
    // limit, 5400 seconds ahead.
    const qint32 limit = kNow + 90 * 60;
    const Case cases[] = {
        {"not yet known", 0, 600, kNow + 600, true},
        {"past", kNow - 60, 0, limit, true},
        {"this second counts as past", kNow, 900, kNow + 900, true},
        {"past, with a later leave", kNow - 60, 900, kNow + 900, true},
        {"ahead and earlier than the floor's", kNow + 300, 600, kNow + 300, false},
        {"ahead and equal to the floor's", kNow + 600, 600, kNow + 600, false},
        {"ahead and later than the floor's", kNow + 900, 600, kNow + 600, true},
    };
    state.addFriends({friendOf(1, 1, "甲")});
    session.CurrentFriend = state.friendRef(0);
    state.editParseLayer([&](ParseLayerInfo& layer) { layer.FriendFloorType = 1; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.editFriend(state.friendRef(0), [&](FriendRecord& f) { f.LeaveTime = c.leaveTime; });
        // Need is lowered before each case, so a true value afterwards comes from this call and
        // not from the case before.
        state.editFriend(state.friendRef(0), [&](FriendRecord& f) { f.Need = false; });
        state.clearChairs(ChairList::ParseSleep);
        if (c.guestEndsIn) {
            ChairRecord guest;
            guest.Id = 5;
            guest.X = 1;
            guest.GuestType = 3;
            guest.EndTime = kNow + c.guestEndsIn;
            state.addChair(ChairList::ParseSleep, guest);
        }
        UpdateLeaveTime(session);
        EXPECT_EQ(friendAt(0).LeaveTime, c.expected);
        EXPECT_EQ(friendAt(0).Need, c.need);
    }
}

} // namespace
