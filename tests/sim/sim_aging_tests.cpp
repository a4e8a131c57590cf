// The world over days: the game day that turns at Beijing midnight, and the network that goes down.
#include "GameTables.h"
#include "SimClient.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <curl/curl.h>

using namespace tallosim;

namespace {

// 2011-03-13 15:06:40 in Beijing; that game day ends at kMidnight (2011-03-14 00:00:00 in Beijing).
constexpr qint64 kT0 = 1300000000;
constexpr qint64 kMidnight = 1300032000;

// Me (uid 1) with every daily event open, four guests served today and a guest on chair 102 who
// waits for prop 101; a friend (2) who never signs in.
const char* kScenario = R"({
  "time": 1300000000, "holdClock": true, "arrivals": false,
  "accounts": [ {"uin": "10001", "password": "secret1", "uid": 1} ],
  "users": [
    {"uid": 1, "nickname": "我", "gb": 1000, "task": 4, "props": {"101": 2},
     "floors": [ {"id": 11, "kind": 1, "chairs": [
          {"id": 102, "x": 2, "guest": {"tp": 1, "ac": 101, "st": 2, "endsIn": 30000}},
          {"id": 201, "x": 1} ]} ]},
    {"uid": 2, "nickname": "小龙女", "floors": [ {"id": 21, "kind": 1} ]}
  ]
})";

class World : public ::testing::Test {
protected:
    void SetUp() override
    {
        WorldOptions o;
        o.holdClock = true;
        o.startTime = kT0;
        world = std::make_unique<GameWorld>(o);
        QString error;
        ASSERT_TRUE(world->loadScenarioText(kScenario, &error)) << error.toStdString();
        ASSERT_TRUE(world->start(&error)) << error.toStdString();
        me = signInThroughHttp(*world, QStringLiteral("10001"), QStringLiteral("secret1"));
        ASSERT_FALSE(me.gameCookie.isEmpty());
        admin = QStringLiteral("http://") + world->adminHost();
    }

    SimResponse command(const char* command, const QString& fields = QString())
    {
        const QStringList ca = QString::fromLatin1(command).split(QLatin1Char('.'));
        const QString body =
            QStringLiteral("b=") + gameVersion() + (fields.isEmpty() ? QString() : QLatin1Char('&') + fields);
        return simPost(url(*world, "QzoneGameHost", QStringLiteral("/?c=%1&a=%2").arg(ca[0], ca[1])), body.toUtf8(),
                       me.gameCookie);
    }
    int err(const char* name, const QString& fields = QString())
    {
        const SimResponse r = command(name, fields);
        EXPECT_EQ(r.status, 200) << name << ": curl " << r.curlCode;
        return r.json().value(QLatin1String("errno")).toInt(-1);
    }
    QJsonObject adminGet(const QString& path) { return simGet(admin + path).json(); }
    QJsonObject adminPost(const QString& path, const QByteArray& form)
    {
        return simPost(admin + path, form, QString()).json();
    }
    QJsonObject stateOfMe() { return stateOf(1); }
    QJsonObject stateOf(qint64 uid)
    {
        for (const QJsonValue u : QJsonDocument::fromJson(simGet(admin + QStringLiteral("/state")).body)
                                      .object()
                                      .value(QLatin1String("users"))
                                      .toArray()) {
            if (u.toObject().value(QLatin1String("uid")).toInteger() == uid)
                return u.toObject();
        }
        ADD_FAILURE() << "no user " << uid << " in /state";
        return {};
    }
    // Everything the day holds, done through the game: the landlady, milk, three cards, a fifth
    // guest served and the task reward it brings.
    void doTheDay()
    {
        ASSERT_EQ(err("user.getHireInfo"), 0);
        ASSERT_EQ(err("user.addHireMoney", QStringLiteral("id=2")), 0);
        ASSERT_EQ(err("user.getMilk"), 0);
        for (int position : {3, 2, 1})
            ASSERT_EQ(err("act.fanpai", QStringLiteral("position=%1").arg(position)), 0);
        ASSERT_EQ(err("guest.serviceGuest", QStringLiteral("floor_id=11&chair_id=102&prop_id=101&guest_id=102")), 0);
        ASSERT_EQ(err("task.getTaskBonus", QStringLiteral("tid=1000")), 0);
    }

    std::unique_ptr<GameWorld> world;
    SignedIn me;
    QString admin;
};

TEST_F(World, TheGameDayTurnsAtBeijingMidnightExactly)
{
    doTheDay();
    // 23:59:59 in Beijing: still the same day, everything done stays done.
    world->setTime(kMidnight - 1);
    EXPECT_EQ(err("user.getMilk"), Err::MilkDone);
    EXPECT_EQ(err("user.getHireInfo"), Err::HireDone);
    EXPECT_EQ(err("act.fanpai", QStringLiteral("position=1")), Err::NoCards);
    QJsonObject clock = adminGet(QStringLiteral("/clock"));
    EXPECT_EQ(clock.value(QLatin1String("day")).toString(), QStringLiteral("2011-03-13"));
    EXPECT_EQ(clock.value(QLatin1String("dayEndsIn")).toInteger(), 1);
    EXPECT_TRUE(stateOfMe().value(QLatin1String("days")).toArray().isEmpty());

    // 00:00:00: the first request of the new day finds it all open again and the task back at 0.
    world->advance(1);
    EXPECT_EQ(err("user.getMilk"), 0);
    EXPECT_EQ(err("user.getHireInfo"), 0);
    EXPECT_EQ(err("act.fanpai", QStringLiteral("position=1")), 0);
    EXPECT_EQ(err("task.getTaskBonus", QStringLiteral("tid=1000")), Err::TaskNotDone);
    clock = adminGet(QStringLiteral("/clock"));
    EXPECT_EQ(clock.value(QLatin1String("day")).toString(), QStringLiteral("2011-03-14"));
    EXPECT_EQ(clock.value(QLatin1String("dayEndsIn")).toInteger(), 86400);

    const QJsonObject state = stateOfMe();
    EXPECT_EQ(state.value(QLatin1String("day")).toString(), QStringLiteral("2011-03-14"));
    EXPECT_EQ(state.value(QLatin1String("task")).toInt(), 0);
    EXPECT_EQ(state.value(QLatin1String("cards")).toInt(), 2);
    const QJsonArray days = state.value(QLatin1String("days")).toArray();
    ASSERT_EQ(days.size(), 1);
    const QJsonObject yesterday = days.at(0).toObject();
    EXPECT_EQ(yesterday.value(QLatin1String("date")).toString(), QStringLiteral("2011-03-13"));
    EXPECT_TRUE(yesterday.value(QLatin1String("hire")).toBool());
    EXPECT_TRUE(yesterday.value(QLatin1String("milk")).toBool());
    EXPECT_EQ(yesterday.value(QLatin1String("cards")).toInt(), 3);
    EXPECT_EQ(yesterday.value(QLatin1String("task")).toInt(), 5);
    EXPECT_EQ(yesterday.value(QLatin1String("taskClaimed")).toInt(), 1);
}

TEST_F(World, DaysPassedAtOnceAreEachKept)
{
    ASSERT_EQ(err("user.getMilk"), 0);
    // One step from Sunday afternoon to Tuesday afternoon; the one request that follows turns both days.
    world->advance(2 * 86400);
    EXPECT_EQ(err("user.getMilk"), 0);
    EXPECT_EQ(adminGet(QStringLiteral("/clock")).value(QLatin1String("day")).toString(), QStringLiteral("2011-03-15"));
    QJsonArray days = stateOfMe().value(QLatin1String("days")).toArray();
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days.at(0).toObject().value(QLatin1String("date")).toString(), QStringLiteral("2011-03-13"));
    EXPECT_TRUE(days.at(0).toObject().value(QLatin1String("milk")).toBool());
    EXPECT_EQ(days.at(0).toObject().value(QLatin1String("task")).toInt(), 4);
    EXPECT_EQ(days.at(1).toObject().value(QLatin1String("date")).toString(), QStringLiteral("2011-03-14"));
    EXPECT_FALSE(days.at(1).toObject().value(QLatin1String("milk")).toBool()) << "nobody played that day";
    EXPECT_EQ(days.at(1).toObject().value(QLatin1String("task")).toInt(), 0);
    EXPECT_EQ(stateOf(2).value(QLatin1String("day")).toString(), QStringLiteral("2011-03-15"));
    EXPECT_TRUE(stateOf(2).value(QLatin1String("days")).toArray().isEmpty()) << "a friend plays no daily events";

    // A long absence keeps the newest days only, up to the day before today.
    world->advance(400 * 86400);
    EXPECT_EQ(err("user.getMilk"), 0);
    days = stateOfMe().value(QLatin1String("days")).toArray();
    ASSERT_EQ(days.size(), qsizetype(WorldState::kDaysKept));
    EXPECT_EQ(days.last().toObject().value(QLatin1String("date")).toString(),
              WorldState::dateOfDay(WorldState::dayOf(world->now()) - 1));
}

TEST(GameDay, BeijingDayOfWorldTimes)
{
    struct Case {
        qint64 time;
        const char* date;
    };
    const Case cases[] = {
        {kMidnight - 1, "2011-03-13"}, {kMidnight, "2011-03-14"}, {kMidnight + 86399, "2011-03-14"}, {0, "1970-01-01"},
        {-28800, "1970-01-01"},        {-28801, "1969-12-31"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WorldState::dateOfDay(WorldState::dayOf(c.time)), QString::fromLatin1(c.date)) << c.time;
        EXPECT_LE(WorldState::dayStart(WorldState::dayOf(c.time)), c.time);
        EXPECT_GT(WorldState::dayStart(WorldState::dayOf(c.time) + 1), c.time);
    }
}

// A connection the dead network took: nothing came back, and curl saw the connection fail (reset
// while it was still connecting, or on sending or receiving), not an answer of any kind.
void expectReset(const SimResponse& r, const char* what)
{
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_TRUE(r.curlCode == CURLE_COULDNT_CONNECT || r.curlCode == CURLE_RECV_ERROR || r.curlCode == CURLE_SEND_ERROR)
        << what << ": curl " << r.curlCode;
    EXPECT_TRUE(r.body.isEmpty()) << what;
}

TEST_F(World, OutageResetsEveryGameHostUntilItsEndThenServes)
{
    const QJsonObject started = adminPost(QStringLiteral("/outage"), "seconds=3600");
    EXPECT_TRUE(started.value(QLatin1String("down")).toBool());
    const qint64 journalBefore = world->journal().lastSeq();

    const auto check = [this] {
        return simGet(url(*world, "QQLoginHost", QStringLiteral("/check?uin=10001&appid=15000101&r=0.1")));
    };
    const auto config = [this] {
        return simGet(url(*world, "GameResourceHost", QStringLiteral("/skyscraper/qzone/res/config.xml")));
    };
    expectReset(command("user.getMilk"), "game command");
    expectReset(check(), "sign-in");
    expectReset(config(), "game file");
    EXPECT_EQ(adminGet(QStringLiteral("/clock")).value(QLatin1String("now")).toInteger(), kT0)
        << "the admin endpoint stays up";
    world->advance(3599);
    expectReset(command("user.getMilk"), "last second");
    for (const JournalEntry& e : world->journal().entries(journalBefore))
        EXPECT_EQ(e.listener, QStringLiteral("Admin"))
            << "a reset connection reaches no service: " << e.target.toStdString();

    world->advance(1);
    EXPECT_EQ(err("user.getMilk"), 0);
    EXPECT_EQ(check().status, 200);
    EXPECT_EQ(config().status, 200);

    const QJsonObject after = adminGet(QStringLiteral("/outage"));
    EXPECT_FALSE(after.value(QLatin1String("down")).toBool());
    EXPECT_EQ(after.value(QLatin1String("connections")).toInteger(), 4);
    const QJsonArray spans = after.value(QLatin1String("spans")).toArray();
    ASSERT_EQ(spans.size(), 1);
    const QJsonObject span = spans.at(0).toObject();
    EXPECT_EQ(span.value(QLatin1String("from")).toInteger(), kT0);
    EXPECT_EQ(span.value(QLatin1String("until")).toInteger(), kT0 + 3600);
    EXPECT_EQ(span.value(QLatin1String("connections")).toInteger(), 4);
    const QJsonObject listeners = span.value(QLatin1String("listeners")).toObject();
    EXPECT_EQ(listeners.value(QLatin1String("QzoneGameHost")).toInteger(), 2);
    EXPECT_EQ(listeners.value(QLatin1String("QQLoginHost")).toInteger(), 1);
    EXPECT_EQ(listeners.value(QLatin1String("GameResourceHost")).toInteger(), 1);
}

TEST_F(World, OutageComesBackOnScheduleAndCountsEachSpan)
{
    // Ten minutes a day, from 1000 s after the start, on two days.
    const QJsonObject planned = adminPost(QStringLiteral("/outage"), QByteArray("seconds=600&every=86400&times=2&at=") +
                                                                         QByteArray::number(kT0 + 1000));
    EXPECT_FALSE(planned.value(QLatin1String("down")).toBool());
    ASSERT_EQ(planned.value(QLatin1String("spans")).toArray().size(), 1) << "the next span to come";
    EXPECT_EQ(planned.value(QLatin1String("spans")).toArray().at(0).toObject().value(QLatin1String("from")).toInteger(),
              kT0 + 1000);

    struct Case {
        qint64 at;
        bool served;
    };
    const Case cases[] = {
        {kT0 + 999, true},           {kT0 + 1000, false},
        {kT0 + 1599, false},         {kT0 + 1600, true},
        {kT0 + 86400 + 999, true},   {kT0 + 86400 + 1000, false},
        {kT0 + 86400 + 1599, false}, {kT0 + 2 * 86400 + 1000, true},
    };
    for (const Case& c : cases) {
        world->setTime(c.at);
        const SimResponse r = command("store.enterStore", QStringLiteral("floor_id=11"));
        if (c.served)
            EXPECT_EQ(r.status, 200) << c.at - kT0;
        else
            expectReset(r, "in a span");
    }
    const QJsonObject listed = adminGet(QStringLiteral("/outage"));
    EXPECT_EQ(listed.value(QLatin1String("connections")).toInteger(), 4);
    const QJsonArray spans = listed.value(QLatin1String("spans")).toArray();
    ASSERT_EQ(spans.size(), 2) << "two spans, none to come";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(spans.at(i).toObject().value(QLatin1String("from")).toInteger(), kT0 + 1000 + i * 86400);
        EXPECT_EQ(spans.at(i).toObject().value(QLatin1String("connections")).toInteger(), 2) << i;
    }

    // Cleared in the middle of an outage: served at once, and the counts start again.
    adminPost(QStringLiteral("/outage"), "seconds=60");
    expectReset(command("store.enterStore", QStringLiteral("floor_id=11")), "a new outage");
    EXPECT_TRUE(adminPost(QStringLiteral("/outage/clear"), "all=1").value(QLatin1String("ok")).toBool());
    EXPECT_EQ(command("store.enterStore", QStringLiteral("floor_id=11")).status, 200);
    EXPECT_EQ(adminGet(QStringLiteral("/outage")).value(QLatin1String("connections")).toInteger(), 0);
}

TEST_F(World, OutageRefusesAPlanItCannotKeep)
{
    for (const char* form : {"at=5", "seconds=0", "seconds=ten", "seconds=60&at=soon", "seconds=60&every=30",
                             "seconds=60&times=2", "seconds=60&every=120&times=0"}) {
        EXPECT_EQ(simPost(admin + QStringLiteral("/outage"), form, QString()).status, 400) << form;
    }
    EXPECT_FALSE(adminGet(QStringLiteral("/outage")).value(QLatin1String("spans")).toArray().size() > 0);
    EXPECT_EQ(err("user.getMilk"), 0) << "the network stays up";
}

} // namespace
