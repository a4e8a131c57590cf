// The own-care driver over scripted floors: which calls it makes, in which order, against the price
// and target tables and its running balance, and where it leaves the next care time.
#include "ManualClock.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "care/OwnCareDriver.h"
#include "core/HandOver.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "store/TalloStore.h"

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

class OwnCareTest : public ::testing::Test {
protected:
    OwnCareTest()
        : store(clock), ui(&uiContext), server([this](const Request& r) {
              std::lock_guard lock(mutex);
              const auto found = answers.find(r.target);
              return std::optional<QByteArray>(found == answers.end() ? json(R"({"errno":5})") : found->second);
          }),
          context{clock, store, ui, timeSettings, configSettings, {}, {}}, session(context)
    {
        for (const QString& name : HostSettings::names())
            context.hosts.set(name, server.hostPort());
        timeSettings.set(QuickTimings());
        session.BToken = QStringLiteral("1");
        store.ownFloor().MyFloors = {{QStringLiteral("801【理发店】"), QStringLiteral("801")}};
    }

    void floor(const QByteArray& answer)
    {
        std::lock_guard lock(mutex);
        answers["/?c=store&a=enterStore"] = answer;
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

    ManualClock clock;
    TalloStore store;
    QObject uiContext;
    UiHandOver ui;
    std::mutex mutex;
    std::map<QByteArray, QByteArray> answers;
    RawHttpServer server;
    SettingsHolder<TimeSettings> timeSettings;
    SettingsHolder<ConfigSettings> configSettings;
    TalloContext context;
    GameSession session;
};

TEST(OwnCareTablesTest, PricesAndTargetsFollowTheirTables)
{
    using namespace OwnCareTables;
    EXPECT_EQ(StarPrice(1), 10000);
    EXPECT_EQ(StarPrice(6), 1200000);
    EXPECT_EQ(StarPrice(7), 0);
    EXPECT_EQ(StarPrice(0), 0);
    EXPECT_EQ(WorkChairsWanted(0), 5);
    EXPECT_EQ(WorkChairsWanted(7), 15);
    EXPECT_EQ(RestChairsWanted(0), 3);
    EXPECT_EQ(RestChairsWanted(8), 6);
    EXPECT_EQ(WorkChairOpenPrice(7), 3000);
    EXPECT_EQ(WorkChairOpenPrice(15), 0);
    EXPECT_EQ(RestChairOpenPrice(5), 40000);
    EXPECT_EQ(RestChairOpenPrice(6), 0);
    EXPECT_EQ(ChairUpgradePrice(3), 15000);
    EXPECT_EQ(ChairUpgradePrice(7), 0);
}

TEST_F(OwnCareTest, NoFloorsOnlyShowTheStatusAndSetTheNextCareTime)
{
    store.ownFloor().MyFloors.clear();
    CareForOwnFloors(session);
    EXPECT_EQ(session.NextCareTime.load(), kNow + 5400);
    EXPECT_EQ(store.status(), QStringLiteral("开始对自己进行护理..."));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(store.ownFloor().MyFloorsEnabled);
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
        {"level 10, star 1, 10000 coins: raised", kLevel10, 1, 10000, level9, {QStringLiteral("store.upStar")}, 0},
        {"5 work chairs, 1000 coins: one opening", 0, 1, 1000, fiveWork, {QStringLiteral("store.upChair")}, 0},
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
        EXPECT_EQ(store.userInfo().MyGB, c.balanceAfter);
    }
}

TEST_F(OwnCareTest, RefusedOpeningsAreRetriedAtTheSamePriceWhileTheRunningBalanceAllows)
{
    std::vector<Chair> chairs;
    for (int i = 0; i < 5; ++i)
        chairs.push_back({100 + i, 2, 2, 3, 3, 3600});
    for (int i = 0; i < 4; ++i)
        chairs.push_back({200 + i, 1, 2, 3, 1, 3600});
    floor(floorAnswer(0, 2, 2500, 3600, chairs));
    CareForOwnFloors(session);
    EXPECT_EQ(commands(), (QStringList{QStringLiteral("store.upChair"), QStringLiteral("store.upChair")}));
    EXPECT_EQ(store.userInfo().MyGB, 500);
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
    EXPECT_EQ(store.ownFloor().MyGoder, kNow - 12600 + 10800);
    EXPECT_EQ(session.NextCareTime.load(), 0) << "an empty work chair is left: care is due again at once";
    EXPECT_EQ(store.ownFloor().selectedFloor, 0);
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
    store.ownFloor().MyFloors = {{QStringLiteral("801"), QStringLiteral("801")},
                                 {QStringLiteral("802"), QStringLiteral("802")}};
    std::vector<Chair> chairs;
    for (int i = 0; i < 6; ++i)
        chairs.push_back({100 + i, 2, 1, 3, 3, 3600 - i * 100});
    for (int i = 0; i < 3; ++i)
        chairs.push_back({200 + i, 1, 1, 3, 1, 3600});
    floor(floorAnswer(0, 1, 0, 3600, chairs));
    CareForOwnFloors(session);
    EXPECT_EQ(session.NextCareTime.load(), kNow + 3100);
    EXPECT_TRUE(store.ownFloor().MyFloorsEnabled);
    EXPECT_EQ(store.ownFloor().selectedFloor, 1) << "each floor was selected in turn";
}

} // namespace
