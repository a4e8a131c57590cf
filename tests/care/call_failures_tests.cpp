// Refusals and failed requests of the calls a pass makes on guests, at home and at friends: each writes
// its own line — the error table's text when the table knows the number, the unknown-error line when
// it does not, the failure line when the request goes wrong — and a refused or failed move, service,
// collection or lure leaves chairs, balance and counters as they were.
#include "GameRecords.h"
#include "GameServices.h"
#include "ManualClock.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "care/GuestCalls.h"
#include "core/HandOver.h"
#include "friends/FriendLure.h"
#include "friends/FriendRoster.h"
#include "friends/FriendStore.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

namespace {

using Request = RawHttpServer::Request;

QByteArray json(const QByteArray& body)
{
    return RawHttpServer::answer(200, {"Content-Type: text/plain"}, body);
}

const QByteArray Broken = RawHttpServer::answer(500, {}, "down");

ChairRecord chair(qint32 id, qint32 level, qint32 guestType, qint32 state = 0)
{
    ChairRecord c;
    c.Id = id;
    c.Level = level;
    c.GuestType = guestType;
    c.State = state;
    c.Ask = guestType > 0 ? 101 : 0;
    c.Ha = guestType > 0 ? 20 : 0;
    c.EndTime = guestType > 0 ? 1797213600 - 5 : 0;
    c.Num = guestType > 0 ? 9 : 0;
    return c;
}

class CallFailuresTest : public ::testing::Test, public TestServices<ManualClock> {
public: // the case tables reach the fixture through a reference
    CallFailuresTest()
        : server([this](const Request& r) {
              std::lock_guard lock(mutex);
              for (const auto& [prefix, raw] : answers) {
                  if (r.target.startsWith(prefix))
                      return std::optional<QByteArray>(raw);
              }
              return std::optional<QByteArray>(json(R"({"errno":0,"error":0,"result":{}})"));
          })
    {
        pointAllHostsAt(server.hostPort());
        timeSettings.set(quickTimings());
        session.BToken = QStringLiteral("1.2.3");
        session.GameUid = QStringLiteral("500001");
        state.editErrorLookup([&](auto& rows) { rows = {ErrorEntry{12, QStringLiteral("店铺已关门")}}; });
        state.editPropLookup([&](auto& rows) { rows = {PropEntry{101, QStringLiteral("洗发水")}}; });
        state.editOwnFloor([&](OwnFloorInfo& own) {
            own.MyFloors = {{QStringLiteral("801【理发店】"), QStringLiteral("801")}};
            own.selectedFloor = 0;
        });
        state.editUserInfo([&](UserInfo& user) { user.MyGB = 1000; });
        state.setCounter(Counter::servicetime, 3);
        state.addFriends({friendOf(1, 1, "甲", "31|1"), friendOf(2, 0, "乙", "31|1")});
    }

    // The floors as a pass would meet them: a working guest waiting for service and a resting guest at
    // home, a free rest chair for a lure, and a friend's floor with a guest to lure and one to collect.
    void layOutFloors()
    {
        for (ChairList list :
             {ChairList::MyWorkChair, ChairList::MySleepChair, ChairList::ParseWork, ChairList::ParseSleep})
            state.clearChairs(list);
        state.addChair(ChairList::MyWorkChair, chair(11, 2, 4, 2));
        state.addChair(ChairList::MySleepChair, chair(21, 1, 6, 1));
        state.addChair(ChairList::MySleepChair, chair(22, 1, 0));
        state.addChair(ChairList::ParseWork, chair(41, 1, 3, 4));
        state.addChair(ChairList::ParseSleep, chair(51, 1, 5, 1));
        state.editParseLayer([&](ParseLayerInfo& layer) { layer.FriendFloor = QStringLiteral("31"); });
        session.CurrentChair = state.chairRef(ChairList::MyWorkChair, 0);
        session.TargetChair = state.chairRef(ChairList::MySleepChair, 0);
        session.OtherChair = state.chairRef(ChairList::ParseSleep, 0);
    }

    // Everything a refused or failed call must leave alone, as one text.
    QString traces()
    {
        QStringList out;
        for (ChairList list :
             {ChairList::MyWorkChair, ChairList::MySleepChair, ChairList::ParseWork, ChairList::ParseSleep}) {
            for (const ChairRow& row : state.chairRows(list)) {
                const ChairRecord c = row.record.value_or(ChairRecord{});
                out << QStringLiteral("%1:%2/%3/%4/%5/%6/%7/%8/%9")
                           .arg(c.Id)
                           .arg(c.GuestType)
                           .arg(c.Ask)
                           .arg(c.State)
                           .arg(c.Ha)
                           .arg(c.EndTime)
                           .arg(c.Num)
                           .arg(c.Level)
                           .arg(c.Steal);
            }
        }
        out << QString::number(state.userInfo().MyGB.value_or(-1));
        for (Counter c : {Counter::FriendEnterTime, Counter::MBAdd, Counter::checkAllTime, Counter::servicetime,
                          Counter::stealTime})
            out << QString::number(state.counter(c));
        out << QString::number(state.friendRows().size());
        return out.join(u' ');
    }

    ScopedDataRoot dataRoot;
    std::mutex mutex;
    std::map<QByteArray, QByteArray> answers;
    RawHttpServer server;
};

TEST_F(CallFailuresTest, EachRefusalAndFailureIsItsOwnLineAndChangesNothing)
{
    using Call = std::function<void(CallFailuresTest&)>;
    // The own chairs as the driver would choose them from its look at the floor.
    const auto chosen = [](CallFailuresTest& t, ChairList list, int row) {
        return ChosenChair{QStringLiteral("801"), t.state.chairRef(list, row),
                           *t.state.chairRows(list)[size_t(row)].record};
    };
    const Call move = [chosen](CallFailuresTest& t) {
        MoveGuest(t.session, chosen(t, ChairList::MySleepChair, 0), chosen(t, ChairList::MyWorkChair, 0));
    };
    const Call serve = [chosen](CallFailuresTest& t) { ServiceGuest(t.session, chosen(t, ChairList::MyWorkChair, 0)); };
    const Call collectAtHome = [](CallFailuresTest& t) { CheckAllOutOwn(t.session, QStringLiteral("801")); };
    const auto atFriend = [](int row, void (*call)(GameSession&)) {
        return Call([row, call](CallFailuresTest& t) {
            t.session.CurrentFriend = t.state.friendRef(row);
            if (call == &StealGuest)
                t.session.TargetChair = t.state.chairRef(ChairList::MySleepChair, 1);
            call(t.session);
        });
    };
    const Call lureQzone = atFriend(0, &StealGuest);
    const Call lurePengyou = atFriend(1, &StealGuest);
    const Call collectQzone = atFriend(0, &CheckAllOutFriend);
    const Call collectPengyou = atFriend(1, &CheckAllOutFriend);

    struct Case {
        const char* name;
        Call call;
        QByteArray path;
        QByteArray answer;
        QString line;
    };
    const QByteArray known = json(R"({"errno":12,"error":12})");
    const QByteArray unknown = json(R"({"errno":99,"error":99})");
    const Case cases[] = {
        {"move refused, known", move, "/?c=guest&a=moveGuest", known,
         QStringLiteral("[系统]移动顾客失败，错误：店铺已关门。")},
        {"move refused, unknown", move, "/?c=guest&a=moveGuest", unknown,
         QStringLiteral("[系统]移动顾客失败,错误未知。")},
        {"move failed", move, "/?c=guest&a=moveGuest", Broken, QStringLiteral("[系统]移动顾客失败。")},
        {"service refused, known", serve, "/?c=guest&a=serviceGuest", known,
         QStringLiteral("[系统]服务顾客失败,错误:店铺已关门。")},
        {"service refused, unknown", serve, "/?c=guest&a=serviceGuest", unknown,
         QStringLiteral("[系统]服务顾客失败，错误未知。")},
        {"service failed", serve, "/?c=guest&a=serviceGuest", Broken, QStringLiteral("[系统]服务顾客失败。")},
        {"home collection refused, known", collectAtHome, "/?c=guest&a=checkAllOut", known,
         QStringLiteral("[系统]从自家收获物品失败,错误:店铺已关门。")},
        {"home collection refused, unknown", collectAtHome, "/?c=guest&a=checkAllOut", unknown,
         QStringLiteral("[系统]从自家收获物品失败,错误未知。")},
        {"home collection failed", collectAtHome, "/?c=guest&a=checkAllOut", Broken,
         QStringLiteral("[系统]收获自己东西失败。")},
        {"Qzone lure refused, known", lureQzone, "/?c=guest&a=stealGuest", known,
         QStringLiteral("[空间]从好友【甲】家偷人失败:店铺已关门。")},
        {"Qzone lure refused, unknown", lureQzone, "/?c=guest&a=stealGuest", unknown,
         QStringLiteral("[空间]从好友【甲】家偷人失败。")},
        {"Qzone lure failed", lureQzone, "/?c=guest&a=stealGuest", Broken,
         QStringLiteral("[空间]从好友【甲】第31层数偷人失败。")},
        {"Pengyou lure refused, known", lurePengyou, "/?c=guest&a=stealGuest", known,
         QStringLiteral("[朋友]从好友【乙】家偷人失败:店铺已关门。")},
        {"Pengyou lure refused, unknown", lurePengyou, "/?c=guest&a=stealGuest", unknown,
         QStringLiteral("[朋友]从好友【乙】家偷人失败。")},
        {"Pengyou lure failed", lurePengyou, "/?c=guest&a=stealGuest", Broken,
         QStringLiteral("[朋友]从好友【乙】第31层数偷人失败。")},
        {"Qzone collection refused, known", collectQzone, "/?c=guest&a=checkAllOut", known,
         QStringLiteral("[空间]从好友【甲】家第31楼层收获物品失败,错误:店铺已关门。")},
        {"Qzone collection refused, unknown", collectQzone, "/?c=guest&a=checkAllOut", unknown,
         QStringLiteral("[空间]从好友【甲】家第31楼层收获物品失败,错误未知。")},
        {"Qzone collection failed", collectQzone, "/?c=guest&a=checkAllOut", Broken,
         QStringLiteral("[空间]到好友【甲】家第31层收东西失败。")},
        {"Pengyou collection refused, known", collectPengyou, "/?c=guest&a=checkAllOut", known,
         QStringLiteral("[校友]从好友【乙】家第31楼层收获物品失败,错误:店铺已关门。")},
        {"Pengyou collection refused, unknown", collectPengyou, "/?c=guest&a=checkAllOut", unknown,
         QStringLiteral("[校友]从好友【乙】家第31楼层收获物品失败,错误未知。")},
        {"Pengyou collection failed", collectPengyou, "/?c=guest&a=checkAllOut", Broken,
         QStringLiteral("[校友]到好友【乙】家第31层收东西失败。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layOutFloors();
        state.clearLog();
        {
            std::lock_guard lock(mutex);
            answers = {{c.path, c.answer}};
        }
        const size_t sentBefore = server.requests().size();
        const QString before = traces();
        c.call(*this);
        EXPECT_EQ(server.requests().size(), sentBefore + 1) << "one request, no second try";
        EXPECT_EQ(logTextsOf(state), QStringList{c.line});
        EXPECT_EQ(traces(), before);
    }
}

// The friend lists and the floor visits on both networks: a number the error table does not know is
// said as unknown, one it knows by its text.
TEST_F(CallFailuresTest, FriendListsAndVisitsSayAnUnknownErrorAsUnknown)
{
    using Call = std::function<void(CallFailuresTest&)>;
    const auto visit = [](int row) {
        return Call([row](CallFailuresTest& t) {
            t.session.CurrentFriend = t.state.friendRef(row);
            t.state.editParseLayer([&](ParseLayerInfo& layer) { layer.FriendFloor = QStringLiteral("31"); });
            EnterFriendStore(t.session);
        });
    };
    struct Case {
        const char* name;
        Call call;
        QByteArray path;
        QByteArray answer;
        QString line;
    };
    const Call qzoneList = [](CallFailuresTest& t) { RefreshQzoneFriend(t.session); };
    const Call pengyouList = [](CallFailuresTest& t) { RefreshPengyouFriend(t.session); };
    const Case cases[] = {
        {"Qzone list, unknown", qzoneList, "/?c=friend", json(R"({"error":99})"),
         QStringLiteral("[空间]加载好友失败，错误未知。")},
        {"Pengyou list, unknown", pengyouList, "/?c=friend", json(R"({"error":99})"),
         QStringLiteral("[朋友]加载好友失败，错误未知。")},
        {"Pengyou list, known", pengyouList, "/?c=friend", json(R"({"error":12})"),
         QStringLiteral("[朋友]加载好友失败，错误：店铺已关门")},
        {"Pengyou list failed", pengyouList, "/?c=friend", Broken, QStringLiteral("[朋友]获取好友信息失败。")},
        {"Qzone visit, unknown", visit(0), "/?c=store&a=enterStore", json(R"({"error":99})"),
         QStringLiteral("[空间]获取好友【甲】第31楼层信息出错,错误未知。")},
        {"Pengyou visit, unknown", visit(1), "/?c=store&a=enterStore", json(R"({"error":99})"),
         QStringLiteral("[朋友]获取好友【乙】第31楼层信息出错,错误未知。")},
        {"Qzone visit, known", visit(0), "/?c=store&a=enterStore", json(R"({"error":12})"),
         QStringLiteral("[空间]获取好友【甲】第31楼层信息出错:店铺已关门。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        {
            std::lock_guard lock(mutex);
            answers = {{c.path, c.answer}};
        }
        const size_t friendsBefore = state.friendRows().size();
        c.call(*this);
        EXPECT_EQ(logTextsOf(state), QStringList{c.line});
        EXPECT_EQ(state.friendRows().size(), friendsBefore) << "a refused or failed list keeps the rows";
    }
}

} // namespace
