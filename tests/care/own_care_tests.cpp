// The own-care driver over scripted floors: which calls it makes, in which order, against the price
// and target tables and its running balance, and where it leaves the next care time. The game here
// refuses what it is not told to accept, with an error number the error table does not know.
#include "GameServices.h"
#include "ManualClock.h"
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

#include <map>
#include <mutex>

namespace {

using Request = RawHttpServer::Request;

// 2026-12-14 10:00:00 on the test clock, as a Beijing Unix time.
constexpr qint32 kNow = 1797213600;
// The experience that makes a floor level 10 (the first nine thresholds passed).
constexpr int kLevel10 = 7201;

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
    int endsIn = 0; // seconds from now, 0: none
};

// An enterStore answer for the own floor.
QByteArray floorAnswer(int exp, int star, qint64 gb, int goderIn, const std::vector<Chair>& chairs)
{
    QByteArray list;
    for (const Chair& c : chairs) {
        if (!list.isEmpty())
            list += ',';
        list += "{\"id\":" + QByteArray::number(c.id) + ",\"x\":" + QByteArray::number(c.x) +
                ",\"lv\":" + QByteArray::number(c.lv) + ",\"tp\":" + QByteArray::number(c.tp) +
                ",\"st\":" + QByteArray::number(c.st) +
                (c.endsIn ? ",\"ot\":" + QByteArray::number(c.endsIn) + ",\"ct\":0" : QByteArray()) + "}";
    }
    return json("{\"errno\":0,\"result\":{\"store_info\":{\"name\":\"店\",\"exp\":" + QByteArray::number(exp) +
                ",\"star\":" + QByteArray::number(star) +
                ",\"type\":1},\"goder\":{\"time\":" + QByteArray::number(goderIn) + ",\"level\":1},\"chairs\":[" +
                list + "],\"user_info\":{\"exp\":1,\"gb\":" + QByteArray::number(gb) + "}}}");
}

class OwnCareTest : public ::testing::Test, protected TestServices<ManualClock> {
protected:
    OwnCareTest()
        : server([this](const Request& r) {
              std::lock_guard lock(mutex);
              // An answer for the floor the body names comes before the path's own.
              const qsizetype at = r.body.indexOf("floor_id=");
              const QByteArray floorId = at < 0 ? QByteArray() : r.body.mid(at + 9).split('&').front();
              auto found = answers.find(r.target + '#' + floorId);
              if (found == answers.end())
                  found = answers.find(r.target);
              return std::optional<QByteArray>(found == answers.end() ? json(R"({"errno":5})") : found->second);
          })
    {
        pointAllHostsAt(server.hostPort());
        timeSettings.set(quickTimings());
        session.BToken = QStringLiteral("1");
        state.editOwnFloor([&](OwnFloorInfo& own) {
            own.MyFloors = {{QStringLiteral("801【理发店】"), QStringLiteral("801")}};
        });
    }

    // The snapshot's answer; with a floor id, only for that floor.
    void floor(const QByteArray& answer, const QByteArray& floorId = {})
    {
        std::lock_guard lock(mutex);
        answers["/?c=store&a=enterStore" + (floorId.isEmpty() ? QByteArray() : '#' + floorId)] = answer;
    }

    void answer(const QByteArray& target, const QByteArray& body)
    {
        std::lock_guard lock(mutex);
        answers[target] = json(body);
    }

    // The requests after the snapshots, as "controller.action floor_id".
    QStringList commandsWithFloors() const
    {
        QStringList out;
        for (const Request& r : server.requests()) {
            const QString target = QString::fromUtf8(r.target);
            if (target == QStringLiteral("/?c=store&a=enterStore"))
                continue;
            const qsizetype at = r.body.indexOf("floor_id=");
            out << target.mid(4).replace(QStringLiteral("&a="), QStringLiteral(".")) + u' ' +
                       QString::fromUtf8(at < 0 ? QByteArray() : r.body.mid(at + 9).split('&').front());
        }
        return out;
    }

    // How often each floor was read (own and friends' floors alike).
    std::map<QByteArray, int> floorReads() const
    {
        std::map<QByteArray, int> reads;
        for (const Request& r : server.requests()) {
            const qsizetype at = r.body.indexOf("floor_id=");
            if (r.target == "/?c=store&a=enterStore" && at >= 0)
                ++reads[r.body.mid(at + 9).split('&').front()];
        }
        return reads;
    }

    // The commands sent after the snapshot, as "controller.action".
    QStringList commands() const
    {
        QStringList out;
        for (const Request& r : server.requests()) {
            const QString target = QString::fromUtf8(r.target);
            if (target == QStringLiteral("/?c=store&a=enterStore"))
                continue;
            out << target.mid(4).replace(QStringLiteral("&a="), QStringLiteral("."));
        }
        return out;
    }

    std::mutex mutex;
    std::map<QByteArray, QByteArray> answers;
    RawHttpServer server;
};

TEST(OwnCareTablesTest, PricesAndTargetsFollowTheirTables)
{
    using namespace OwnCareTables;
    EXPECT_EQ(starPrice(1), 10000);
    EXPECT_EQ(starPrice(6), 1200000);
    EXPECT_EQ(starPrice(7), 0);
    EXPECT_EQ(starPrice(0), 0);
    EXPECT_EQ(workChairsWanted(0), 5);
    EXPECT_EQ(workChairsWanted(7), 15);
    EXPECT_EQ(restChairsWanted(0), 3);
    EXPECT_EQ(restChairsWanted(8), 6);
    EXPECT_EQ(workChairOpenPrice(7), 3000);
    EXPECT_EQ(workChairOpenPrice(15), 0);
    EXPECT_EQ(restChairOpenPrice(5), 40000);
    EXPECT_EQ(restChairOpenPrice(6), 0);
    EXPECT_EQ(chairUpgradePrice(3), 15000);
    EXPECT_EQ(chairUpgradePrice(7), 0);
}

TEST_F(OwnCareTest, NoFloorsOnlyShowTheStatusAndSetTheNextCareTime)
{
    state.editOwnFloor([&](OwnFloorInfo& own) { own.MyFloors.clear(); });
    CareForOwnFloors(session);
    EXPECT_EQ(session.NextCareTime.load(), kNow + 5400);
    EXPECT_EQ(state.status(), QStringLiteral("开始对自己进行护理..."));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(state.ownFloor().myFloorsEnabled);
}

TEST_F(OwnCareTest, EachDecisionFollowsItsTableAndComparison)
{
    // Six full work chairs (star 1 wants six) whose guests stay an hour, and rest chairs as each case says.
    std::vector<Chair> busyWork;
    for (int i = 0; i < 6; ++i)
        busyWork.push_back({100 + i, 2, 1, 3, 3, 3600});
    const std::vector<Chair> threeRest = {{201, 1, 1, 3, 1, 3600}, {202, 1, 1, 3, 1, 3600}, {203, 1, 1, 3, 1, 3600}};
    struct Case {
        const char* name;
        int exp;
        int star;
        qint64 gb;
        std::vector<Chair> chairs;
        QStringList expected;
        qint64 balanceAfter;
    };
    std::vector<Chair> level9 = busyWork;
    level9.insert(level9.end(), threeRest.begin(), threeRest.end());
    std::vector<Chair> fiveWork(busyWork.begin(), busyWork.begin() + 5);
    fiveWork.insert(fiveWork.end(), threeRest.begin(), threeRest.end());
    std::vector<Chair> emptyLow = busyWork;
    emptyLow[0] = {100, 2, 1};
    emptyLow.insert(emptyLow.end(), threeRest.begin(), threeRest.end());
    std::vector<Chair> threeRestStar2 = busyWork;
    threeRestStar2.push_back({107, 2, 2, 3, 3, 3600});
    threeRestStar2.push_back({108, 2, 2, 3, 3, 3600});
    threeRestStar2.insert(threeRestStar2.end(), threeRest.begin(), threeRest.end());
    const Case cases[] = {
        {"level 9, star 1: no raise", 5000, 1, 20000, level9, {}, 20000},
        // Refused, so nothing is spent.
        {"level 10, star 1, 10000 coins: a raise asked for",
         kLevel10,
         1,
         10000,
         level9,
         {QStringLiteral("store.upStar")},
         10000},
        {"5 work chairs, 1000 coins: one opening asked for",
         0,
         1,
         1000,
         fiveWork,
         {QStringLiteral("store.upChair")},
         1000},
        {"an empty level-1 chair below star 2 and 2000 coins: no upgrade",
         0,
         2,
         2000,
         emptyLow,
         {QStringLiteral("guest.moveGuest")},
         2000},
        {"3 rest chairs, star 2, exactly 3000: no rest chair opened", 0, 2, 3000, threeRestStar2, {}, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        floor(floorAnswer(c.exp, c.star, c.gb, 3600, c.chairs));
        const qsizetype before = commands().size();
        CareForOwnFloors(session);
        EXPECT_EQ(commands().mid(before), c.expected);
        EXPECT_EQ(state.userInfo().MyGB, c.balanceAfter);
    }
}

// Five work chairs at star 2 (eight wanted) and 2500 coins. An opening made takes its price off and the
// next one is priced for the new count (3000, more than is left); one refused or failed is not asked again
// in the pass (the count is the same, so it would be the same question) and takes nothing off.
TEST_F(OwnCareTest, AnOpeningNotMadeIsAskedOnceAndCostsNothing)
{
    std::vector<Chair> chairs;
    for (int i = 0; i < 5; ++i)
        chairs.push_back({100 + i, 2, 2, 3, 3, 3600});
    for (int i = 0; i < 4; ++i)
        chairs.push_back({200 + i, 1, 2, 3, 1, 3600});
    struct Case {
        const char* name;
        QByteArray answer;
        qint64 balanceAfter;
        QString line;
        QStringList sent;
    };
    const QString open = QStringLiteral("store.upChair");
    const Case cases[] = {
        // The new chair is then filled from a rest chair.
        {"made",
         json(R"({"errno":0,"result":{"id":105,"x":2,"y":5,"lv":1}})"),
         1500,
         QStringLiteral("[系统]新开我的椅子成功。"),
         {open, QStringLiteral("guest.moveGuest")}},
        {"refused", json(R"({"errno":5})"), 2500, QStringLiteral("[系统]打开我的椅子失败。"), {open}},
        {"failed",
         RawHttpServer::answer(500, {"Content-Type: text/plain"}, "busy"),
         2500,
         QStringLiteral("[系统]打开我的椅子失败。"),
         {open}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        {
            std::lock_guard lock(mutex);
            answers["/?c=store&a=upChair"] = c.answer;
        }
        floor(floorAnswer(0, 2, 2500, 3600, chairs));
        const qsizetype before = commands().size();
        CareForOwnFloors(session);
        EXPECT_EQ(commands().mid(before), c.sent);
        EXPECT_EQ(state.userInfo().MyGB, c.balanceAfter);
        EXPECT_EQ(logTextsOf(state).filter(QStringLiteral("椅子")), QStringList{c.line});
    }
}

TEST_F(OwnCareTest, TheFortuneBabyMovesOnThreeHoursFromItsPreviousTime)
{
    // One empty work chair, no guest on a rest chair; the fortune baby has been ready for 3.5 hours.
    std::vector<Chair> chairs;
    for (int i = 0; i < 5; ++i)
        chairs.push_back({100 + i, 2, 1, 3, 3, 3600});
    chairs.push_back({105, 2, 1});
    for (int i = 0; i < 3; ++i)
        chairs.push_back({200 + i, 1, 1});
    floor(floorAnswer(0, 1, 0, -12600, chairs));
    CareForOwnFloors(session);
    EXPECT_EQ(commands(), (QStringList{QStringLiteral("goder.getGuest"), QStringLiteral("goder.invitGuest")}))
        << "the placement failed, so the move sends nothing";
    EXPECT_EQ(state.ownFloor().MyGoder, kNow - 12600 + 10800);
    EXPECT_EQ(session.NextCareTime.load(), kNow) << "an empty work chair is left: care is due after TimeSleep (0)";
    EXPECT_EQ(state.ownFloor().selectedFloor, 0);
}

TEST_F(OwnCareTest, TwoEmptyWorkChairsAndOneRestingGuest)
{
    std::vector<Chair> chairs;
    for (int i = 0; i < 4; ++i)
        chairs.push_back({100 + i, 2, 1, 3, 3, 3600});
    chairs.push_back({104, 2, 1});
    chairs.push_back({105, 2, 1});
    chairs.push_back({201, 1, 1, 3, 1, 3600});
    chairs.push_back({202, 1, 1});
    chairs.push_back({203, 1, 1});
    struct Case {
        const char* name;
        QByteArray moveAnswer;
        QStringList expected;
    };
    const QString move = QStringLiteral("guest.moveGuest");
    const Case cases[] = {
        // The guest moves to the first chair; the second gets the fortune baby's guest (whose
        // placement is refused here, so the move after it sends nothing).
        {"the move succeeds",
         R"({"errno":0,"result":{"tp":3,"ac":101,"st":2,"ha":30,"ot":600}})",
         {move, QStringLiteral("goder.getGuest"), QStringLiteral("goder.invitGuest"),
          QStringLiteral("guest.serviceGuest")}},
        // The guest stays on its rest chair: the second chair asks for the same guest again.
        {"the move is refused", R"({"errno":5})", {move, move}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            answers["/?c=guest&a=moveGuest"] = json(c.moveAnswer);
        }
        floor(floorAnswer(0, 1, 0, -60, chairs));
        const qsizetype before = commands().size();
        const size_t requestsBefore = server.requests().size();
        CareForOwnFloors(session);
        EXPECT_EQ(commands().mid(before), c.expected);
        const std::vector<Request> sent = server.requests();
        for (size_t i = requestsBefore; i < sent.size(); ++i) {
            if (sent[i].target == "/?c=guest&a=moveGuest") {
                EXPECT_TRUE(sent[i].body.contains("&chair_id=201&")) << sent[i].body.constData();
            }
        }
    }
}

TEST_F(OwnCareTest, TheNextCareTimeIsTheEarliestEndOverEveryFloor)
{
    state.editOwnFloor([](OwnFloorInfo& own) {
        own.MyFloors = {{QStringLiteral("801"), QStringLiteral("801")}, {QStringLiteral("802"), QStringLiteral("802")}};
    });
    std::vector<Chair> chairs;
    for (int i = 0; i < 6; ++i)
        chairs.push_back({100 + i, 2, 1, 3, 3, 3600 - i * 100});
    for (int i = 0; i < 3; ++i)
        chairs.push_back({200 + i, 1, 1, 3, 1, 3600});
    floor(floorAnswer(0, 1, 0, 3600, chairs));
    CareForOwnFloors(session);
    EXPECT_EQ(session.NextCareTime.load(), kNow + 3100);
    EXPECT_TRUE(state.ownFloor().myFloorsEnabled);
    EXPECT_EQ(state.ownFloor().selectedFloor, 1) << "each floor was selected in turn";
}

// A snapshot that did not succeed leaves another floor's chairs, star and balance on screen while every
// call would name this floor: nothing is bought or done on it, and the next floor is cared for as usual.
TEST_F(OwnCareTest, AFloorWhoseSnapshotDidNotSucceedIsSkipped)
{
    state.editOwnFloor([](OwnFloorInfo& own) {
        own.MyFloors = {{QStringLiteral("801"), QStringLiteral("801")}, {QStringLiteral("802"), QStringLiteral("802")}};
    });
    // What was read last: a rich floor 800 whose level allows a star, with a chair to open and two to fill.
    std::vector<Chair> rich;
    for (int i = 0; i < 3; ++i)
        rich.push_back({100 + i, 2, 1, 3, 3, 3600});
    rich.push_back({103, 2, 1});
    rich.push_back({104, 2, 1});
    rich.push_back({200, 1, 1, 3, 1, 3600});
    // Floor 802: five busy work chairs and 1000 coins, exactly one opening.
    std::vector<Chair> five;
    for (int i = 0; i < 5; ++i)
        five.push_back({300 + i, 2, 1, 3, 3, 3600});
    for (int i = 0; i < 3; ++i)
        five.push_back({400 + i, 1, 1, 3, 1, 3600});
    floor(floorAnswer(0, 1, 1000, 3600, five), "802");
    struct Case {
        const char* name;
        QByteArray answer;
    };
    const Case cases[] = {
        {"refused", json(R"({"errno":5})")},
        {"not JSON", json("<html>busy</html>")},
        {"cut short after the chairs", json(R"({"errno":0,"result":{"store_info":{"name":"店","exp":0,"star":1,
            "type":1},"goder":{"time":60,"level":1},"chairs":[{"id":900,"x":2,"lv":1,"tp":0}]}})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        floor(floorAnswer(kLevel10, 1, 500000, -60, rich), "800");
        ReadOwnStore(session, 800);
        floor(c.answer, "801");
        const qsizetype before = commandsWithFloors().size();
        CareForOwnFloors(session);
        EXPECT_EQ(commandsWithFloors().mid(before), QStringList{QStringLiteral("store.upChair 802")});
        EXPECT_EQ(floorReads()["801"], int(&c - cases) + 1) << "the floor itself was read";
        EXPECT_EQ(session.NextCareTime.load(), kNow + 3600) << "the skipped floor's empty chairs count for nothing";
    }
}

// Three empty work chairs, no resting guest, the fortune baby not ready, and no friend with a guest to lure:
// the friends' floors are read once for the first chair, not once per chair, and the chairs left empty do
// not make care due again at once.
TEST_F(OwnCareTest, AnEmptyLureWalkIsNotRepeatedAndTheEmptyChairsWaitTheRest)
{
    TimeSettings timing = quickTimings();
    timing.TimeSleep = 300;
    timeSettings.set(timing);
    std::vector<Chair> chairs;
    for (int i = 0; i < 3; ++i)
        chairs.push_back({100 + i, 2, 1, 3, 3, 3600});
    for (int i = 3; i < 6; ++i)
        chairs.push_back({100 + i, 2, 1});
    for (int i = 0; i < 3; ++i)
        chairs.push_back({200 + i, 1, 1});
    floor(floorAnswer(0, 1, 0, 3600, chairs), "801");
    // Two friends with a barber floor each (and one cake shop floor the walk passes over): only guests
    // too happy to follow.
    const QByteArray friendFloor = json(R"({"error":0,"result":{"store_info":{"name":"邻","exp":0,"star":1,"type":1},
        "chairs":{"1":{"id":1,"x":1,"y":0,"lv":1,"tp":3,"ha":80}}}})");
    floor(friendFloor, "71");
    floor(friendFloor, "81");
    state.editFriends([](ShownState::FriendsEdit& rows) {
        for (const auto& [uid, floors] : {std::pair<qint64, QByteArray>{7, "71|1,72|2"}, {8, "81|1"}}) {
            FriendRecord f;
            f.Uid = uid;
            f.UFrom = 1;
            f.Nickname = QStringLiteral("友%1").arg(uid);
            f.Floors = floors;
            rows.add(f);
        }
    });

    CareForOwnFloors(session);
    const std::map<QByteArray, int> reads = floorReads();
    EXPECT_EQ(reads, (std::map<QByteArray, int>{{"801", 1}, {"71", 1}, {"81", 1}}));
    EXPECT_EQ(logTextsOf(state).filter(QStringLiteral("当前没有可偷用户。")).size(), 1);
    EXPECT_EQ(session.NextCareTime.load(), kNow + 300) << "care waits TimeSleep, not at once";
    EXPECT_EQ(session.nextCareDue.kind, CareDue::Kind::EmptyChair);
    EXPECT_EQ(session.nextCareDue.floorId, QStringLiteral("801"));
    EXPECT_EQ(session.nextCareDue.chair, 4) << "the first chair left empty";
    EXPECT_EQ(session.nextCareDue.rest, 300);
}

// The ledger books a star raise only when the game raised the star, and only then does the shown balance
// run down by the price.
TEST_F(OwnCareTest, OnlyARaisedStarIsBookedAsAPurchase)
{
    std::vector<Chair> chairs;
    for (int i = 0; i < 6; ++i)
        chairs.push_back({100 + i, 2, 1, 3, 3, 3600});
    for (int i = 0; i < 3; ++i)
        chairs.push_back({200 + i, 1, 1, 3, 1, 3600});
    EarningsDelta booked;
    QObject::connect(&state, &ShownState::earningsAdded, [&booked](const EarningsDelta& d) {
        for (size_t i = 0; i < d.amounts.size(); ++i)
            booked.amounts[i] += d.amounts[i];
    });
    struct Case {
        const char* name;
        QByteArray answer;
        qint64 purchases;
        qint64 cost;
        qint64 balanceAfter;
    };
    const Case cases[] = {
        {"an answer without a star", R"({"errno":0,"result":{}})", 0, 0, 10000},
        {"refused", R"({"errno":5})", 0, 0, 10000},
        {"raised", R"({"errno":0,"result":{"star":2,"gb":"10000"}})", 1, 10000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        booked = EarningsDelta{};
        floor(floorAnswer(kLevel10, 1, 10000, 3600, chairs));
        answer("/?c=store&a=upStar", c.answer);
        CareForOwnFloors(session);
        EXPECT_EQ(booked[Earning::Purchases], c.purchases);
        EXPECT_EQ(booked[Earning::PurchaseCost], c.cost);
        EXPECT_EQ(state.userInfo().MyGB, c.balanceAfter);
    }
}

} // namespace
