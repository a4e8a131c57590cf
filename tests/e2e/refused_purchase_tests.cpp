// A star the bundled world refuses for want of building coins ("楼币不足"), against the world on one fast
// clock: pass after pass of own care, with the coins growing from collections, the raise is asked for once,
// not once per pass, because the balance it lacked has not grown.
#include "ManualClock.h"
#include "TestSupport.h"

#include "settings/SettingsFiles.h"
#include "signin/QQLogin.h"
#include "state/ShownState.h"
#include "worker/AccountPlay.h"

#include "GameWorld.h"

#include <gtest/gtest.h>

namespace {

constexpr double Speed = 300; // world seconds per real second

TEST(RefusedPurchaseTest, AStarRefusedForWantOfBuildingCoinsIsAskedOncePerBalance)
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

    // A level-10 floor at star 1 with coins enough for the raise by the price table but 500 building coins,
    // which the world takes the star's price from; every chair there is and busy, so nothing else is bought.
    // The work chairs' guests finish within the first half hour: their coins come in and the chairs are
    // left empty, which brings own care round again after each rest.
    const QByteArray scenario = QStringLiteral(R"({"time": %1, "holdClock": false, "arrivals": false, "seed": 3,
      "accounts": [ {"uin": "%2", "password": "%3", "uid": %4} ],
      "users": [ {"uid": %4, "nickname": "楼主", "gb": 50000, "mb": 500, "goderReadyIn": 100000,
                  "networks": ["qzone"], "autoplay": false, "hire": 0, "milk": 0, "cards": 0,
                  "floors": [ {"id": 5000011, "kind": 1, "name": "一楼", "exp": 8000, "star": 1, "chairs": [
                    {"id": 2001, "x": 2, "guest": {"tp": 1, "st": 3, "endsIn": 600}},
                    {"id": 2002, "x": 2, "guest": {"tp": 1, "st": 3, "endsIn": 900}},
                    {"id": 2003, "x": 2, "guest": {"tp": 1, "st": 3, "endsIn": 1200}},
                    {"id": 2004, "x": 2, "guest": {"tp": 1, "st": 3, "endsIn": 1500}},
                    {"id": 2005, "x": 2, "guest": {"tp": 1, "st": 3, "endsIn": 1800}},
                    {"id": 2006, "x": 2, "guest": {"tp": 1, "st": 3, "endsIn": 1800}},
                    {"id": 2101, "x": 1, "guest": {"tp": 1, "st": 1, "endsIn": 7200}},
                    {"id": 2102, "x": 1, "guest": {"tp": 1, "st": 1, "endsIn": 7200}},
                    {"id": 2103, "x": 1, "guest": {"tp": 1, "st": 1, "endsIn": 7200}} ]} ]} ] })")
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
    timing.TimeSleep = 60;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world.demoAccount(), timing));

    AccountPlay play(clock, hosts);
    QStringList lines;
    QObject::connect(&play.state(), &ShownState::logAppended, [&lines](const QString& line) { lines << line; });
    QQLogin login(hosts);
    const QQLogin::CheckResult check = login.CheckAccount(world.demoAccount());
    ASSERT_TRUE(check.answered);
    const QQLogin::SignInResult signedIn = login.SignIn(world.demoAccount(), world.demoPassword(), check.code);
    ASSERT_TRUE(signedIn.ok) << signedIn.message.toStdString();
    ASSERT_TRUE(play.afterSignIn(world.demoAccount(), login.LoginCookies, /*startGame=*/true));

    const auto ownReads = [&lines] { return lines.filter(QStringLiteral("[系统]读取个人信息成功。")).size(); };
    ASSERT_EQ(play.startOrStop(), AccountPlay::StartAction::Started);
    ASSERT_TRUE(processEventsUntil([&] { return ownReads() >= 4; }, "four passes of own care"));
    withinLimit("the worker to stop", [&] { play.workers().stop(); });

    EXPECT_EQ(world.journal().byEndpoint(QStringLiteral("store.upStar")).size(), 1u);
    EXPECT_EQ(lines.filter(QStringLiteral("[系统]升级主人楼层失败，错误:楼币不足。")).size(), 1);
    EXPECT_GE(lines.filter(QStringLiteral("[系统]从自家收获:")).size(), 1) << "the coins grew meanwhile";
    EXPECT_EQ(world.floor(5000011)->star, 1);
}

} // namespace
