// The worker's construction against the bundled game world: the session bootstrap's log lines in
// their order, the daily events the basic information starts, and what crossed the wire.
#include "ManualClock.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include "GameServices.h"
#include "GameWorld.h"

#include "core/HandOver.h"
#include "game/TalloContext.h"
#include "signin/QQLogin.h"
#include "state/ShownState.h"
#include "worker/GameWorker.h"

#include <QRegularExpression>

#include "Faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using tallosim::GameWorld;
using tallosim::JournalEntry;

namespace {

// Me (uid 1) with a barber's and a yoga studio (the kind 7 floor is not one the program knows);
// the daily flags come from each test.
QByteArray scenario(const char* daily)
{
    // The daily text is spliced into the user object as raw JSON members, and the comma after it
    // is added here. It must therefore hold at least one member and must not end in a comma of its
    // own.
    return QByteArray(R"({"time": 1300000000, "holdClock": true, "arrivals": false, "seed": 5,
      "accounts": [ {"uin": "10001", "password": "secret1", "uid": 1} ],
      "users": [ {"uid": 1, "nickname": "小楼", "sex": 2, "exp": 77, "score": 3, "gb": 5000, "diamond": 2, "mb": 8,
        )") +
           daily + R"(,
        "floors": [ {"id": 11, "kind": 1, "name": "一楼", "exp": 1000, "star": 2,
                     "chairs": [ {"id": 101, "x": 2, "lv": 2}, {"id": 201, "x": 1, "lv": 1,
                                  "guest": {"tp": 1, "ha": 30, "endsIn": 600}} ]},
                    {"id": 14, "kind": 4, "name": "四楼", "chairs": [ {"id": 141, "x": 2} ]} ] } ] })";
}

class BootstrapTest : public ::testing::Test, protected TestServices<ManualClock> {
protected:
    BootstrapTest()
    {
        TimeSettings quick;
        quick.TimeAction = 0;
        timeSettings.set(quick);
    }

    ~BootstrapTest() override
    {
        if (worker) {
            worker->terminate();
            withinLimit("the worker to end", [this] { worker->waitUntilEnded(); });
        }
    }

    void startWorld(const char* daily)
    {
        tallosim::WorldOptions options;
        options.holdClock = true;
        options.adminListener = false;
        world = std::make_unique<GameWorld>(options);
        QString error;
        ASSERT_TRUE(world->loadScenarioText(scenario(daily), &error)) << error.toStdString();
        ASSERT_TRUE(world->start(&error)) << error.toStdString();
        pointHostsAtWorld(*world);
    }

    // Signs in as 10001 and constructs the worker, which runs the whole bootstrap.
    void bootstrap()
    {
        QQLogin login(context.hosts);
        const QQLogin::CheckResult check = login.CheckAccount(QStringLiteral("10001"));
        ASSERT_TRUE(check.answered && !check.needsPicture);
        ASSERT_TRUE(login.SignIn(QStringLiteral("10001"), QStringLiteral("secret1"), check.code).ok);
        world->journal().clear();
        worker = std::make_unique<GameWorker>(QStringLiteral("10001"), login.LoginCookies, context);
        waitForBootstrap(*worker);
    }

    QStringList logTexts() const { return logTextsOf(state); }

    // The game actions sent (the friend lists are fetched, not posted), as "endpoint body".
    QStringList commands() const
    {
        QStringList sent;
        for (const JournalEntry& e : world->journal().entries()) {
            // The body is kept as sent, so a milk request reads "user.getMilk b=" followed by the
            // session's token.
            if (e.method == QStringLiteral("POST") && e.target.startsWith(QStringLiteral("/?c=")))
                sent << e.endpoint + u' ' + QString::fromUtf8(e.body);
        }
        return sent;
    }

    ScopedDataRoot dataRoot;
    std::unique_ptr<GameWorld> world;
    std::unique_ptr<GameWorker> worker;
};

TEST_F(BootstrapTest, TheBootstrapWritesItsLinesInOrderWithTheDailyEvents)
{
    startWorld(R"("hire": 1, "milk": 1, "cards": 2, "cardsTurned": 0, "task": 5, "taskClaimed": 0)");
    bootstrap();

    const QStringList expected = {
        QStringLiteral("[系统]获取腾讯通信KEY成功。"),
        QStringLiteral("[系统]读取配置信息成功。"),
        QStringLiteral("[系统]分析系统所有游客名称完毕。"),
        QStringLiteral("[系统]分析系统所有错误名称完毕。"),
        QStringLiteral("[系统]分析系统所有道具名称完毕。"),
        QStringLiteral("[系统]分析系统所有任务完毕。"),
        QStringLiteral("[空间]交换腾讯密钥成功。"),
        QStringLiteral("[系统]回答包租婆问题成功,获取金币:1000。"),
        QStringLiteral("[系统]获取牛奶成功。"),
        QStringLiteral("[系统]处理每日翻牌事件成功。"),
        QStringLiteral("[系统]处理每日翻牌事件成功。"),
        QStringLiteral("[系统]任务完成，获得金币:500。"),
        QStringLiteral("[系统]获取用户基本信息成功。"),
        QStringLiteral("[空间]加载好友完毕。"),
        QStringLiteral("[朋友]加载好友完毕。"),
        QStringLiteral("[系统]删除重复好友成功。"),
    };
    EXPECT_EQ(logTexts(), expected);

    const GameSession& session = worker->session();
    const QString token = session.BToken;
    EXPECT_FALSE(token.isEmpty());
    EXPECT_FALSE(session.GTk.isEmpty());
    EXPECT_FALSE(session.OpenKey.isEmpty());
    EXPECT_FALSE(session.GameCookie.isEmpty());
    EXPECT_FALSE(session.PengyouCookie.isEmpty());
    EXPECT_EQ(session.GameUid, QStringLiteral("1"));
    // The landlady's option holding "1000" is the second; the cards go highest first.
    EXPECT_EQ(commands(), (QStringList{QStringLiteral("user.getHireInfo b=") + token,
                                       QStringLiteral("user.addHireMoney id=2&b=") + token,
                                       QStringLiteral("user.getMilk b=") + token,
                                       QStringLiteral("act.fanpai b=") + token + QStringLiteral("&position=2"),
                                       QStringLiteral("act.fanpai b=") + token + QStringLiteral("&position=1"),
                                       QStringLiteral("task.getTaskBonus tid=1000&b=") + token}));

    // The window's first tab and floor list; the coins the events earned are counted.
    EXPECT_EQ(state.userInfo().MyNick, QStringLiteral("小楼"));
    EXPECT_EQ(state.userInfo().MySex, QStringLiteral("女"));
    EXPECT_EQ(state.userInfo().MyGB, 5000 + 1000 + 500);
    EXPECT_EQ(state.counter(Counter::MBAdd), 1500);
    EXPECT_EQ(state.counter(Counter::servicetime), 5);
    ASSERT_EQ(state.ownFloor().MyFloors.size(), 2);
    EXPECT_EQ(state.ownFloor().MyFloors[0].text, QStringLiteral("11【理发店】"));
    EXPECT_EQ(state.ownFloor().MyFloors[1].text, QStringLiteral("14【瑜伽店】"));
    EXPECT_FALSE(state.guests().empty());
    EXPECT_FALSE(state.errors().empty());
}

TEST_F(BootstrapTest, NoDailyFlagsSendNoEventRequests)
{
    struct Case {
        const char* name;
        const char* daily;
    };
    const Case cases[] = {
        {"task progress 4", R"("hire": 0, "milk": 0, "cards": 0, "task": 4)"},
        {"task progress 6", R"("hire": 0, "milk": 0, "cards": 0, "task": 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        worker.reset();
        state.clearLog();
        startWorld(c.daily);
        bootstrap();
        EXPECT_TRUE(commands().isEmpty()) << commands().join(u'\n').toStdString();
        const QStringList lines = logTexts();
        const qsizetype exchanged = lines.indexOf(QStringLiteral("[空间]交换腾讯密钥成功。"));
        ASSERT_GE(exchanged, 0);
        EXPECT_EQ(lines.value(exchanged + 1), QStringLiteral("[系统]获取用户基本信息成功。"))
            << "no event line between";
        worker->terminate();
        withinLimit("the worker to end", [this] { worker->waitUntilEnded(); });
    }
}

TEST_F(BootstrapTest, PickingAFloorShowsItsChairs)
{
    startWorld(R"("hire": 0, "milk": 0, "cards": 0, "task": 0)");
    bootstrap();
    state.clearLog();
    // Asked from this (the UI) thread, the read runs on the worker's and is shown when it arrives.
    bool shown = false;
    worker->ReadOwnStore(11, [&shown] { shown = true; });
    ASSERT_TRUE(processEventsUntil([&shown] { return shown; }, "the floor read to be shown"));

    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]读取个人信息成功。")});
    EXPECT_EQ(state.status(), QStringLiteral("分析个人店铺信息完毕。"));
    EXPECT_EQ(state.ownFloor().MyFloorName, QStringLiteral("一楼"));
    EXPECT_EQ(state.ownFloor().MyFloorLv, 3);
    ASSERT_EQ(state.chairRows(ChairList::MyWorkChair).size(), 1u);
    ASSERT_EQ(state.chairRows(ChairList::MySleepChair).size(), 1u);
    const ChairRecord& guest = *state.chairRows(ChairList::MySleepChair)[0].record;
    EXPECT_EQ(guest.Id, 201);
    EXPECT_EQ(guest.GuestType, 1);
    EXPECT_NE(state.findGuest(1), nullptr) << "the guest table names the guest on the chair";
    EXPECT_GT(guest.EndTime, 0);
    EXPECT_EQ(worker->session().OwnStoreType.load(), 1);
}

// The window's own reads (another own floor, a friend's floor) asked while the worker is in the middle
// of a slow call wait for its next pause point: no request of the session ever arrives while another
// is still unanswered, and both reads are shown once they are done.
TEST_F(BootstrapTest, TheWindowsReadsNeverOverlapTheWorkersCall)
{
    startWorld(R"("hire": 0, "milk": 0, "cards": 0, "task": 0)");
    bootstrap();
    // Own care's first read of the floor is held a second.
    tallosim::Fault slow;
    slow.endpoint = QStringLiteral("store.enterStore");
    slow.kind = tallosim::FaultKind::Silence;
    slow.seconds = 1;
    slow.times = 1;
    world->addFault(slow);
    const qint64 before = world->journal().lastSeq();
    worker->run();
    // The worker hands over to this thread on its way: events are served until the call has arrived.
    std::thread arrival([&] {
        world->journal().waitFor(before, std::chrono::milliseconds(TestWaitLimitMs));
        wakeEventLoop();
    });
    const bool arrived =
        processEventsUntil([&] { return world->journal().lastSeq() > before; }, "own care's first call");
    arrival.join();
    ASSERT_TRUE(arrived);
    const std::vector<JournalEntry> held = world->journal().entries(before);
    ASSERT_FALSE(held.empty());
    ASSERT_EQ(held.front().endpoint, QStringLiteral("store.enterStore"));
    ASSERT_EQ(held.front().status, 0) << "the call is still waiting for its answer";

    int shown = 0;
    worker->ReadOwnStore(14, [&shown] { ++shown; });
    worker->ViewFriendFloor(QStringLiteral("11"), true, [&shown] { ++shown; });
    ASSERT_TRUE(processEventsUntil([&shown] { return shown == 2; }, "both reads to be shown"));
    worker->pause();
    withinLimit("the worker to pause", [this] { worker->waitUntilPaused(); });

    const std::vector<JournalEntry> sent = world->journal().entries();
    for (const JournalEntry& e : sent) {
        SCOPED_TRACE(e.target.toStdString());
        EXPECT_NE(e.status, 0) << "answered";
        EXPECT_EQ(e.newestAtAnswer, e.seq) << "another request arrived while this one was open";
    }
    // The own floor read went out after the held call had its answer.
    const auto ownRead = std::find_if(sent.begin(), sent.end(), [](const JournalEntry& e) {
        return e.endpoint == QStringLiteral("store.enterStore") && e.body.contains("floor_id=14");
    });
    ASSERT_NE(ownRead, sent.end());
    EXPECT_GT(ownRead->seq, held.front().seq);
    EXPECT_EQ(state.ownFloor().MyFloorName, QStringLiteral("四楼"));
    EXPECT_FALSE(state.friendView().FriendFloorName.isEmpty()) << "the friend floor shown";
}

} // namespace
