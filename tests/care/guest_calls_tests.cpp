// The own-floor calls on guests and the store upgrades: what each sends, how its answer changes the
// chairs, balance and counters, and its lines. A loopback server answers each path as a case needs.
#include "GameServices.h"
#include "ManualClock.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "care/GuestCalls.h"
#include "care/StoreUpgrades.h"
#include "core/HandOver.h"
#include "game/CoinRefusals.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>

namespace {

using Request = RawHttpServer::Request;

// 2026-12-14 10:00:00 on the test clock, as a Beijing Unix time.
constexpr qint32 kNow = 1797213600;

// Used for the default answer and for the bodies given to answer(), except those that already
// begin with "HTTP/".
QByteArray json(const QByteArray& body)
{
    return RawHttpServer::answer(200, {"Content-Type: text/plain"}, body);
}

// Builds a chair from the fields the tests care about and leaves the others at their defaults.
// Guest type 0 stands for an empty chair, and ask is the prop the guest wants.
ChairRecord chair(qint32 id, qint32 level, qint32 guestType, qint32 ask = 0)
{
    ChairRecord c;
    c.Id = id;
    c.Level = level;
    c.GuestType = guestType;
    c.Ask = ask;
    return c;
}

class GuestCallsTest : public ::testing::Test, protected TestServices<ManualClock> {
protected:
    GuestCallsTest()
        : server([this](const Request& r) {
              std::lock_guard lock(mutex);
              auto& queue = answers[r.target];
              if (queue.empty())
                  return std::optional<QByteArray>(json(R"({"errno":0,"result":{}})"));
              QByteArray next = queue.front();
              if (queue.size() > 1)
                  queue.pop_front();
              return std::optional<QByteArray>(next);
          })
    {
        pointAllHostsAt(server.hostPort());
        session.BToken = QStringLiteral("1.2.3");
        state.editErrorLookup([&](auto& rows) { rows = {ErrorEntry{5, QStringLiteral("金币不足")}}; });
        state.editPropLookup([&](auto& rows) { rows = {PropEntry{101, QStringLiteral("洗发水")}}; });
        state.editGuestLookup([&](auto& rows) { rows = {GuestEntry{3, 0, 0, 0, 1, QStringLiteral("白领")}}; });
        state.editOwnFloor([&](OwnFloorInfo& own) {
            own.MyFloors = {{QStringLiteral("801【理发店】"), QStringLiteral("801")}};
            own.selectedFloor = 0;
        });
        state.editUserInfo([&](UserInfo& user) { user.MyGB = 1000; });
        state.addChair(ChairList::MyWorkChair, chair(11, 2, 0));
        state.addChair(ChairList::MyWorkChair, chair(12, 1, 4, 101));
        state.addChair(ChairList::MySleepChair, chair(21, 1, 6));
        state.addChair(ChairList::MySleepChair, chair(22, 1, 0));
        session.CurrentChair = state.chairRef(ChairList::MyWorkChair, 1);
        session.TargetChair = state.chairRef(ChairList::MySleepChair, 0);
    }

    // The answers to a path, in order; the last one repeats.
    void answer(const char* target, std::initializer_list<QByteArray> bodies)
    {
        std::lock_guard lock(mutex);
        auto& queue = answers[QByteArray(target)];
        // Drops what an earlier script left, including its repeating last answer.
        queue.clear();
        // A body starting with "HTTP/" is sent as it stands, which lets a test script a failing
        // status.
        for (const QByteArray& body : bodies)
            queue.push_back(body.startsWith("HTTP/") ? body : json(body));
    }

    QStringList logTexts() const { return logTextsOf(state); }

    QStringList sent() const
    {
        QStringList out;
        for (const Request& r : server.requests())
            out << QString::fromUtf8(r.target + ' ' + r.body);
        return out;
    }

    // A chair of the floor as the driver would choose it from its look: the selected floor, the row, its record.
    ChosenChair chosen(ChairList list, int row) const
    {
        return ChosenChair{QStringLiteral("801"), state.chairRef(list, row),
                           *state.chairRows(list)[size_t(row)].record};
    }

    const ChairRecord& work(int row) const { return *state.chairRows(ChairList::MyWorkChair)[size_t(row)].record; }
    const ChairRecord& rest(int row) const { return *state.chairRows(ChairList::MySleepChair)[size_t(row)].record; }

    std::mutex mutex;
    std::map<QByteArray, std::deque<QByteArray>> answers;
    RawHttpServer server;
};

TEST_F(GuestCallsTest, ACollectionCountsCoinsAndItemsAndClearsTheChairs)
{
    answer("/?c=guest&a=checkAllOut", {R"({"errno":0,"result":{"11":{"g":40},"12":{"g":"80"}}})",
                                       R"({"errno":0,"result":{"12":{"101":3},"11":{"999":2}}})"});
    CheckAllOutOwn(session, QStringLiteral("801"));
    EXPECT_EQ(state.userInfo().MyGB, 1120);
    EXPECT_EQ(state.counter(Counter::MBAdd), 120);
    EXPECT_EQ(state.counter(Counter::checkAllTime), 1);
    EXPECT_EQ(work(1).GuestType, 0);
    EXPECT_EQ(state.status(), QStringLiteral("开始对自己捡东西"));
    CheckAllOutOwn(session, QStringLiteral("801"));
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("[系统]从自家收获:金币120个。"),
                                       QStringLiteral("[系统]从自家收获:洗发水3个,金币0个。")}));
    EXPECT_EQ(sent().first(), QStringLiteral("/?c=guest&a=checkAllOut floor_id=801&b=1.2.3"));
}

TEST_F(GuestCallsTest, ACollectionNamingAChairNotOnTheFloorStopsThere)
{
    answer("/?c=guest&a=checkAllOut", {R"({"errno":0,"result":{"12":{"g":40},"77":{"g":80},"11":{"g":1}}})"});
    CheckAllOutOwn(session, QStringLiteral("801"));
    EXPECT_EQ(work(1).GuestType, 0) << "the chair before the unknown one was cleared";
    EXPECT_EQ(state.counter(Counter::checkAllTime), 1);
    EXPECT_EQ(state.userInfo().MyGB, 1000) << "the coins are not added";
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]收获自己东西失败。")});
}

TEST_F(GuestCallsTest, AMoveSeatsTheGuestOnTheWorkChair)
{
    answer("/?c=guest&a=moveGuest", {R"({"errno":-1,"result":{"tp":6,"ac":101,"st":2,"ha":40,"ot":900}})"});
    MoveGuest(session, chosen(ChairList::MySleepChair, 0), chosen(ChairList::MyWorkChair, 1));
    EXPECT_EQ(sent(), QStringList{QStringLiteral(
                          "/?c=guest&a=moveGuest b=1.2.3&floor_id=801&chair_id=21&guest_id=12&to_chair_id=12")});
    EXPECT_EQ(rest(0).GuestType, 0);
    EXPECT_EQ(work(1).GuestType, 6);
    EXPECT_EQ(work(1).EndTime, kNow + 900);
    EXPECT_EQ(state.counter(Counter::stealTime), 1);
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]移动顾客成功。")}) << "errno -1 is a success";

    // A rest chair without a guest: nothing at all.
    state.clearLog();
    state.setStatus(QString());
    MoveGuest(session, chosen(ChairList::MySleepChair, 1), chosen(ChairList::MyWorkChair, 1));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(logTexts().isEmpty());
    EXPECT_EQ(state.status(), QString());
}

TEST_F(GuestCallsTest, AServiceMissingItsPropBuysTenAndServesOnceMore)
{
    state.setCounter(Counter::servicetime, 4);
    answer("/?c=guest&a=serviceGuest",
           {R"({"errno":114})", R"({"errno":0,"result":{"tp":4,"ac":0,"st":3,"ha":50,"ot":"600","gcredit":7}})"});
    ServiceGuest(session, chosen(ChairList::MyWorkChair, 1));
    EXPECT_EQ(sent(),
              (QStringList{
                  QStringLiteral("/?c=guest&a=serviceGuest b=1.2.3&floor_id=801&chair_id=12&prop_id=101&guest_id=12"),
                  QStringLiteral("/?c=prop&a=buyPropItem damond=0&prop_id=101&num=10&b=1.2.3"),
                  QStringLiteral("/?c=guest&a=serviceGuest b=1.2.3&floor_id=801&chair_id=12&prop_id=101&guest_id=12"),
                  QStringLiteral("/?c=task&a=getTaskBonus tid=1000&b=1.2.3")}));
    EXPECT_EQ(state.counter(Counter::servicetime), 5) << "counted once";
    EXPECT_EQ(work(1).State, 3);
    EXPECT_EQ(work(1).EndTime, kNow + 600);
    EXPECT_EQ(logTexts(),
              (QStringList{QStringLiteral("[系统]购买道具成功。"), QStringLiteral("[系统]服务顾客成功,信誉增加：7。"),
                           QStringLiteral("[系统]任务完成。")}));
}

TEST_F(GuestCallsTest, AServiceThatKeepsMissingItsPropBuysOnlyOnce)
{
    answer("/?c=guest&a=serviceGuest", {R"({"errno":114})"});
    answer("/?c=prop&a=buyPropItem", {R"({"errno":5})"});
    ServiceGuest(session, chosen(ChairList::MyWorkChair, 1));
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("[系统]购买道具失败，错误:金币不足。"),
                                       QStringLiteral("[系统]服务顾客失败，错误未知。")}));
}

// A prop the game would not sell for want of coins is not bought again for the next guest who asks for it
// until the coins have grown: the service's refusal is then the only request and the only line.
TEST_F(GuestCallsTest, APropRefusedForWantOfCoinsIsBoughtAgainOnlyOnceTheCoinsHaveGrown)
{
    answer("/?c=guest&a=serviceGuest", {R"({"errno":114})"});
    answer("/?c=prop&a=buyPropItem", {R"({"errno":5})"});
    const QString service =
        QStringLiteral("/?c=guest&a=serviceGuest b=1.2.3&floor_id=801&chair_id=12&prop_id=101&guest_id=12");
    const QString buy = QStringLiteral("/?c=prop&a=buyPropItem damond=0&prop_id=101&num=10&b=1.2.3");
    const QString refused = QStringLiteral("[系统]服务顾客失败，错误未知。");
    struct Step {
        const char* what;
        qint64 coins;
        QStringList sent;
        QStringList lines;
    };
    const Step steps[] = {
        {"refused at 1000",
         1000,
         {service, buy, service},
         {QStringLiteral("[系统]购买道具失败，错误:金币不足。"), refused}},
        {"still 1000", 1000, {service}, {refused}},
        {"fewer", 400, {service}, {refused}},
        {"1001", 1001, {service, buy, service}, {QStringLiteral("[系统]购买道具失败，错误:金币不足。"), refused}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        state.clearLog();
        state.editUserInfo([&](UserInfo& user) { user.MyGB = step.coins; });
        const qsizetype before = sent().size();
        ServiceGuest(session, chosen(ChairList::MyWorkChair, 1));
        EXPECT_EQ(sent().mid(before), step.sent);
        EXPECT_EQ(logTexts(), step.lines);
    }
}

TEST_F(GuestCallsTest, TheTaskIsClaimedAtEveryFifthService)
{
    struct Case {
        qint64 before;
        bool claims;
    };
    const Case cases[] = {{4, true}, {5, false}, {9, true}};
    answer("/?c=guest&a=serviceGuest", {R"({"errno":0,"result":{"tp":4,"ot":"60","gcredit":1}})"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        state.setCounter(Counter::servicetime, c.before);
        const size_t before = server.requests().size();
        ServiceGuest(session, chosen(ChairList::MyWorkChair, 1));
        EXPECT_EQ(server.requests().size() - before, c.claims ? 2u : 1u);
        EXPECT_EQ(state.counter(Counter::servicetime), c.before + 1);
    }
}

TEST_F(GuestCallsTest, TheFortuneBabyInvitesAndPlacesAGuest)
{
    answer("/?c=goder&a=getGuest",
           {R"({"errno":0,"result":{"g_id":3}})", R"({"errno":0,"result":{"g_id":9}})", R"({"errno":-1})"});
    GoderGetGuest(session, QStringLiteral("801"));
    GoderGetGuest(session, QStringLiteral("801"));
    GoderGetGuest(session, QStringLiteral("801"));
    answer("/?c=goder&a=invitGuest", {R"({"errno":0,"result":{"g_id":"22","tp":3,"ac":101,"st":1,"ha":20,"ot":300}})",
                                      R"({"errno":0,"result":{"g_id":99,"tp":3}})"});
    GoderInviteGuest(session, QStringLiteral("801"));
    EXPECT_EQ(session.TargetChair.index, 1);
    EXPECT_EQ(rest(1).GuestType, 3);
    EXPECT_EQ(rest(1).EndTime, kNow + 300);
    GoderInviteGuest(session, QStringLiteral("801"));
    EXPECT_FALSE(session.TargetChair.isSet()) << "a chair the floor does not show leaves TargetChair unset";
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("[系统]从招财宝宝处邀请顾客白领成功。"),
                                       QStringLiteral("[系统]从招财宝宝邀请顾客失败。"),
                                       QStringLiteral("[系统]从招财宝宝邀请顾客失败。"),
                                       QStringLiteral("[系统]从招财宝宝处移动顾客成功。"),
                                       QStringLiteral("[系统]从招财宝宝移动顾客失败。")}));
    EXPECT_EQ(sent().first(), QStringLiteral("/?c=goder&a=getGuest floor_id=801&b=1.2.3"));
}

TEST_F(GuestCallsTest, UpgradesAndOpeningsChangeTheirChairs)
{
    answer("/?c=store&a=upChair", {R"({"errno":0,"result":{"lv":3}})", R"({"errno":0,"result":{"lv":2}})",
                                   R"({"errno":0,"result":{"id":23,"x":1,"y":3,"lv":1}})", R"({"errno":5})"});
    UpgradeWorkChair(session, chosen(ChairList::MyWorkChair, 1));
    UpgradeRestChair(session, chosen(ChairList::MySleepChair, 0));
    OpenRestChair(session, QStringLiteral("801"));
    OpenWorkChair(session, QStringLiteral("801"));
    EXPECT_EQ(work(1).Level, 3);
    EXPECT_EQ(rest(0).Level, 2);
    ASSERT_EQ(state.chairRows(ChairList::MySleepChair).size(), 3u);
    EXPECT_EQ(rest(2).Id, 23);
    EXPECT_EQ(rest(2).GuestType, 0);
    EXPECT_EQ(state.chairRows(ChairList::MyWorkChair).size(), 2u) << "a refused opening adds no row";
    EXPECT_EQ(state.userInfo().MyGB, 1000) << "no handler changes the balance";
    EXPECT_EQ(sent(),
              (QStringList{QStringLiteral("/?c=store&a=upChair type=2&chair_id=12&floor_id=801&is_mb=0&b=1.2.3"),
                           QStringLiteral("/?c=store&a=upChair type=1&chair_id=21&floor_id=801&is_mb=0&b=1.2.3"),
                           QStringLiteral("/?c=store&a=upChair floor_id=801&type=1&is_mb=0&b=1.2.3"),
                           QStringLiteral("/?c=store&a=upChair floor_id=801&type=2&is_mb=0&b=1.2.3")}));
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("[系统]升级我的工作椅子成功。"),
                                       QStringLiteral("[系统]升级我的休息椅子成功。"),
                                       QStringLiteral("[系统]新开我的休息椅子成功。"),
                                       QStringLiteral("[系统]打开我的椅子失败，错误:金币不足。")}));

    state.clearLog();
    answer("/?c=store&a=upChair", {"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
    UpgradeRestChair(session, chosen(ChairList::MySleepChair, 0));
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]升级用户休息椅子失败。")});
}

// Which refusals hold a purchase back: a text of the error table that names a want of coins, against the
// balance it names ("楼币" the building coins, any other coin the coins). Other refusals, numbers the table
// does not know and failures hold nothing; a purchase made clears its refusal.
TEST_F(GuestCallsTest, OnlyARefusalForWantOfCoinsHoldsThePurchaseBackAgainstTheBalanceItNames)
{
    state.editErrorLookup([&](auto& rows) {
        rows = {ErrorEntry{101, QStringLiteral("金币不足")}, ErrorEntry{102, QStringLiteral("楼币不足")},
                ErrorEntry{107, QStringLiteral("楼层等级不足，不能升星")},
                ErrorEntry{114, QStringLiteral("道具不足，请先购买道具")},
                ErrorEntry{50, QStringLiteral("椅子数量已达上限，请先升星")}};
    });
    state.editUserInfo([&](UserInfo& user) { user.MyMB = 300; });
    const QByteArray failed = "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    struct Case {
        const char* name;
        QByteArray answer;
        bool held;             // at the same balances
        bool heldCoinsMore;    // the coins one more
        bool heldBuildingMore; // the building coins one more
    };
    const Case cases[] = {
        {"金币不足", R"({"errno":101})", true, false, true},
        {"楼币不足", R"({"errno":102})", true, true, false},
        {"楼层等级不足", R"({"errno":107})", false, false, false},
        {"道具不足", R"({"errno":114})", false, false, false},
        {"椅子数量已达上限", R"({"errno":50})", false, false, false},
        {"not in the table", R"({"errno":999})", false, false, false},
        {"failed", failed, false, false, false},
    };
    const QString opening = Purchase::openWorkChair(2); // the floor shows two work chairs
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.refusedForCoins = {};
        answer("/?c=store&a=upChair", {c.answer});
        EXPECT_FALSE(OpenWorkChair(session, QStringLiteral("801")));
        const Balances now = Balances::of(state.userInfo());
        EXPECT_EQ(session.refusedForCoins.holds(opening, now), c.held);
        EXPECT_EQ(session.refusedForCoins.holds(opening, Balances{*now.coins + 1, now.buildingCoins}), c.heldCoinsMore);
        EXPECT_EQ(session.refusedForCoins.holds(opening, Balances{now.coins, *now.buildingCoins + 1}),
                  c.heldBuildingMore);
        EXPECT_FALSE(session.refusedForCoins.holds(Purchase::openWorkChair(3), now)) << "another price step";
        EXPECT_EQ(state.chairRows(ChairList::MyWorkChair).size(), 2u);
    }

    // Refused, then made at a grown balance: the refusal is gone, whatever the balance does next.
    answer("/?c=store&a=upChair", {R"({"errno":101})", R"({"errno":0,"result":{"id":13,"x":2,"y":3,"lv":1}})"});
    session.refusedForCoins = {};
    EXPECT_FALSE(OpenWorkChair(session, QStringLiteral("801")));
    state.editUserInfo([&](UserInfo& user) { user.MyGB = 5000; });
    EXPECT_TRUE(OpenWorkChair(session, QStringLiteral("801")));
    EXPECT_TRUE(session.refusedForCoins.isEmpty());
}

TEST_F(GuestCallsTest, TheStarAndThePropPurchase)
{
    state.editUserInfo([&](UserInfo& user) { user.MyMB = 50000; });
    answer("/?c=store&a=upStar", {R"({"errno":0,"result":{"star":3,"gb":"30000"}})", R"({"errno":0,"result":{}})",
                                  R"({"errno":0,"result":{"star":4}})"});
    UpStar(session, QStringLiteral("801"));
    EXPECT_EQ(state.ownFloor().MyFloorStar, 3);
    EXPECT_EQ(state.userInfo().MyMB, 20000);
    UpStar(session, QStringLiteral("801"));
    UpStar(session, QStringLiteral("801"));
    EXPECT_EQ(state.ownFloor().MyFloorStar, 4) << "the star shows before the missing price fails the call";
    EXPECT_EQ(state.userInfo().MyMB, 20000);
    answer("/?c=prop&a=buyPropItem", {R"({"errno":0})", R"({"errno":-2})"});
    BuyProp(session, chosen(ChairList::MyWorkChair, 1));
    BuyProp(session, chosen(ChairList::MyWorkChair, 1));
    EXPECT_EQ(logTexts(),
              (QStringList{QStringLiteral("[系统]升级主人楼层成功。"), QStringLiteral("[系统]升星失败。"),
                           QStringLiteral("[系统]购买道具成功。"), QStringLiteral("[系统]购买道具成功。")}));
}

// Only a raise the answer shows counts as bought (the driver books it in the ledger), and a building-coin
// balance that was never read is not made a debt.
TEST_F(GuestCallsTest, AStarRaiseIsBoughtOnlyWhenTheAnswerShowsIt)
{
    struct Case {
        const char* name;
        QByteArray answer;
        std::optional<qint64> mbBefore;
        bool bought;
        std::optional<qint64> mbAfter;
    };
    const Case cases[] = {
        {"raised", R"({"errno":0,"result":{"star":3,"gb":"30000"}})", 50000, true, 20000},
        {"raised, the balance never read", R"({"errno":0,"result":{"star":3,"gb":"30000"}})", std::nullopt, true,
         std::nullopt},
        {"an answer without a star", R"({"errno":0,"result":{}})", 50000, false, 50000},
        {"a star without its price", R"({"errno":0,"result":{"star":4}})", 50000, false, 50000},
        {"refused", R"({"errno":5})", 50000, false, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.editUserInfo([&](UserInfo& user) { user.MyMB = c.mbBefore; });
        answer("/?c=store&a=upStar", {c.answer});
        EXPECT_EQ(UpStar(session, QStringLiteral("801")), c.bought);
        EXPECT_EQ(state.userInfo().MyMB, c.mbAfter);
    }
}

} // namespace
