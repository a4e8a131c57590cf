// An own floor with work chairs nothing can fill — no guest resting, the fortune baby far off, no friend
// with a guest to lure — against the bundled world, on one fast clock: ten game minutes of 1-second
// timings read each friend's floor a handful of times, not pass after pass, and the plan says why own
// care waits.
#include "ManualClock.h"
#include "TestSupport.h"

#include "settings/SettingsFiles.h"
#include "signin/QQLogin.h"
#include "state/ShownState.h"
#include "state/WorkPlan.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include "GameWorld.h"

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr double Speed = 300; // world seconds per real second

TEST(UnfillableChairTest, TenMinutesReadEachFriendFloorAHandfulOfTimes)
{
    const QDateTime start(QDate(2026, 12, 14), QTime(9, 0, 0));
    ScopedDataRoot dataRoot;
    ScaledClock clock(start, Speed);
    tallosim::WorldOptions options;
    options.speed = Speed;
    options.startTime = start.toSecsSinceEpoch();
    options.adminListener = false;
    tallosim::GameWorld world(options);
    QString error;
    ASSERT_TRUE(world.start(&error)) << error.toStdString();

    // Four busy work chairs, two empty, three free rest chairs; no coins to buy anything with; three
    // friends on barber floors with no guest at all.
    const QByteArray scenario = QStringLiteral(R"({"time": %1, "holdClock": false, "arrivals": false, "seed": 3,
      "accounts": [ {"uin": "%2", "password": "%3", "uid": %4} ],
      "users": [ {"uid": %4, "nickname": "楼主", "gb": 0, "mb": 0, "goderReadyIn": 100000, "networks": ["qzone"],
                  "autoplay": false, "hire": 0, "milk": 0, "cards": 0, "qzoneFriends": [600001, 600002, 600003],
                  "floors": [ {"id": 5000011, "kind": 1, "name": "一楼", "exp": 0, "star": 1, "chairs": [
                    {"id": 2001, "x": 2, "guest": {"tp": 1, "st": 3, "endsIn": 7200}},
                    {"id": 2002, "x": 2, "guest": {"tp": 1, "st": 3, "endsIn": 7200}},
                    {"id": 2003, "x": 2, "guest": {"tp": 1, "st": 3, "endsIn": 7200}},
                    {"id": 2004, "x": 2, "guest": {"tp": 1, "st": 3, "endsIn": 7200}},
                    {"id": 2005, "x": 2}, {"id": 2006, "x": 2},
                    {"id": 2101, "x": 1}, {"id": 2102, "x": 1}, {"id": 2103, "x": 1} ]} ]},
                 {"uid": 600001, "nickname": "甲", "networks": ["qzone"], "floors": [
                    {"id": 6000011, "kind": 1, "chairs": [ {"id": 3001, "x": 2}, {"id": 3101, "x": 1} ]} ]},
                 {"uid": 600002, "nickname": "乙", "networks": ["qzone"], "floors": [
                    {"id": 6000021, "kind": 1, "chairs": [ {"id": 3002, "x": 2}, {"id": 3102, "x": 1} ]} ]},
                 {"uid": 600003, "nickname": "丙", "networks": ["qzone"], "floors": [
                    {"id": 6000031, "kind": 1, "chairs": [ {"id": 3003, "x": 2}, {"id": 3103, "x": 1} ]} ]} ] })")
                                    .arg(start.toSecsSinceEpoch())
                                    .arg(world.demoAccount(), world.demoPassword())
                                    .arg(world.demoUid())
                                    .toUtf8();
    ASSERT_TRUE(world.loadScenarioText(scenario, &error)) << error.toStdString();

    HostSettings hosts;
    const QString hostsFile = dataRoot.file(QStringLiteral("hosts.xml"));
    ASSERT_TRUE(world.writeHostsFile(hostsFile, &error)) << error.toStdString();
    ASSERT_TRUE(hosts.load(hostsFile, &error)) << error.toStdString();
    TimeSettings timing;
    timing.TimeAction = 1;
    timing.TimeScan = 1;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world.demoAccount(), timing));
    ASSERT_EQ(timing.TimeSleep, 300) << "the rest the empty chairs wait for is the default one";

    AccountPlay play(clock, hosts);
    std::vector<WorkPlan> plans;
    QObject::connect(&play.state(), &ShownState::planChanged, [&] { plans.push_back(play.state().plan()); });
    QQLogin login(hosts);
    const QQLogin::CheckResult check = login.CheckAccount(world.demoAccount());
    ASSERT_TRUE(check.answered);
    const QQLogin::SignInResult signedIn = login.SignIn(world.demoAccount(), world.demoPassword(), check.code);
    ASSERT_TRUE(signedIn.ok) << signedIn.message.toStdString();
    ASSERT_TRUE(play.afterSignIn(world.demoAccount(), login.LoginCookies, /*startGame=*/true));

    const qint64 from = world.now();
    ASSERT_EQ(play.startOrStop(), AccountPlay::StartAction::Started);
    ASSERT_TRUE(processEventsUntil([&] { return world.now() >= from + 600; }, "ten minutes of game time"));
    withinLimit("the worker to stop", [&] { play.workers().stop(); });

    std::map<QByteArray, int> reads;
    for (const tallosim::JournalEntry& e : world.journal().byEndpoint(QStringLiteral("store.enterStore"))) {
        const qsizetype at = e.body.indexOf("floor_id=");
        if (at >= 0)
            ++reads[e.body.mid(at + 9).split('&').front()];
    }
    for (const char* floor : {"6000011", "6000021", "6000031"}) {
        SCOPED_TRACE(floor);
        EXPECT_GE(reads[QByteArray(floor)], 1) << "the friends were walked";
        EXPECT_LE(reads[QByteArray(floor)], 5) << "read again and again";
    }

    // The first plan: own care waits the rest for the empty chair, and says so.
    ASSERT_FALSE(plans.empty());
    const WorkPlan& plan = plans.front();
    EXPECT_EQ(plan.care.kind, CareDue::Kind::EmptyChair);
    EXPECT_EQ(plan.care.floorId, QStringLiteral("5000011"));
    EXPECT_EQ(plan.care.chair, 5);
    EXPECT_EQ(plan.care.rest, 300);
    EXPECT_TRUE(plan.sleeps());
    EXPECT_GT(plan.careTime, plan.plannedAt);
    EXPECT_LE(plan.careTime, plan.plannedAt + 300);
    EXPECT_TRUE(planLine(plan).contains(QStringLiteral("floor 5000011 chair 5 empty, tried again after a 300 s rest")))
        << planLine(plan).toStdString();
}

} // namespace
