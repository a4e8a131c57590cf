// The game API on both networks and the rules over time, on a world set by a scenario.
#include "GameTables.h"
#include "SimClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tallosim;

namespace {

// Start of the held clock, the same number as "time" in the scenario. It is 15:06:40 in Beijing,
// which matters to the test that passes a midnight.
constexpr qint64 kT0 = 1300000000;

// Me (uid 1) with two floors; a Qzone friend (2), a Pengyou friend (3), a stranger (4).
// Floor 11 (barber, star 1, exp 9500 = level 11): work chairs 101 finished (80 coins, 48 kept back),
// 102 waiting for prop 101, 103 waiting for prop 102, 104 and 105 empty; rest chairs 201 (a guest who
// leaves in 600 s), 202 and 203 empty. Floor 12 (cake shop): empty.
const char* kScenario = R"({
  "time": 1300000000, "holdClock": true, "arrivals": false, "seed": 3,
  "accounts": [ {"uin": "10001", "password": "secret1", "uid": 1},
                {"uin": "10003", "password": "secret3", "uid": 3} ],
  "users": [
    {"uid": 1, "nickname": "我", "gb": 50000, "mb": 100, "task": 4, "props": {"101": 2},
     "qzoneFriends": [2], "pengyouFriends": [3],
     "floors": [
       {"id": 11, "kind": 1, "name": "一楼", "exp": 9500, "star": 1, "chairs": [
          {"id": 101, "x": 2, "guest": {"tp": 1, "st": 4, "endsIn": -60, "num": 80, "min": 48}},
          {"id": 102, "x": 2, "guest": {"tp": 1, "ac": 101, "st": 2, "ha": 40, "endsIn": 3000}},
          {"id": 103, "x": 2, "guest": {"tp": 2, "ac": 102, "st": 2, "endsIn": 3000}},
          {"id": 104, "x": 2}, {"id": 105, "x": 2},
          {"id": 201, "x": 1, "guest": {"tp": 1, "ha": 30, "endsIn": 600}},
          {"id": 202, "x": 1}, {"id": 203, "x": 1} ]},
       {"id": 12, "kind": 2, "name": "二楼", "chairs": [ {"id": 121, "x": 2}, {"id": 221, "x": 1} ]} ]},
    {"uid": 2, "nickname": "小龙女", "networks": ["qzone"], "floors": [
       {"id": 21, "kind": 1, "chairs": [
          {"id": 301, "x": 2, "guest": {"tp": 1, "st": 4, "endsIn": -10, "num": 100, "min": 60}},
          {"id": 302, "x": 2, "guest": {"tp": 2, "st": 3, "endsIn": 600}},
          {"id": 401, "x": 1, "guest": {"tp": 1, "ha": 30, "endsIn": 900}},
          {"id": 402, "x": 1, "guest": {"tp": 1, "ha": 70, "endsIn": 900}} ]} ]},
    {"uid": 3, "nickname": "郭靖", "networks": ["pengyou"], "floors": [
       {"id": 31, "kind": 1, "chairs": [
          {"id": 501, "x": 1, "guest": {"tp": 1, "ha": 20, "endsIn": 900}},
          {"id": 502, "x": 2, "guest": {"tp": 1, "st": 4, "endsIn": -10, "prop": 101, "num": 3, "min": 1}} ]} ]},
    {"uid": 4, "nickname": "路人", "floors": [ {"id": 41, "kind": 1, "chairs": [
          {"id": 601, "x": 1, "guest": {"tp": 1, "ha": 10, "endsIn": 900}} ]} ]}
  ]
})";

class Game : public ::testing::Test {
protected:
    void SetUp() override
    {
        WorldOptions o;
        o.holdClock = true;
        o.startTime = kT0;
        o.adminListener = false;
        world = std::make_unique<GameWorld>(o);
        QString error;
        // The scenario goes in before the listeners start, so the first request already meets the
        // finished state. A failed assertion here makes googletest skip the test body.
        ASSERT_TRUE(world->loadScenarioText(kScenario, &error)) << error.toStdString();
        ASSERT_TRUE(world->start(&error)) << error.toStdString();
        me = signInThroughHttp(*world, QStringLiteral("10001"), QStringLiteral("secret1"));
        // signInThroughHttp() reports no error of its own; an empty cookie is the sign that one of
        // its steps went wrong.
        ASSERT_FALSE(me.gameCookie.isEmpty());
        ASSERT_FALSE(me.pengyouCookie.isEmpty());
    }

    // A game POST; `fields` are the lines after "b=" (the program's token is added first).
    QJsonObject call(const char* setting, const char* command, const QString& fields, const QString& cookie)
    {
        // The command is written as "class.action" and must contain the dot: "store.enterStore"
        // becomes c=store and a=enterStore in the query.
        const QStringList ca = QString::fromLatin1(command).split(QLatin1Char('.'));
        // With fields the body reads "b=<version>&floor_id=11"; without them the "&" is left out
        // too, so no empty field is sent.
        const QString body =
            QStringLiteral("b=") + gameVersion() + (fields.isEmpty() ? QString() : QLatin1Char('&') + fields);
        const SimResponse r =
            simPost(url(*world, setting, QStringLiteral("/?c=%1&a=%2").arg(ca[0], ca[1])), body.toUtf8(), cookie);
        // These are EXPECT checks because googletest's fatal ASSERT forms need a function
        // returning void. The game's refusals also arrive with status 200; only the number inside
        // the JSON tells them apart.
        EXPECT_EQ(r.status, 200) << command;
        const QJsonObject j = r.json();
        EXPECT_FALSE(j.isEmpty()) << command << ": " << r.body.constData();
        return j;
    }
    QJsonObject qzone(const char* command, const QString& fields)
    {
        return call("QzoneGameHost", command, fields, me.gameCookie);
    }
    // Gives -1 when errno is missing or is not a JSON number, so neither can pass for the success
    // value 0. Reads of a friend's floor and friend lists answer with "error" instead, and tests
    // read that member themselves.
    static int err(const QJsonObject& j) { return j.value(QLatin1String("errno")).toInt(-1); }
    static QJsonObject result(const QJsonObject& j) { return j.value(QLatin1String("result")).toObject(); }

    const Chair* chairOf(const std::optional<Floor>& f, qint64 id)
    {
        for (const auto& c : f->chairs) {
            if (c.id == id)
                return &c;
        }
        ADD_FAILURE() << "no chair " << id << " on floor " << f->id;
        static const Chair none;
        return &none;
    }

    std::unique_ptr<GameWorld> world;
    SignedIn me;
};

TEST_F(Game, OwnFloorReadGivesTheSnapshotMembers)
{
    world->advance(100);
    const QJsonObject j = qzone("store.enterStore", QStringLiteral("floor_id=11"));
    // Checks the JSON type as well as the value, because other answers of this API carry numbers
    // as text and the two forms are not interchangeable for a reader.
    ASSERT_TRUE(j.value(QLatin1String("errno")).isDouble());
    EXPECT_EQ(err(j), 0);
    const QJsonObject res = result(j);
    const QJsonObject info = res.value(QLatin1String("store_info")).toObject();
    EXPECT_EQ(info.value(QLatin1String("name")).toString(), QStringLiteral("一楼"));
    EXPECT_EQ(info.value(QLatin1String("exp")).toInt(), 9500);
    EXPECT_EQ(info.value(QLatin1String("star")).toInt(), 1);
    EXPECT_EQ(info.value(QLatin1String("type")).toInt(), 1);
    EXPECT_TRUE(res.value(QLatin1String("goder")).toObject().value(QLatin1String("time")).isDouble());
    EXPECT_EQ(res.value(QLatin1String("user_info")).toObject().value(QLatin1String("gb")).toInt(), 50000);
    const QJsonArray chairs = res.value(QLatin1String("chairs")).toArray();
    // Five work chairs and three rest chairs, in the order of the scenario. The index checks below
    // rely on that order: 0 is chair 101, 3 is chair 104 and 5 is chair 201.
    ASSERT_EQ(chairs.size(), 8);
    // Empty chairs must carry the full set of members as well, so this loop covers all eight, not
    // only those with a guest.
    for (const QJsonValue& v : chairs) {
        const QJsonObject c = v.toObject();
        for (const char* n : {"id", "x", "y", "lv", "g_id", "tp"})
            EXPECT_TRUE(c.value(QLatin1String(n)).isDouble()) << n;
        EXPECT_TRUE(c.value(QLatin1String("lu")).isBool());
    }
    const QJsonObject rest = chairs.at(5).toObject();
    EXPECT_EQ(rest.value(QLatin1String("id")).toInt(), 201);
    EXPECT_EQ(rest.value(QLatin1String("x")).toInt(), 1);
    // The guest had 600 seconds left at the start and 100 have passed, so the gap between the
    // guest's end time and the current time must be 500.
    EXPECT_EQ(rest.value(QLatin1String("ot")).toInteger() - rest.value(QLatin1String("ct")).toInteger(), 500);
    EXPECT_EQ(chairs.at(0).toObject().value(QLatin1String("st")).toInt(), 4);
    // Chair 104 is empty, which the snapshot shows as guest type 0 and not by leaving the member
    // out.
    EXPECT_EQ(chairs.at(3).toObject().value(QLatin1String("tp")).toInt(), 0);
}

TEST_F(Game, FriendFloorReadAnswersWithErrorAndChairsByIdOnEachNetwork)
{
    const QJsonObject qz = qzone("store.enterStore", QStringLiteral("floor_id=21"));
    // A friend's floor has a different shape from one's own: the status is under "error", and the
    // chairs are an object keyed by chair id instead of an array.
    EXPECT_FALSE(qz.contains(QLatin1String("errno")));
    EXPECT_EQ(qz.value(QLatin1String("error")).toInt(-1), 0);
    const QJsonObject chairs = result(qz).value(QLatin1String("chairs")).toObject();
    EXPECT_EQ(chairs.keys(), (QStringList{QStringLiteral("301"), QStringLiteral("302"), QStringLiteral("401"),
                                          QStringLiteral("402")}));
    const QJsonObject finished = chairs.value(QLatin1String("301")).toObject();
    // toString() on a JSON number gives an empty string, which converts to 0. The check therefore
    // passes only if the server sent the 4 as text.
    EXPECT_EQ(finished.value(QLatin1String("st")).toString().toInt(), 4) << "texts holding numbers";
    EXPECT_EQ(finished.value(QLatin1String("num")).toString().toInt(), 100);
    EXPECT_EQ(finished.value(QLatin1String("min")).toString().toInt(), 60);
    // Unlike its neighbours this one is a real number. The default of -1 keeps a missing member
    // from looking like the expected 0.
    EXPECT_EQ(finished.value(QLatin1String("steal")).toInt(-1), 0);
    EXPECT_EQ(result(qz).value(QLatin1String("store_info")).toObject().value(QLatin1String("type")).toInt(), 1);

    // The Pengyou friend is read through the Pengyou API host with the Pengyou cookie only.
    const QJsonObject py = call("PengyouApiHost", "store.enterStore", QStringLiteral("floor_id=31"), me.pengyouCookie);
    EXPECT_EQ(py.value(QLatin1String("error")).toInt(-1), 0);
    // The same floor with the other network's cookie is refused as not signed in, before
    // friendship comes into question.
    EXPECT_EQ(call("PengyouApiHost", "store.enterStore", QStringLiteral("floor_id=31"), me.gameCookie)
                  .value(QLatin1String("error"))
                  .toInt(),
              Err::NotSignedIn);
    EXPECT_EQ(qzone("store.enterStore", QStringLiteral("floor_id=31")).value(QLatin1String("error")).toInt(),
              Err::NotFriend)
        << "a Pengyou friend is no friend on Qzone";
    EXPECT_EQ(qzone("store.enterStore", QStringLiteral("floor_id=41")).value(QLatin1String("error")).toInt(),
              Err::NotFriend);
}

TEST_F(Game, FriendListsOfBothNetworks)
{
    // One query serves both hosts; which friends come back depends on the host and the cookie sent
    // to it. u names uid 1, the account signed in.
    const QString q = QStringLiteral("/?c=friend&a=refreshFriend&u=1&b=%1&v=%2").arg(gameVersion()).arg(kT0);
    const QJsonObject qz = simGet(url(*world, "QzoneFriendHost", q), me.gameCookie).json();
    EXPECT_EQ(qz.value(QLatin1String("error")).toInt(-1), 0);
    const QJsonObject r = result(qz);
    // Exactly one key proves that the Pengyou friend and the stranger are both left out of the
    // Qzone list.
    ASSERT_EQ(r.keys(), QStringList{QStringLiteral("2")});
    const QJsonObject f = r.value(QLatin1String("2")).toObject();
    EXPECT_EQ(f.value(QLatin1String("uid")).toInt(), 2);
    EXPECT_EQ(f.value(QLatin1String("u_from")).toInt(), 1);
    EXPECT_EQ(f.value(QLatin1String("nickname")).toString(), QStringLiteral("小龙女"));
    EXPECT_EQ(f.value(QLatin1String("floors")).toString(), QStringLiteral("21|1"));
    EXPECT_TRUE(f.value(QLatin1String("exp")).isDouble());

    const QJsonObject py = simGet(url(*world, "PengyouFriendHost", q), me.pengyouCookie).json();
    EXPECT_EQ(result(py).keys(), QStringList{QStringLiteral("3")});
    // Asks for the list of uid 2 with the cookie of uid 1. The user in the query has to be the one
    // the cookie belongs to.
    const QString other = QStringLiteral("/?c=friend&a=refreshFriend&u=2&b=%1&v=1").arg(gameVersion());
    EXPECT_EQ(simGet(url(*world, "QzoneFriendHost", other), me.gameCookie).json().value(QLatin1String("error")).toInt(),
              Err::NoUser);
}

TEST_F(Game, MovingAGuestToAWorkChair)
{
    // Chair 102 already has a guest. The refusal must leave the guest of chair 201 seated, because
    // the next request moves that same guest to chair 104.
    EXPECT_EQ(err(qzone("guest.moveGuest", QStringLiteral("floor_id=11&chair_id=201&guest_id=102&to_chair_id=102"))),
              Err::ChairTaken);
    const QJsonObject j =
        qzone("guest.moveGuest", QStringLiteral("floor_id=11&chair_id=201&guest_id=104&to_chair_id=104"));
    ASSERT_EQ(err(j), 0) << QJsonDocument(j).toJson().constData();
    for (const char* n : {"tp", "ac", "st", "ha", "ot"})
        EXPECT_TRUE(result(j).value(QLatin1String(n)).isDouble()) << n;
    EXPECT_EQ(result(j).value(QLatin1String("st")).toInt(), WaitingForService);
    EXPECT_EQ(result(j).value(QLatin1String("ac")).toInt(), 101);
    // This copy of the floor is taken after the move, so it shows both ends of it: the rest chair
    // emptied and the work chair filled.
    const auto f = world->floor(11);
    EXPECT_FALSE(chairOf(f, 201)->guest.has_value());
    ASSERT_TRUE(chairOf(f, 104)->guest.has_value());

    struct Case {
        QString fields;
        int err;
    };
    // These cases build on the move above. Chair 201 is now empty, so naming it gives GuestGone,
    // just like chair 202, which was empty from the start. Chair 105 is a work chair and cannot be
    // a source, floor 21 belongs to the friend, and the last case leaves out the target chair.
    const Case refusals[] = {
        {QStringLiteral("floor_id=11&chair_id=201&to_chair_id=105"), Err::GuestGone},
        {QStringLiteral("floor_id=11&chair_id=202&to_chair_id=105"), Err::GuestGone},
        {QStringLiteral("floor_id=11&chair_id=999&to_chair_id=105"), Err::NoChair},
        {QStringLiteral("floor_id=11&chair_id=105&to_chair_id=104"), Err::NotRestChair},
        {QStringLiteral("floor_id=21&chair_id=401&to_chair_id=302"), Err::NotYourFloor},
        {QStringLiteral("floor_id=11&chair_id=201"), Err::BadField},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.fields.toStdString());
        EXPECT_EQ(err(qzone("guest.moveGuest", c.fields)), c.err);
    }
}

TEST_F(Game, ServingAskedPropThenWorkFinishesAndLeavesCoins)
{
    // Chair 102 waits for prop 101, of which the player holds two. Serving uses one up and raises
    // the task count from 4 to 5.
    const QJsonObject served =
        qzone("guest.serviceGuest", QStringLiteral("floor_id=11&chair_id=102&prop_id=101&guest_id=102"));
    ASSERT_EQ(err(served), 0);
    EXPECT_TRUE(result(served).value(QLatin1String("gcredit")).isDouble());
    EXPECT_GT(result(served).value(QLatin1String("gcredit")).toInt(), 0);
    ASSERT_TRUE(result(served).value(QLatin1String("ot")).isString()) << "the service answer's ot is text";
    // Here ot is a length in seconds, not a moment on the clock, so it can be passed straight to
    // advance().
    const qint64 work = result(served).value(QLatin1String("ot")).toString().toLongLong();
    EXPECT_GT(work, 0);
    EXPECT_EQ(result(served).value(QLatin1String("st")).toInt(), Working);
    EXPECT_EQ(world->user(1)->props.at(101), 1);
    EXPECT_EQ(world->user(1)->taskCount, 5);
    // The guest is working now and asks for nothing, so the same request is refused although one
    // prop is still in stock.
    EXPECT_EQ(err(qzone("guest.serviceGuest", QStringLiteral("floor_id=11&chair_id=102&prop_id=101"))),
              Err::NoServiceWanted);

    // Checks the exact boundary: one second before the end the guest still works, and at the full
    // length it is finished.
    world->advance(work - 1);
    EXPECT_EQ(chairOf(world->floor(11), 102)->guest->st, Working);
    world->advance(1);
    // Copies the guest out, since the floor it is read from is gone after this statement and
    // collecting will remove the guest from the chair.
    const Guest done = *chairOf(world->floor(11), 102)->guest;
    EXPECT_EQ(done.st, Finished);
    EXPECT_GT(done.num, 0);

    const qint64 gbBefore = world->user(1)->gb;
    const QJsonObject collected =
        call("QzoneApiHost", "guest.checkAllOut", QStringLiteral("floor_id=11"), me.gameCookie);
    ASSERT_EQ(err(collected), 0);
    const QJsonObject res = result(collected);
    EXPECT_EQ(res.value(QLatin1String("101")).toObject().value(QLatin1String("g")).toInt(), 80);
    ASSERT_TRUE(res.contains(QLatin1String("102")));
    // Chair 101 holds 80 coins with 48 kept back. That reserve limits what friends may take; the
    // owner collects all 80.
    qint64 gained = 80;
    // A finished guest can leave props instead of coins. Only when done.prop is 0 does the entry's
    // "g" count towards the coin balance.
    if (done.prop == 0)
        gained += res.value(QLatin1String("102")).toObject().value(QLatin1String("g")).toInt();
    EXPECT_EQ(world->user(1)->gb, gbBefore + gained);
    EXPECT_FALSE(chairOf(world->floor(11), 101)->guest.has_value());
    // The first collection emptied both finished chairs, so a second one finds nothing and says so
    // instead of succeeding with an empty result.
    EXPECT_EQ(err(call("QzoneApiHost", "guest.checkAllOut", QStringLiteral("floor_id=11"), me.gameCookie)),
              Err::NothingToCollect);
}

TEST_F(Game, MissingPropIsRefusedWith114UntilBought)
{
    // Chair 103 asks for prop 102, which the player does not own. Offering prop 101, which is in
    // stock but not wanted, gets a different number, so the two reasons stay distinct.
    EXPECT_EQ(err(qzone("guest.serviceGuest", QStringLiteral("floor_id=11&chair_id=103&prop_id=102&guest_id=103"))),
              Err::PropMissing);
    EXPECT_EQ(err(qzone("guest.serviceGuest", QStringLiteral("floor_id=11&chair_id=103&prop_id=101"))), Err::WrongProp);
    const qint64 gb = world->user(1)->gb;
    const QJsonObject bought = qzone("prop.buyPropItem", QStringLiteral("damond=0&prop_id=102&num=10"));
    ASSERT_EQ(err(bought), 0);
    // The price comes from the game's own table, so the check follows the table if the price
    // changes: ten pieces cost ten times the row's price.
    EXPECT_EQ(world->user(1)->gb, gb - 10 * propRow(102)->price);
    EXPECT_EQ(world->user(1)->props.at(102), 10);
    // The request refused at the start of the test now succeeds, which also shows that the two
    // refusals left the guest waiting.
    EXPECT_EQ(err(qzone("guest.serviceGuest", QStringLiteral("floor_id=11&chair_id=103&prop_id=102&guest_id=103"))), 0);
    EXPECT_EQ(err(qzone("prop.buyPropItem", QStringLiteral("damond=0&prop_id=999&num=10"))), Err::NoSuchProp);
    // Sets the balance below the cost of ten pieces, so the purchase just made cannot be repeated.
    world->withState([](WorldState& s) { s.user(1)->gb = 5; });
    EXPECT_EQ(err(qzone("prop.buyPropItem", QStringLiteral("damond=0&prop_id=102&num=10"))), Err::NoCoins);
}

TEST_F(Game, GuestsComeAndGoWithTheClock)
{
    // The resting guest of chair 201 leaves when its stay ends; a waiting guest gives up after its time.
    world->advance(599);
    EXPECT_TRUE(chairOf(world->floor(11), 201)->guest.has_value());
    world->advance(1);
    EXPECT_FALSE(chairOf(world->floor(11), 201)->guest.has_value());
    // 600 + 2400 makes 3000 seconds, exactly the waiting time of the guest in chair 102, who was
    // never served.
    world->advance(2400);
    EXPECT_FALSE(chairOf(world->floor(11), 102)->guest.has_value());
    EXPECT_TRUE(chairOf(world->floor(11), 101)->guest.has_value()) << "a finished guest waits to be collected";

    // With arrivals on, new guests sit down on free rest chairs.
    const qint64 due = world->now() + 30;
    world->withState([due](WorldState& s) {
        s.setArrivals(true);
        s.floor(12)->nextArrival = due;
    });
    world->advance(29);
    EXPECT_FALSE(chairOf(world->floor(12), 221)->guest.has_value());
    world->advance(1);
    // Chair 221 is the only rest chair on floor 12, so the new guest can sit nowhere else. The
    // guest is copied because the floor read here does not outlive the statement.
    const auto arrived = chairOf(world->floor(12), 221)->guest;
    ASSERT_TRUE(arrived.has_value());
    EXPECT_EQ(arrived->st, Resting);
    EXPECT_EQ(guestType(arrived->tp)->kind, 2) << "guests of the floor's kind";
}

TEST_F(Game, FriendFloorsLiveByThemselves)
{
    world->withState([](WorldState& s) { s.user(2)->autoplay = true; });
    // The working guest finishes; the owner moves a rested guest onto a free work chair and serves it.
    world->advance(600);
    const auto f = world->floor(21);
    EXPECT_EQ(chairOf(f, 302)->guest->st, Finished);
    // Both work chairs hold finished guests, so a resting guest has nowhere to go. Adding an empty
    // chair with x 2, a work chair, gives the owner a free one; the id 7001 is not used elsewhere
    // in the scenario.
    world->withState([](WorldState& s) { s.floor(21)->chairs.push_back(Chair{7001, 2, 9, 1, false, std::nullopt}); });
    world->advance(1);
    const auto g = world->floor(21);
    ASSERT_TRUE(chairOf(g, 7001)->guest.has_value());
    EXPECT_EQ(chairOf(g, 7001)->guest->st, Working);
    // Either rest chair may be the one emptied; the check asks only that they are not both still
    // occupied.
    EXPECT_FALSE(chairOf(g, 401)->guest.has_value() && chairOf(g, 402)->guest.has_value()) << "one rest chair emptied";
    // Left alone for a day, the owner collects what finished guests left.
    world->advance(86400);
    const auto later = world->floor(21);
    // A finished guest stays until collected, so the empty chair shows that the owner did collect.
    // Arrivals are off, so no newcomer fills it again.
    EXPECT_FALSE(chairOf(later, 301)->guest.has_value());
}

// The world keeps its books: what the player cannot pay for is refused with the game's number (which
// the error table names) and changes no balance, star or chair.
TEST_F(Game, WhatThePlayerCannotPayForIsRefusedAndChangesNothing)
{
    struct Case {
        const char* name;
        int star;
        qint64 gb;
        qint64 mb;
        const char* command;
        QString fields;
        int err;
    };
    // Each case is short of one currency only, with plenty of the other, so the refusal can have
    // just one cause. Most amounts are one below the price: 9999 for a star costing 10000, 999 for
    // a work chair at 1000, 2999 for a rest chair at 3000 and 1999 for an upgrade at 2000. The
    // upgrades use star 2 because star 1 would be refused for the star first.
    const Case cases[] = {
        {"a star raise beyond the building coins", 1, 1000000, 9999, "store.upStar", QStringLiteral("floor_id=11"),
         Err::NoBuildingCoins},
        {"a work chair opening beyond the coins", 1, 999, 1000000, "store.upChair",
         QStringLiteral("floor_id=11&type=2&is_mb=0"), Err::NoCoins},
        {"a rest chair opening beyond the coins", 2, 2999, 1000000, "store.upChair",
         QStringLiteral("floor_id=11&type=1&is_mb=0"), Err::NoCoins},
        {"a chair upgrade beyond the coins", 2, 1999, 1000000, "store.upChair",
         QStringLiteral("type=2&chair_id=104&floor_id=11&is_mb=0"), Err::NoCoins},
        {"a chair upgrade beyond the building coins", 2, 1000000, 19, "store.upChair",
         QStringLiteral("type=2&chair_id=104&floor_id=11&is_mb=1"), Err::NoBuildingCoins},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one world, so balances and star are set afresh for each; otherwise a
        // case would depend on the one before it.
        world->withState([&c](WorldState& s) {
            s.user(1)->gb = c.gb;
            s.user(1)->mb = c.mb;
            s.floor(11)->star = c.star;
        });
        // A copy from before the request, compared afterwards by star, number of chairs and the
        // level of chair 104, the chair that the upgrade cases name.
        const std::optional<Floor> before = world->floor(11);
        EXPECT_EQ(err(qzone(c.command, c.fields)), c.err);
        // Looks the number up in the error table, so a refusal without a text there fails as well.
        EXPECT_FALSE(errorText(c.err).isEmpty());
        EXPECT_EQ(world->user(1)->gb, c.gb);
        EXPECT_EQ(world->user(1)->mb, c.mb);
        const std::optional<Floor> after = world->floor(11);
        EXPECT_EQ(after->star, c.star);
        EXPECT_EQ(after->chairs.size(), before->chairs.size());
        EXPECT_EQ(chairOf(after, 104)->lv, chairOf(before, 104)->lv);
    }
}

TEST_F(Game, FortuneBabyInvitesEveryThreeHours)
{
    // Inviting takes two requests: this one draws a guest type and the next one seats that guest.
    // Drawing alone puts nobody on a chair.
    const QJsonObject got = qzone("goder.getGuest", QStringLiteral("floor_id=11"));
    ASSERT_EQ(err(got), 0);
    const int type = result(got).value(QLatin1String("g_id")).toInt();
    ASSERT_NE(guestType(type), nullptr);
    EXPECT_EQ(guestType(type)->kind, 1);
    const QJsonObject placed = qzone("goder.invitGuest", QStringLiteral("floor_id=11"));
    ASSERT_EQ(err(placed), 0);
    // In this answer g_id is the chair number, whereas in the first answer it was the guest type,
    // which is now under tp. Chair 201 is occupied, so 202 is the first free one.
    EXPECT_EQ(result(placed).value(QLatin1String("g_id")).toInt(), 202) << "the first free rest chair";
    EXPECT_EQ(result(placed).value(QLatin1String("tp")).toInt(), type);
    EXPECT_EQ(chairOf(world->floor(11), 202)->guest->tp, type);
    // Seating used up the drawn guest, so there is none left to invite, and a new draw has to
    // wait.
    EXPECT_EQ(err(qzone("goder.invitGuest", QStringLiteral("floor_id=11"))), Err::GoderNoGuest);
    EXPECT_EQ(err(qzone("goder.getGuest", QStringLiteral("floor_id=11"))), Err::GoderResting);
    // The wait is 10800 seconds from the draw. At 10799 the request is still refused and one
    // second later it works, which starts a new wait.
    world->advance(10799);
    EXPECT_EQ(err(qzone("goder.getGuest", QStringLiteral("floor_id=11"))), Err::GoderResting);
    world->advance(1);
    EXPECT_EQ(err(qzone("goder.getGuest", QStringLiteral("floor_id=11"))), 0);
    const QJsonObject snapshot = result(qzone("store.enterStore", QStringLiteral("floor_id=11")));
    // The snapshot gives the time left, not a moment. No time has passed since the second draw, so
    // the full 10800 remain.
    EXPECT_EQ(snapshot.value(QLatin1String("goder")).toObject().value(QLatin1String("time")).toInt(), 10800);
}

TEST_F(Game, ChairsAndStarFollowThePriceTables)
{
    // Without a chair_id the command opens a new chair; with one it raises the level of that
    // chair. Type 2 means work chairs and type 1 rest chairs.
    const QJsonObject opened = qzone("store.upChair", QStringLiteral("floor_id=11&type=2&is_mb=0"));
    ASSERT_EQ(err(opened), 0);
    for (const char* n : {"id", "x", "y", "lv"})
        EXPECT_TRUE(result(opened).value(QLatin1String(n)).isDouble()) << n;
    EXPECT_EQ(result(opened).value(QLatin1String("x")).toInt(), 2);
    EXPECT_EQ(result(opened).value(QLatin1String("lv")).toInt(), 1);
    EXPECT_EQ(world->user(1)->gb, 50000 - 1000) << "the sixth work chair costs 1000";
    // The floor began with five work chairs and the request above added the sixth, which is the
    // limit for star 1. Nothing is charged for this refusal, as the later balances show.
    EXPECT_EQ(err(qzone("store.upChair", QStringLiteral("floor_id=11&type=2&is_mb=0"))), Err::ChairsFull)
        << "star 1: six";
    EXPECT_EQ(err(qzone("store.upChair", QStringLiteral("type=2&chair_id=104&floor_id=11&is_mb=0"))),
              Err::ChairNeedsStar);

    // A star is paid in building coins, the price the answer's "gb" names.
    world->withState([](WorldState& s) { s.user(1)->mb = 10500; });
    const QJsonObject star = qzone("store.upStar", QStringLiteral("floor_id=11"));
    ASSERT_EQ(err(star), 0);
    EXPECT_EQ(result(star).value(QLatin1String("star")).toInt(), 2);
    ASSERT_TRUE(result(star).value(QLatin1String("gb")).isString());
    EXPECT_EQ(result(star).value(QLatin1String("gb")).toString(), QStringLiteral("10000"));
    EXPECT_EQ(world->user(1)->mb, 500);
    // Although the answer names the price "gb", the coin balance must stay at 49000; only the
    // building coins pay for the star.
    EXPECT_EQ(world->user(1)->gb, 49000);
    EXPECT_EQ(err(qzone("store.upStar", QStringLiteral("floor_id=11"))), Err::FloorLevelLow)
        << "level 11 allows star 2";

    // The same upgrade was refused at star 1. From here on the expected balance runs on from check
    // to check: 49000, 47000, 44000, then 42000.
    const QJsonObject up = qzone("store.upChair", QStringLiteral("type=2&chair_id=104&floor_id=11&is_mb=0"));
    ASSERT_EQ(err(up), 0);
    EXPECT_EQ(result(up).value(QLatin1String("lv")).toInt(), 2);
    EXPECT_EQ(world->user(1)->gb, 49000 - 2000);
    const QJsonObject rest = qzone("store.upChair", QStringLiteral("floor_id=11&type=1&is_mb=0"));
    ASSERT_EQ(err(rest), 0);
    EXPECT_EQ(result(rest).value(QLatin1String("x")).toInt(), 1);
    EXPECT_EQ(world->user(1)->gb, 47000 - 3000) << "the fourth rest chair costs 3000";
    // Chair 104 exists and could be upgraded, but it is a work chair. The type sent must match the
    // chair, and a mismatch is refused without a charge.
    EXPECT_EQ(err(qzone("store.upChair", QStringLiteral("type=1&chair_id=104&floor_id=11&is_mb=0"))),
              Err::NotRestChair);
    const QJsonObject restUp = qzone("store.upChair", QStringLiteral("type=1&chair_id=203&floor_id=11&is_mb=0"));
    ASSERT_EQ(err(restUp), 0);
    EXPECT_EQ(result(restUp).value(QLatin1String("lv")).toInt(), 2);
    EXPECT_EQ(world->user(1)->gb, 44000 - 2000);
    // One coin below the upgrade price of 2000, to check the edge of the comparison.
    world->withState([](WorldState& s) { s.user(1)->gb = 1999; });
    EXPECT_EQ(err(qzone("store.upChair", QStringLiteral("type=1&chair_id=202&floor_id=11&is_mb=0"))), Err::NoCoins);
}

TEST_F(Game, DailyEventsAndTaskReward)
{
    // The scenario starts the task count at 4. Serving one guest brings it to 5, and the same
    // request then pays 500.
    EXPECT_EQ(err(qzone("task.getTaskBonus", QStringLiteral("tid=1000"))), Err::TaskNotDone) << "four served";
    ASSERT_EQ(err(qzone("guest.serviceGuest", QStringLiteral("floor_id=11&chair_id=102&prop_id=101"))), 0);
    const QJsonObject bonus = qzone("task.getTaskBonus", QStringLiteral("tid=1000"));
    ASSERT_EQ(err(bonus), 0);
    EXPECT_EQ(result(bonus).value(QLatin1String("gb")).toInt(), 500);
    // The reward can be taken once; a second request gets the same number as an unfinished task.
    EXPECT_EQ(err(qzone("task.getTaskBonus", QStringLiteral("tid=1000"))), Err::TaskNotDone);

    const QJsonObject hire = qzone("user.getHireInfo", QString());
    ASSERT_EQ(err(hire), 0);
    const QJsonObject options = result(hire).value(QLatin1String("answer")).toObject();
    // The options map an id to a text. The first one whose text contains "1000" is chosen, and the
    // score check below confirms that it was worth exactly that.
    QString chosen;
    for (const QString& k : options.keys()) {
        ASSERT_TRUE(options.value(k).isString());
        if (chosen.isEmpty() && options.value(k).toString().contains(QLatin1String("1000")))
            chosen = k;
    }
    ASSERT_FALSE(chosen.isEmpty());
    const QJsonObject answered = qzone("user.addHireMoney", QStringLiteral("id=") + chosen);
    ASSERT_EQ(err(answered), 0);
    EXPECT_EQ(result(answered).value(QLatin1String("score")).toInt(), 1000);
    // Answering is allowed once a day, so repeating even the same answer is refused.
    EXPECT_EQ(err(qzone("user.addHireMoney", QStringLiteral("id=") + chosen)), Err::HireDone);

    EXPECT_EQ(err(qzone("user.getMilk", QString())), 0);
    EXPECT_EQ(err(qzone("user.getMilk", QString())), Err::MilkDone);
    // Position 3 is accepted the first time and refused as already turned the second. Position 4
    // is refused as a bad field, so the range ends before it.
    EXPECT_EQ(err(qzone("act.fanpai", QStringLiteral("position=3"))), 0);
    EXPECT_EQ(err(qzone("act.fanpai", QStringLiteral("position=3"))), Err::CardTurned);
    EXPECT_EQ(err(qzone("act.fanpai", QStringLiteral("position=4"))), Err::BadField);

    // A new day (Beijing midnight) opens them again.
    world->advance(86400);
    EXPECT_EQ(err(qzone("user.getMilk", QString())), 0);
    EXPECT_EQ(world->user(1)->taskCount, 0);
}

TEST_F(Game, LuringTakesAGuestOntoTheFirstFreeRestChair)
{
    // Takes the guest from chair 401 of the friend's floor to the player's own floor 11. The
    // target chair is not named in the request: 201 is occupied, so the guest must appear on 202.
    const QJsonObject lured =
        qzone("guest.stealGuest", QStringLiteral("guest_id=401&chair_id=401&floor_id=21&steal_floor_id=11"));
    ASSERT_EQ(err(lured), 0) << QJsonDocument(lured).toJson().constData();
    for (const char* n : {"tp", "ac", "st", "ha", "ot", "min", "prop", "num"})
        EXPECT_TRUE(result(lured).value(QLatin1String(n)).isDouble()) << n;
    EXPECT_FALSE(chairOf(world->floor(21), 401)->guest.has_value());
    EXPECT_TRUE(chairOf(world->floor(11), 202)->guest.has_value());

    struct Case {
        const char* setting;
        QString fields;
        int err;
    };
    // The guests in chairs 401 and 402 differ only in "ha", 30 against 70, and the one with 70
    // refuses to come. Chair 401 is empty after the first request. The Pengyou friend's floor is
    // refused through Qzone and accepted through Pengyou, where floor 12 then fails because its
    // kind is 2 and the guest's floor has kind 1. The last case names a target floor that is not
    // the player's, which is reported ahead of the empty chair.
    const Case refusals[] = {
        {"QzoneGameHost", QStringLiteral("chair_id=402&floor_id=21&steal_floor_id=11"), Err::GuestRefuses},
        {"QzoneGameHost", QStringLiteral("chair_id=401&floor_id=21&steal_floor_id=11"), Err::GuestGone},
        {"QzoneGameHost", QStringLiteral("chair_id=601&floor_id=41&steal_floor_id=11"), Err::NotFriend},
        {"QzoneGameHost", QStringLiteral("chair_id=501&floor_id=31&steal_floor_id=11"), Err::NotFriend},
        {"PengyouGameHost", QStringLiteral("chair_id=501&floor_id=31&steal_floor_id=12"), Err::WrongShopKind},
        {"QzoneGameHost", QStringLiteral("chair_id=401&floor_id=21&steal_floor_id=21"), Err::NotYourFloor},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.fields.toStdString());
        // Cookies are valid for one network only, so the cookie is picked by the prefix of the
        // host setting.
        const QString cookie =
            QString::fromLatin1(c.setting).startsWith(QLatin1String("Pengyou")) ? me.pengyouCookie : me.gameCookie;
        EXPECT_EQ(err(call(c.setting, "guest.stealGuest", c.fields, cookie)), c.err);
    }
    // The Pengyou friend's guest comes over through the Pengyou game host.
    EXPECT_EQ(err(call("PengyouGameHost", "guest.stealGuest",
                       QStringLiteral("chair_id=501&floor_id=31&steal_floor_id=11"), me.pengyouCookie)),
              0);
    // Chair 202 was filled by the first guest, so this one goes to the next free rest chair.
    EXPECT_TRUE(chairOf(world->floor(11), 203)->guest.has_value());
    // All three rest chairs are taken by now, yet the answer is still the guest's refusal, so that
    // is decided before the search for a free chair.
    EXPECT_EQ(err(qzone("guest.stealGuest", QStringLiteral("chair_id=402&floor_id=21&steal_floor_id=11"))),
              Err::GuestRefuses);
}

TEST_F(Game, CollectingAtFriendsTakesAShareOnce)
{
    const qint64 gb = world->user(1)->gb;
    const QJsonObject qz = call("QzoneApiHost", "guest.checkAllOut", QStringLiteral("floor_id=21"), me.gameCookie);
    ASSERT_EQ(err(qz), 0);
    // Only chair 301 appears; the guest in chair 302 is still working and has left nothing yet.
    EXPECT_EQ(result(qz).keys(), QStringList{QStringLiteral("301")});
    const int take = result(qz).value(QLatin1String("301")).toObject().value(QLatin1String("g")).toInt();
    // The chair holds 100 with 60 reserved for the owner: (100 - 60) / 2 = 20.
    EXPECT_EQ(take, 20) << "half of what lies above the owner's share";
    EXPECT_EQ(world->user(1)->gb, gb + take);
    const QJsonObject after = qzone("store.enterStore", QStringLiteral("floor_id=21"));
    const QJsonObject chair =
        result(after).value(QLatin1String("chairs")).toObject().value(QLatin1String("301")).toObject();
    EXPECT_EQ(chair.value(QLatin1String("steal")).toInt(), 1);
    // The owner's chair drops from 100 to 80, so the coins are moved and not created, and "steal"
    // marks that this player has taken a share.
    EXPECT_EQ(chair.value(QLatin1String("num")).toString().toInt(), 80);
    EXPECT_EQ(err(call("QzoneApiHost", "guest.checkAllOut", QStringLiteral("floor_id=21"), me.gameCookie)),
              Err::AlreadyCollected);

    const QJsonObject py = call("PengyouApiHost", "guest.checkAllOut", QStringLiteral("floor_id=31"), me.pengyouCookie);
    ASSERT_EQ(err(py), 0);
    const QJsonObject item = result(py).value(QLatin1String("502")).toObject();
    EXPECT_EQ(item.keys(), QStringList{QStringLiteral("101")}) << "an item entry is named by its prop";
    // The same rule applies to props: three pieces with one reserved give (3 - 1) / 2 = 1, which
    // raises the player's stock of prop 101 from two to three.
    EXPECT_EQ(item.value(QLatin1String("101")).toInt(), 1);
    EXPECT_EQ(world->user(1)->props.at(101), 3);
    EXPECT_EQ(err(call("QzoneApiHost", "guest.checkAllOut", QStringLiteral("floor_id=41"), me.gameCookie)),
              Err::NotFriend);
}

TEST_F(Game, BadRequestsAreRefusedNotCrashed)
{
    struct Case {
        const char* name;
        const char* setting;
        QString target;
        QByteArray body;
        bool signedIn;
        int err;
    };
    const QByteArray b = "b=" + gameVersion().toUtf8();
    // Numbers are tested at the edges of their types. The huge floor does not fit in 64 bits, and
    // 4294967297 is 2^32 + 1, which would turn into a valid count of 1 if cut to 32 bits. Floor -5
    // is a proper number and so gives NoFloor, not BadField. The Pengyou case sends the Qzone
    // cookie, hence NotSignedIn.
    const Case cases[] = {
        {"no cookie", "QzoneGameHost", QStringLiteral("/?c=store&a=enterStore"), b + "&floor_id=11", false,
         Err::NotSignedIn},
        {"old version", "QzoneGameHost", QStringLiteral("/?c=store&a=enterStore"), "b=1&floor_id=11", true,
         Err::OldVersion},
        {"no b at all", "QzoneGameHost", QStringLiteral("/?c=user&a=getMilk"), "", true, Err::OldVersion},
        {"missing floor", "QzoneGameHost", QStringLiteral("/?c=guest&a=serviceGuest"), b + "&chair_id=102&prop_id=101",
         true, Err::BadField},
        {"floor not a number", "QzoneGameHost", QStringLiteral("/?c=store&a=upStar"), b + "&floor_id=abc", true,
         Err::BadField},
        {"huge floor", "QzoneGameHost", QStringLiteral("/?c=store&a=upStar"), b + "&floor_id=99999999999999999999999",
         true, Err::BadField},
        {"unknown floor", "QzoneGameHost", QStringLiteral("/?c=store&a=upStar"), b + "&floor_id=-5", true,
         Err::NoFloor},
        {"huge chair", "QzoneGameHost", QStringLiteral("/?c=guest&a=moveGuest"),
         b + "&floor_id=11&chair_id=1e99&to_chair_id=104", true, Err::BadField},
        {"huge prop count", "QzoneGameHost", QStringLiteral("/?c=prop&a=buyPropItem"),
         b + "&prop_id=101&num=4294967297", true, Err::BadField},
        {"unknown command", "QzoneGameHost", QStringLiteral("/?c=guest&a=explode"), b, true, Err::UnknownCommand},
        {"own action on Pengyou", "PengyouGameHost", QStringLiteral("/?c=user&a=getMilk"), b, true, Err::NotSignedIn},
        {"broken form", "QzoneGameHost", QStringLiteral("/?c=store&a=upChair"), b + "&&=&floor_id=11&type=&", true,
         Err::BadField},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // simFetch() sends a GET when the body is empty. The stand-alone "x" keeps the request a
        // POST that has no b field.
        const SimResponse r = simPost(url(*world, c.setting, c.target), c.body.isEmpty() ? QByteArray("x") : c.body,
                                      c.signedIn ? me.gameCookie : QString());
        EXPECT_EQ(r.status, 200);
        const QJsonObject j = r.json();
        // The status is under "errno" or "error" depending on the command, so whichever is present
        // is read. If neither is there the value is -1, which matches no expected number.
        const int e = j.contains(QLatin1String("errno")) ? err(j) : j.value(QLatin1String("error")).toInt(-1);
        EXPECT_EQ(e, c.err) << r.body.constData();
        EXPECT_FALSE(errorText(e).isEmpty()) << "every refusal has a row in the error table";
    }
    // Also shows that the refused getMilk requests above did not use up the day's milk.
    EXPECT_EQ(err(qzone("user.getMilk", QString())), 0) << "the world still plays";
}

TEST_F(Game, EveryCommandOnEveryGameHostAnswersOddInputWithJson)
{
    const char* commands[] = {"store.enterStore", "guest.checkAllOut", "guest.moveGuest",  "guest.serviceGuest",
                              "goder.getGuest",   "goder.invitGuest",  "store.upChair",    "store.upStar",
                              "prop.buyPropItem", "task.getTaskBonus", "user.getHireInfo", "user.addHireMoney",
                              "user.getMilk",     "act.fanpai",        "guest.stealGuest", "friend.refreshFriend"};
    const char* hosts[] = {"QzoneGameHost",  "PengyouGameHost", "QzoneApiHost",
                           "PengyouApiHost", "QzoneFriendHost", "PengyouFriendHost"};
    // The sets are: no fields at all, values that are malformed or out of range, well-formed ids
    // of a stranger's floor, and extremes including the largest signed 64-bit number.
    const QStringList fields = {
        QString(),
        QStringLiteral("floor_id=11&chair_id=x&prop_id=&type=9&position=-1&num=0&tid=abc&id=&is_mb=2"),
        QStringLiteral("floor_id=41&chair_id=601&guest_id=601&steal_floor_id=41&to_chair_id=601&prop_id=101&num=1"),
        QStringLiteral("floor_id=9223372036854775807&chair_id=-1&type=1&steal_floor_id=0&position=2"),
    };
    // Six hosts, sixteen commands and four field sets make 384 requests to one world. Some may
    // succeed and change it, so no particular number is expected, only a JSON answer that has a
    // status member.
    for (const char* host : hosts) {
        const QString cookie =
            QString::fromLatin1(host).startsWith(QLatin1String("Pengyou")) ? me.pengyouCookie : me.gameCookie;
        for (const char* command : commands) {
            for (const QString& f : fields) {
                const QStringList ca = QString::fromLatin1(command).split(QLatin1Char('.'));
                const QByteArray body = "b=" + gameVersion().toUtf8() + (f.isEmpty() ? QByteArray() : "&" + f.toUtf8());
                const SimResponse r =
                    simPost(url(*world, host, QStringLiteral("/?c=%1&a=%2&u=1").arg(ca[0], ca[1])), body, cookie);
                // Stops the test at the first transport failure, since with no answer the
                // remaining requests would only repeat the same error.
                ASSERT_EQ(r.curlCode, 0) << host << " " << command;
                const QJsonObject j = r.json();
                EXPECT_TRUE(j.contains(QLatin1String("errno")) || j.contains(QLatin1String("error")))
                    << host << " " << command << " " << f.toStdString() << ": " << r.body.constData();
            }
        }
    }
}

TEST(DemoWorld, GuestsArriveWorkAndLeaveOverTime)
{
    // Loads no scenario and never starts the listeners. The built-in demo world is watched through
    // direct reads while its clock is moved by hand.
    WorldOptions o;
    o.holdClock = true;
    o.startTime = kT0;
    o.adminListener = false;
    GameWorld world(o);
    // Floor ids here are the owner's uid times ten plus a number: 2 for the demo user's floor and
    // 1 for the friend's, so uid 500103 gives 5001031.
    const qint64 ownFloor = world.demoUid() * 10 + 2;
    const qint64 friendFloor = 500103 * 10 + 1;
    std::set<qint64> ownGuests;
    std::set<qint64> restedAtFriend;
    bool movedAtFriend = false;
    bool finishedAtFriend = false;
    int ownLeft = 0;
    std::map<qint64, qint64> seatedAt; // own floor: guest -> chair
    // Takes 181 samples one minute apart, the first before any time has passed. A guest who comes
    // and goes between two samples is not seen.
    for (int minute = 0; minute <= 180; ++minute) {
        const Floor own = *world.floor(ownFloor);
        std::map<qint64, qint64> now;
        for (const Chair& c : own.chairs) {
            if (c.guest) {
                ownGuests.insert(c.guest->gid);
                now[c.guest->gid] = c.id;
            }
        }
        // Compares by guest id with the previous sample, so a guest who only changed chairs does
        // not count as gone.
        for (const auto& [gid, chair] : seatedAt)
            ownLeft += now.count(gid) ? 0 : 1;
        seatedAt = now;
        const Floor other = *world.floor(friendFloor);
        for (const Chair& c : other.chairs) {
            if (!c.guest)
                continue;
            // The same guest id seen first on a rest chair and later on a work chair proves a
            // move. A guest already at work in the first sample does not count.
            if (c.isRest())
                restedAtFriend.insert(c.guest->gid);
            else if (restedAtFriend.count(c.guest->gid))
                movedAtFriend = true;
            // The test on ot leaves out guests whose work had already ended when the clock
            // started, so only work finished during the run counts.
            finishedAtFriend = finishedAtFriend || (c.guest->st == Finished && c.guest->ot > kT0);
        }
        world.advance(60);
    }
    EXPECT_GT(ownGuests.size(), 4u) << "new guests keep arriving on the demo user's floor";
    EXPECT_GT(ownLeft, 0) << "and leave when nobody serves them";
    EXPECT_TRUE(movedAtFriend) << "a friend's rested guest is moved to work";
    EXPECT_TRUE(finishedAtFriend) << "and finishes there";
}

TEST(GameScale, ManyFriendsOnBothNetworks)
{
    WorldOptions o;
    // Asks for 300 friends over both networks together. Some are on both, so the two lists add up
    // to more than 300 and only their union has that size.
    o.friends = 300;
    o.holdClock = true;
    o.startTime = kT0;
    o.adminListener = false;
    GameWorld world(o);
    const auto me = world.user(world.demoUid());
    ASSERT_TRUE(me.has_value());
    std::set<qint64> qz(me->qzoneFriends.begin(), me->qzoneFriends.end());
    std::set<qint64> py(me->pengyouFriends.begin(), me->pengyouFriends.end());
    std::set<qint64> all = qz;
    all.insert(py.begin(), py.end());
    EXPECT_EQ(all.size(), 300u);
    // Counts the friends found in both lists. The bounds demand a real mixture: at least one
    // shared friend, but not all of them.
    int both = 0;
    for (qint64 uid : qz)
        both += py.count(uid) ? 1 : 0;
    EXPECT_GT(both, 0);
    EXPECT_LT(both, 300);
    for (qint64 uid : all) {
        const auto u = world.user(uid);
        ASSERT_TRUE(u.has_value());
        EXPECT_GE(u->floors.size(), 1u);
        EXPECT_LE(u->floors.size(), 3u);
    }

    // The checks above read the world directly and need no listeners; signing in does.
    ASSERT_TRUE(world.start());
    const SignedIn s = signInThroughHttp(world, world.demoAccount(), world.demoPassword());
    const QString q =
        QStringLiteral("/?c=friend&a=refreshFriend&u=%1&b=%2&v=1").arg(world.demoUid()).arg(gameVersion());
    const QJsonObject list = simGet(url(world, "PengyouFriendHost", q), s.pengyouCookie).json();
    // The friend list has one member per friend, so its size must equal the number of distinct
    // Pengyou friends: none lost at this scale and none from Qzone alone added.
    EXPECT_EQ(static_cast<size_t>(list.value(QLatin1String("result")).toObject().size()), py.size());
}

} // namespace
