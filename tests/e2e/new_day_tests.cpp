// Beijing midnight against the bundled world whose clock is not the program's: a few seconds and a few
// minutes behind and ahead. Whichever, the new day's events (包租婆, milk, the three cards) are in the
// world's records for that day soon after midnight; a start page still on the day before is asked
// again a few minutes later, with a line saying so, and never taken for the new day's.
#include "ManualClock.h"
#include "TestSupport.h"

#include "core/BeijingTime.h"
#include "settings/SettingsFiles.h"
#include "state/ShownState.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include "GameWorld.h"
#include "TestWorld.h"
#include "WorldState.h"

#include <QScopeGuard>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>

namespace {

constexpr double Speed = 60; // game seconds per real second
const QString AskedAgain = QStringLiteral("[系统]开始页面还是前一天的每日事件，5分钟后再打开。");

struct Offset {
    const char* name;
    qint64 seconds; // the world's clock minus the program's
};

void PrintTo(const Offset& offset, std::ostream* out)
{
    *out << offset.seconds << " s";
}

class NewDayTest : public ::testing::TestWithParam<Offset> {};

TEST_P(NewDayTest, TheNewDaysEventsAreDoneWhateverTheWorldsClockSays)
{
    const qint64 offset = GetParam().seconds;
    // A minute before Beijing midnight on the program's clock, in the machine's own zone.
    const QDateTime midnight(QDate(2026, 12, 15), QTime(0, 0), QTimeZone("Asia/Shanghai"));
    const QDateTime start = midnight.addSecs(-60).toLocalTime();
    const qint64 newDay = beijingDay(midnight.toSecsSinceEpoch());

    ScopedDataRoot dataRoot;
    HostSettings hosts;
    tallosim::WorldOptions options;
    options.speed = Speed;
    options.startTime = start.toSecsSinceEpoch();
    options.clockOffset = offset;
    options.holdClock = true; // let run with the program's clock, below
    std::unique_ptr<tallosim::GameWorld> world =
        startTestWorld(options, dataRoot.file(QStringLiteral("hosts.xml")), &hosts);
    ASSERT_TRUE(world);
    ASSERT_EQ(world->now(), start.toSecsSinceEpoch() + offset);
    TimeSettings timings = quickTimings();
    timings.TimeSleep = TimeSettings{}.TimeSleep;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world->demoAccount(), timings));

    const auto realStart = std::chrono::steady_clock::now();
    ScaledClock clock(start, Speed, realStart);
    world->runClock();
    AccountPlay play(clock, hosts);
    QStringList lines;
    QObject::connect(&play.state(), &ShownState::logAppended, [&lines](const QString& line) { lines << line; });
    const auto stop = qScopeGuard([&play] { withinLimit("the worker to stop", [&play] { play.workers().stop(); }); });
    ASSERT_TRUE(play.afterSignIn(world->demoAccount(), signInDemoAccount(hosts, *world), /*startGame=*/true));
    ASSERT_NE(play.workers().current(), nullptr);
    waitForBootstrap(*play.workers().current());
    play.workers().current()->run();

    // The world's record of the new day: every event taken.
    const auto newDayDone = [&] {
        bool done = false;
        world->withState([&](tallosim::WorldState& state) {
            const tallosim::User* u = state.user(world->demoUid());
            done = u && u->day == newDay && u->hire <= 0 && u->milk <= 0 &&
                   std::popcount(static_cast<unsigned>(u->cardsTurned)) == 3;
        });
        return done;
    };
    // Looked at again and again while the program plays; ten game seconds past its midnight at least.
    QTimer look;
    look.start(50);
    ASSERT_TRUE(processEventsUntil([&] { return newDayDone() && clock.localNow() >= midnight.addSecs(10); },
                                   "the new day's events in the world's records", 30000))
        << lines.join(u'\n').toStdString();

    const qsizetype askedAgain = lines.filter(AskedAgain).size();
    if (offset <= -60) {
        // Minutes behind: the first page after midnight still showed the day before.
        EXPECT_EQ(askedAgain, 1) << lines.join(u'\n').toStdString();
    } else if (offset > 0) {
        EXPECT_EQ(askedAgain, 0) << lines.join(u'\n').toStdString();
    } else {
        // Seconds behind: the first page was the day before's unless its answer took longer.
        EXPECT_LE(askedAgain, 1);
    }
    // Done within the same day, a few minutes after the world's midnight.
    EXPECT_LT(clock.localNow(), midnight.addSecs(std::max<qint64>(0, -offset) + 6 * 60));
}

INSTANTIATE_TEST_SUITE_P(WorldClock, NewDayTest,
                         ::testing::Values(Offset{"TwoSecondsBehind", -2}, Offset{"ThreeMinutesBehind", -180},
                                           Offset{"TwoSecondsAhead", 2}, Offset{"ThreeMinutesAhead", 180}),
                         [](const ::testing::TestParamInfo<Offset>& test) { return std::string(test.param.name); });

} // namespace
