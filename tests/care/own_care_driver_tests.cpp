// The own-care driver's branches on one small floor each: when it collects, when it lures, which chairs
// it upgrades, where the chair targets stop at star 7, and that the floor list stays locked for the pass.
#include "GameServices.h"
#include "ManualClock.h"
#include "PrefixAnswers.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "care/OwnCareDriver.h"
#include "core/HandOver.h"
#include "game/GameSession.h"
#include "game/OwnStore.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"

#include <gtest/gtest.h>

#include <QEvent>

#include <optional>

namespace {

using Request = RawHttpServer::Request;

QByteArray json(const QByteArray& body)
{
    return RawHttpServer::answer(200, {"Content-Type: text/plain"}, body);
}

struct Chair {
    int id;
    int x; // 1: rest chair
    int lv;
    int tp = 0;
    int st = 0;
    std::optional<int> endsIn = std::nullopt; // seconds from now; none: no end time
};

// The floor's snapshot: star, experience, balance, the fortune baby ready in `goderIn` seconds, chairs.
QByteArray floorAnswer(int exp, int star, qint64 gb, const std::vector<Chair>& chairs, int goderIn = 3600)
{
    QByteArray list;
    for (const Chair& c : chairs) {
        if (!list.isEmpty())
            list += ',';
        list += "{\"id\":" + QByteArray::number(c.id) + ",\"x\":" + QByteArray::number(c.x) +
                ",\"lv\":" + QByteArray::number(c.lv) + ",\"tp\":" + QByteArray::number(c.tp) +
                ",\"st\":" + QByteArray::number(c.st) +
                (c.endsIn ? ",\"ot\":" + QByteArray::number(*c.endsIn) + ",\"ct\":0" : QByteArray()) + "}";
    }
    return json("{\"errno\":0,\"result\":{\"store_info\":{\"name\":\"店\",\"exp\":" + QByteArray::number(exp) +
                ",\"star\":" + QByteArray::number(star) +
                ",\"type\":1},\"goder\":{\"time\":" + QByteArray::number(goderIn) + ",\"level\":1},\"chairs\":[" +
                list + "],\"user_info\":{\"exp\":1,\"gb\":" + QByteArray::number(gb) + "}}}");
}

// `n` work chairs from id 100 whose guests work for another hour, at level `lv`.
std::vector<Chair> busyWork(int n, int lv = 1)
{
    std::vector<Chair> out;
    for (int i = 0; i < n; ++i)
        out.push_back({100 + i, 2, lv, 3, 3, 3600});
    return out;
}

// `n` rest chairs from id 200 whose guests rest for another hour, at level `lv`.
std::vector<Chair> busyRest(int n, int lv = 1)
{
    std::vector<Chair> out;
    for (int i = 0; i < n; ++i)
        out.push_back({200 + i, 1, lv, 3, 1, 3600});
    return out;
}

// Counts the hand-overs to the window's thread: each is one call event delivered to the context object.
class HandOverCounter : public QObject {
public:
    explicit HandOverCounter(QObject& context) { context.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

std::vector<Chair> operator+(std::vector<Chair> a, const std::vector<Chair>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class OwnCareDriverTest : public ::testing::Test, protected TestServices<ManualClock> {
protected:
    OwnCareDriverTest() : server([this](const Request& r) { return reply(r); })
    {
        pointAllHostsAt(server.hostPort());
        timeSettings.set(quickTimings());
        session.BToken = QStringLiteral("1");
        session.GameCookie = QStringLiteral("g=1");
        state.editOwnFloor([&](OwnFloorInfo& own) {
            own.MyFloors = {{QStringLiteral("801【理发店】"), QStringLiteral("801")}};
        });
        state.editErrorLookup([&](auto& rows) { rows = {ErrorEntry{5, QStringLiteral("金币不足")}}; });
    }

    // The answer whose "path body" prefix is longest; a refusal for anything not set.
    std::optional<QByteArray> reply(const Request& r) { return answers.answerFor(r); }

    void answer(const QByteArray& prefix, const QByteArray& raw) { answers.set(prefix, raw); }

    void ownFloor(const QByteArray& raw) { answer("/?c=store&a=enterStore b=1&floor_id=801", raw); }

    // What was sent after the own floor's snapshot, as "controller.action body".
    QStringList sentSince(size_t from) const
    {
        QStringList out;
        const std::vector<Request> all = server.requests();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].target == "/?c=store&a=enterStore" && all[i].body.endsWith("floor_id=801"))
                continue;
            out << QString::fromUtf8(all[i].target.mid(4)).replace(QStringLiteral("&a="), QStringLiteral(".")) + u' ' +
                       QString::fromUtf8(all[i].body);
        }
        return out;
    }

    ScopedDataRoot dataRoot;
    PrefixAnswers answers{json(R"({"errno":5})")};
    RawHttpServer server;
};

TEST_F(OwnCareDriverTest, EachBranchTakesItsCallsFromTheFloorItReads)
{
    const QString collect = QStringLiteral("guest.checkAllOut floor_id=801&b=1");
    struct Case {
        const char* name;
        int star;
        qint64 gb;
        std::vector<Chair> chairs;
        QStringList expected;
        qint64 balanceAfter;
    };
    // Star 1 wants six work and three rest chairs; star 2 eight and four; star 7 fifteen and six.
    const Case cases[] = {
        // Collecting: a finished guest, or an end time that has come (this very second counts).
        {"a finished guest is collected",
         1,
         0,
         busyWork(5) + std::vector<Chair>{{105, 2, 1, 3, 4}} + busyRest(3),
         {collect},
         0},
        {"a stay ending this second is collected",
         1,
         0,
         busyWork(5) + std::vector<Chair>{{105, 2, 1, 3, 3, 0}} + busyRest(3),
         {collect},
         0},
        {"a stay ending a second from now is not",
         1,
         0,
         busyWork(5) + std::vector<Chair>{{105, 2, 1, 3, 3, 1}} + busyRest(3),
         {},
         0},
        // Upgrades: an empty work chair below the star before it is filled; empty rest chairs below the star.
        // The game refuses each for want of coins here, so nothing is spent.
        {"an empty work chair below the star is upgraded, then filled",
         2,
         2001,
         busyWork(7, 2) + std::vector<Chair>{{107, 2, 1}} + busyRest(4, 2),
         {QStringLiteral("store.upChair type=2&chair_id=107&floor_id=801&is_mb=0&b=1"),
          QStringLiteral("guest.moveGuest b=1&floor_id=801&chair_id=200&guest_id=107&to_chair_id=107")},
         2001},
        {"an empty work chair at the star's level is only filled, whatever the balance",
         2,
         100000,
         busyWork(7, 2) + std::vector<Chair>{{107, 2, 2}} + busyRest(4, 2),
         {QStringLiteral("guest.moveGuest b=1&floor_id=801&chair_id=200&guest_id=107&to_chair_id=107")},
         100000},
        {"only empty rest chairs below the star are upgraded",
         2,
         10001,
         busyRest(1, 1) + busyWork(8, 2) + std::vector<Chair>{{201, 1, 2}, {202, 1, 1}, {203, 1, 3}},
         {QStringLiteral("store.upChair type=1&chair_id=202&floor_id=801&is_mb=0&b=1")},
         10001},
        {"a rest upgrade refused for want of coins is not asked for the next chair of its level",
         2,
         3000,
         busyWork(8, 2) + std::vector<Chair>{{200, 1, 1}, {201, 1, 1}, {202, 1, 1}, {203, 1, 1}},
         {QStringLiteral("store.upChair type=1&chair_id=200&floor_id=801&is_mb=0&b=1")},
         3000},
        // Star 7: fifteen work chairs are the most; the fifteenth costs 240000.
        {"14 chairs at star 7 and 240000: the fifteenth is asked for",
         7,
         240000,
         busyWork(14, 7) + busyRest(6, 7),
         {QStringLiteral("store.upChair floor_id=801&type=2&is_mb=0&b=1")},
         240000},
        {"14 chairs at star 7 and 239999: none", 7, 239999, busyWork(14, 7) + busyRest(6, 7), {}, 239999},
        {"15 chairs at star 7: none", 7, 240000, busyWork(15, 7) + busyRest(6, 7), {}, 240000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.refusedForCoins = {}; // each case its own game
        ownFloor(floorAnswer(0, c.star, c.gb, c.chairs));
        const size_t before = server.requests().size();
        CareForOwnFloors(session);
        EXPECT_EQ(sentSince(before), c.expected);
        EXPECT_EQ(state.userInfo().MyGB, c.balanceAfter);
    }
}

// A purchase the game refused for want of coins is asked for once per balance, not once per pass: the
// passes after it leave it alone until the balance it lacked (coins for chairs, building coins for the star
// here) has grown, by as little as one; the other balance growing does not count. Each refusal takes
// nothing off the shown coins.
TEST_F(OwnCareDriverTest, APurchaseRefusedForWantOfCoinsWaitsUntilTheBalanceItLackedHasGrown)
{
    state.editErrorLookup([&](auto& rows) {
        rows = {ErrorEntry{5, QStringLiteral("金币不足")}, ErrorEntry{102, QStringLiteral("楼币不足")}};
    });
    struct Case {
        const char* name;
        int exp;
        int star;
        qint64 gb;
        std::vector<Chair> chairs;
        QByteArray path; // where the refusal comes from
        QByteArray refusal;
        QString sent;
        bool lacksBuildingCoins;
    };
    const Case cases[] = {
        {"the star", 7201, 1, 10000, busyWork(6) + busyRest(3), "/?c=store&a=upStar", R"({"errno":102})",
         QStringLiteral("store.upStar floor_id=801&b=1"), true},
        {"a work chair opened", 0, 1, 1000, busyWork(5) + busyRest(3), "/?c=store&a=upChair", R"({"errno":5})",
         QStringLiteral("store.upChair floor_id=801&type=2&is_mb=0&b=1"), false},
        {"a rest chair opened", 0, 2, 3001, busyWork(8, 2) + busyRest(3, 2), "/?c=store&a=upChair", R"({"errno":5})",
         QStringLiteral("store.upChair floor_id=801&type=1&is_mb=0&b=1"), false},
        {"a work chair upgraded", 0, 2, 2001, busyWork(7, 2) + std::vector<Chair>{{107, 2, 1}} + busyRest(4, 2),
         "/?c=store&a=upChair", R"({"errno":5})",
         QStringLiteral("store.upChair type=2&chair_id=107&floor_id=801&is_mb=0&b=1"), false},
        {"a rest chair upgraded", 0, 2, 2001, busyWork(8, 2) + busyRest(3, 2) + std::vector<Chair>{{203, 1, 1}},
         "/?c=store&a=upChair", R"({"errno":5})",
         QStringLiteral("store.upChair type=1&chair_id=203&floor_id=801&is_mb=0&b=1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.refusedForCoins = {};
        answer(c.path, json(c.refusal));
        const qint64 mb = 500;
        struct Pass {
            const char* what;
            qint64 coinsMore;
            qint64 buildingCoinsMore;
            bool asked;
        };
        const qint64 lackedMore = 1;
        const Pass passes[] = {
            {"first", 0, 0, true},
            {"the same balances", 0, 0, false},
            {"only the other balance grown", c.lacksBuildingCoins ? 5000 : 0, c.lacksBuildingCoins ? 0 : 5000, false},
            {"the lacking balance grown by one", c.lacksBuildingCoins ? 0 : lackedMore,
             c.lacksBuildingCoins ? lackedMore : 0, true},
            {"the same again", c.lacksBuildingCoins ? 0 : lackedMore, c.lacksBuildingCoins ? lackedMore : 0, false},
        };
        for (const Pass& p : passes) {
            SCOPED_TRACE(p.what);
            const qint64 gb = c.gb + p.coinsMore;
            ownFloor(floorAnswer(c.exp, c.star, gb, c.chairs));
            state.editUserInfo([&](UserInfo& user) {
                user.MyMB = mb + p.buildingCoinsMore; // as the day's start page shows it
            });
            const size_t before = server.requests().size();
            CareForOwnFloors(session);
            EXPECT_EQ(sentSince(before).count(c.sent), p.asked ? 1 : 0);
            EXPECT_EQ(state.userInfo().MyGB, gb) << "nothing spent";
            EXPECT_EQ(state.userInfo().MyMB, mb + p.buildingCoinsMore);
        }
    }
}

// An empty work chair with no resting guest and the fortune baby not ready: a guest is lured from a
// friend onto the free rest chair and moved on to the work chair.
TEST_F(OwnCareDriverTest, AnEmptyWorkChairWithNobodyRestingLuresAGuestAndMovesIt)
{
    FriendRecord neighbour;
    neighbour.Uid = 7;
    neighbour.UFrom = 1;
    neighbour.Nickname = QStringLiteral("邻居");
    neighbour.Floors = "31|2,32|1";
    state.addFriends({neighbour});
    ownFloor(
        floorAnswer(0, 1, 0, busyWork(5) + std::vector<Chair>{{105, 2, 1}, {200, 1, 1}, {201, 1, 1}, {202, 1, 1}}));
    answer("/?c=store&a=enterStore b=1&floor_id=32", json(R"({"error":0,"result":{"store_info":{"type":1},"chairs":{
                "1":{"id":61,"x":1,"y":1,"lv":1,"tp":4,"ha":10}}}})"));
    answer("/?c=guest&a=stealGuest", json(R"({"errno":0,"result":{"tp":4,"ac":101,"st":1,"ha":10,"ot":900}})"));
    answer("/?c=guest&a=moveGuest", json(R"({"errno":0,"result":{"tp":4,"ac":101,"st":3,"ha":10,"ot":900}})"));
    CareForOwnFloors(session);
    EXPECT_EQ(
        sentSince(0),
        (QStringList{QStringLiteral("store.enterStore b=1&floor_id=32"),
                     QStringLiteral("guest.stealGuest guest_id=61&chair_id=61&floor_id=32&b=1&steal_floor_id=801"),
                     QStringLiteral("guest.moveGuest b=1&floor_id=801&chair_id=200&guest_id=105&to_chair_id=105")}))
        << "only the friend's floor of the own shop type is read";
    EXPECT_EQ(state.chairRows(ChairList::MyWorkChair)[5].record->GuestType, 4);
    EXPECT_EQ(state.chairRows(ChairList::MySleepChair)[0].record->GuestType, 0) << "the lured guest moved on";
}

// A hostile floor with chairs by the hundred thousand is refused as absurd, like any floor that could not be
// read whole: its read's failure line, and nothing done on it. A floor at the limit is cared for. Either
// within moments (a copy of every chair at every step took hours for such a floor).
TEST_F(OwnCareDriverTest, AFloorOfMoreChairsThanAnyGameFloorIsRefusedAtOnce)
{
    const qint32 now = session.now();
    struct Case {
        const char* name;
        std::vector<Chair> chairs;
        bool laidOut;
    };
    const Case cases[] = {
        {"100,000 work chairs", busyWork(100000), false},
        {"1,001 rest chairs", busyWork(6) + busyRest(MaxOwnChairsPerList + 1), false},
        {"1,000 of each", busyWork(MaxOwnChairsPerList) + busyRest(MaxOwnChairsPerList), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        ownFloor(floorAnswer(0, 1, 1000000, c.chairs));
        const size_t before = server.requests().size();
        withinLimit(c.name, [&] { CareForOwnFloors(session); });
        EXPECT_EQ(sentSince(before), QStringList{});
        const QStringList log = logTextsOf(state);
        EXPECT_EQ(log, QStringList{c.laidOut ? QStringLiteral("[系统]读取个人信息成功。")
                                             : QStringLiteral("获取用户店铺信息失败。")});
        EXPECT_EQ(session.NextCareTime.load(), c.laidOut ? now + 3600 : now + 5400);
        EXPECT_LE(state.chairRows(ChairList::MyWorkChair).size(), size_t(MaxOwnChairsPerList));
        EXPECT_LE(state.chairRows(ChairList::MySleepChair).size(), size_t(MaxOwnChairsPerList));
    }
}

// The floor list cannot be switched while a pass runs: locked from its first line to its last.
TEST_F(OwnCareDriverTest, TheFloorListIsLockedForTheWholePass)
{
    state.editOwnFloor([](OwnFloorInfo& own) {
        own.MyFloors = {{QStringLiteral("801"), QStringLiteral("801")}, {QStringLiteral("802"), QStringLiteral("802")}};
    });
    ownFloor(floorAnswer(0, 1, 0, busyWork(5) + std::vector<Chair>{{105, 2, 1, 3, 4}} + busyRest(3)));
    answer("/?c=store&a=enterStore b=1&floor_id=802", floorAnswer(0, 1, 0, busyWork(6) + busyRest(3)));
    QList<bool> enabledAtEachLine;
    QObject::connect(&state, &ShownState::logAppended, [&] { enabledAtEachLine << state.ownFloor().myFloorsEnabled; });
    CareForOwnFloors(session);
    // Two snapshots and the collection's refusal.
    EXPECT_EQ(enabledAtEachLine, (QList<bool>{false, false, false}));
    EXPECT_TRUE(state.ownFloor().myFloorsEnabled);
}

// Serving a guest costs the driver two hand-overs to the window: the look that chooses the chair, and the
// answer. Counted on a worker thread, as the pass runs in the program, against the same pass with nobody
// waiting; the served chair is the one the look chose.
TEST_F(OwnCareDriverTest, ServingAGuestTakesOneHandOverForTheChoiceAndOneForTheAnswer)
{
    answer("/?c=guest&a=serviceGuest",
           json(R"({"errno":0,"result":{"tp":4,"ac":0,"st":3,"ha":1,"ot":"600","gcredit":2}})"));
    HandOverCounter counter(uiContext);
    const auto pass = [&](int state) {
        ownFloor(floorAnswer(0, 1, 0,
                             busyWork(4) + std::vector<Chair>{{104, 2, 1, 3, state, 3600}, {105, 2, 1, 3, 3, 3600}} +
                                 busyRest(3)));
        const int before = counter.count;
        runOnSmallStack([&] { CareForOwnFloors(session); }, 4 * 1024 * 1024);
        return counter.count - before;
    };
    const int idle = pass(3);
    const size_t sent = server.requests().size();
    const int serving = pass(2);
    EXPECT_EQ(sentSince(sent),
              QStringList{QStringLiteral("guest.serviceGuest b=1&floor_id=801&chair_id=104&prop_id=0&guest_id=104")});
    EXPECT_EQ(state.chairRows(ChairList::MyWorkChair)[4].record->GuestType, 4);
    EXPECT_EQ(state.chairRows(ChairList::MyWorkChair)[4].record->State, 3);
    EXPECT_EQ(logTextsOf(state).back(), QStringLiteral("[系统]服务顾客成功,信誉增加：2。"));
    EXPECT_GT(idle, 0) << "the pass hands over to the window at all";
    EXPECT_EQ(serving - idle, 2);
}

// An opening or a star raise refused costs its answer alone: the look that decided it is the one the pass
// takes anyway, and a refusal takes nothing off the balance. Refused, nothing else follows.
TEST_F(OwnCareDriverTest, ARefusedOpeningOrStarRaiseTakesItsAnswerOnly)
{
    struct Case {
        const char* name;
        int exp;
        int star;
        qint64 price;
        std::vector<Chair> chairs;
        QString sent;
    };
    const Case cases[] = {
        {"the fifteenth work chair", 0, 7, 240000, busyWork(14, 7) + busyRest(6, 7),
         QStringLiteral("store.upChair floor_id=801&type=2&is_mb=0&b=1")},
        {"the star of a level 10 floor", 7201, 1, 10000, busyWork(6) + busyRest(3),
         QStringLiteral("store.upStar floor_id=801&b=1")},
    };
    HandOverCounter counter(uiContext);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pass = [&](qint64 gb) {
            ownFloor(floorAnswer(c.exp, c.star, gb, c.chairs));
            const int before = counter.count;
            runOnSmallStack([&] { CareForOwnFloors(session); }, 4 * 1024 * 1024);
            return counter.count - before;
        };
        const int idle = pass(c.price - 1);
        const size_t sent = server.requests().size();
        const int spending = pass(c.price);
        EXPECT_EQ(sentSince(sent), QStringList{c.sent});
        EXPECT_EQ(state.userInfo().MyGB, c.price);
        EXPECT_EQ(spending - idle, 1);
    }
}

// A collection costs its status line and its answer: the look that finds a guest's stay over is the one
// the pass takes anyway.
TEST_F(OwnCareDriverTest, CollectingTakesTheStatusLineAndTheAnswerOnly)
{
    HandOverCounter counter(uiContext);
    const auto pass = [&](int state) {
        ownFloor(floorAnswer(0, 1, 0, busyWork(5) + std::vector<Chair>{{105, 2, 1, 3, state, 3600}} + busyRest(3)));
        const int before = counter.count;
        runOnSmallStack([&] { CareForOwnFloors(session); }, 4 * 1024 * 1024);
        return counter.count - before;
    };
    const int idle = pass(3);
    const size_t sent = server.requests().size();
    const int collecting = pass(4); // refused: the chair keeps its guest, so nothing else follows
    EXPECT_EQ(sentSince(sent), QStringList{QStringLiteral("guest.checkAllOut floor_id=801&b=1")});
    EXPECT_EQ(logTextsOf(state).back(), QStringLiteral("[系统]从自家收获物品失败,错误:金币不足。"));
    EXPECT_EQ(collecting - idle, 2);
}

// The fortune baby's guest, on an empty work chair with nobody resting: invited, placed, and moved on from
// the one look at the floor as the placement left it. A placement on a chair the floor does not show moves
// nothing. The placed guest costs the look at the empty chair, the two answers, the look after them, the
// move's status line and answer, and the new ready time.
TEST_F(OwnCareDriverTest, TheFortuneBabysGuestIsMovedFromOneLookAfterItsPlacement)
{
    state.editGuestLookup([&](auto& rows) { rows = {GuestEntry{3, 0, 0, 0, 1, QStringLiteral("白领")}}; });
    answer("/?c=goder&a=getGuest", json(R"({"errno":0,"result":{"g_id":3}})"));
    answer("/?c=guest&a=moveGuest", json(R"({"errno":0,"result":{"tp":3,"ac":101,"st":3,"ha":10,"ot":900}})"));
    const QString get = QStringLiteral("goder.getGuest floor_id=801&b=1");
    const QString invite = QStringLiteral("goder.invitGuest floor_id=801&b=1");
    struct Case {
        const char* name;
        const char* placedOn;
        QStringList expected;
    };
    const Case cases[] = {
        {"placed on a rest chair of the floor",
         "200",
         {get, invite, QStringLiteral("guest.moveGuest b=1&floor_id=801&chair_id=200&guest_id=105&to_chair_id=105")}},
        {"placed on a chair the floor does not show", "999", {get, invite}},
    };
    HandOverCounter counter(uiContext);
    const auto pass = [&](const std::vector<Chair>& chairs) {
        ownFloor(floorAnswer(0, 1, 0, chairs, /*goderIn=*/0));
        const int before = counter.count;
        runOnSmallStack([&] { CareForOwnFloors(session); }, 4 * 1024 * 1024);
        return counter.count - before;
    };
    const std::vector<Chair> nobodyResting{{200, 1, 1}, {201, 1, 1}, {202, 1, 1}};
    const int idle = pass(busyWork(6) + nobodyResting);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer("/?c=goder&a=invitGuest", json(QByteArray(R"({"errno":0,"result":{"g_id":")") + c.placedOn +
                                              R"(","tp":3,"ac":101,"st":1,"ha":10,"ot":300}})"));
        const size_t sent = server.requests().size();
        const int placing = pass(busyWork(5) + std::vector<Chair>{{105, 2, 1}} + nobodyResting);
        EXPECT_EQ(sentSince(sent), c.expected);
        if (c.expected.size() == 3) {
            EXPECT_EQ(state.chairRows(ChairList::MyWorkChair)[5].record->GuestType, 3);
            EXPECT_EQ(state.chairRows(ChairList::MySleepChair)[0].record->GuestType, 0) << "the placed guest moved on";
            EXPECT_EQ(placing - idle, 7);
        }
    }
}

// An upgrade of a rest chair the driver chose costs the answer and the balance it takes off, no more: the
// look that found the chair is the one each rest chair gets anyway.
TEST_F(OwnCareDriverTest, UpgradingARestChairTakesOneHandOverForTheAnswerAndOneForTheBalance)
{
    answer("/?c=store&a=upChair type=1", json(R"({"errno":0,"result":{"lv":2}})"));
    HandOverCounter counter(uiContext);
    const auto pass = [&](int level) {
        ownFloor(floorAnswer(0, 2, 2001, busyWork(8, 2) + busyRest(3, 2) + std::vector<Chair>{{203, 1, level}}));
        const int before = counter.count;
        runOnSmallStack([&] { CareForOwnFloors(session); }, 4 * 1024 * 1024);
        return counter.count - before;
    };
    const int idle = pass(2);
    const size_t sent = server.requests().size();
    const int upgrading = pass(1);
    EXPECT_EQ(sentSince(sent),
              QStringList{QStringLiteral("store.upChair type=1&chair_id=203&floor_id=801&is_mb=0&b=1")});
    EXPECT_EQ(state.chairRows(ChairList::MySleepChair)[3].record->Level, 2);
    EXPECT_EQ(state.userInfo().MyGB, 1);
    EXPECT_EQ(upgrading - idle, 2);
}

} // namespace
