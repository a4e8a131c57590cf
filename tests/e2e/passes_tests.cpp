// Whole passes against the bundled game world, the world and the program on one fast clock: own care
// serves, collects, buys and opens chairs, the friends are walked, Stop/Start and a second sign-in in
// the middle of own care neither hang nor lose a line, and every line written is one of the game's
// own texts.
#include "ManualClock.h"
#include "TestSupport.h"

#include "app/HeadlessRunner.h"
#include "settings/SettingsFiles.h"
#include "state/ShownState.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include "GameWorld.h"
#include "TestWorld.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr double Speed = 300; // world seconds per real second

// Every text a pass may write: the successes, the refusals with and without an error text, and the
// failed requests. {n} is a number, {t} a name or an error text, {h} the list of props collected.
const char* const PassTexts[] = {
    // the session's start
    "[系统]获取腾讯通信KEY成功。",
    "[系统]获取腾讯通信KEY失败。",
    "[空间]交换腾讯密钥成功。",
    "[空间]交换腾讯密钥失败。",
    "[系统]获取用户基本信息成功。",
    "[系统]获取用户基本信息失败。",
    "[系统]获取用户网站信息失败。",
    "[系统]获取用户信息失败。",
    "[朋友]访问网站信息失败。",
    "[系统]读取配置信息成功。",
    "[系统]读取配置文件失败。",
    "[系统]读取系统语言失败。",
    "[系统]分析系统所有游客名称完毕。",
    "[系统]分析系统所有错误名称完毕。",
    "[系统]分析系统所有道具名称完毕。",
    "[系统]分析系统所有任务完毕。",
    // the friend lists
    "[空间]加载好友完毕。",
    "[朋友]加载好友完毕。",
    "[空间]获取好友信息失败。",
    "[朋友]获取好友信息失败。",
    "[空间]加载好友失败，错误：{t}",
    "[朋友]加载好友失败，错误：{t}",
    "[空间]加载好友失败，错误未知。",
    "[朋友]加载好友失败，错误未知。",
    "[系统]删除重复好友成功。",
    "[系统]加载好友缓存时间成功。",
    // the daily events
    "[系统]任务完成，获得金币:{n}。",
    "[系统]任务完成。",
    "[系统]完成任务失败，错误:{t}。",
    "[系统]完成任务失败，错误未知。",
    "[系统]领取任务失败。",
    "[系统]获取包租婆的问题失败。",
    "[系统]辅助判断答题出错，请用户自己上线处理包租婆的答题。",
    "[系统]回答包租婆问题成功,获取金币:{n}。",
    "[系统]回答包租婆问题失败，错误：{t}。",
    "[系统]回答包租婆问题失败，错误未知。",
    "[系统]回答包租婆的问题出错。",
    "[系统]获取牛奶成功。",
    "[系统]获取牛奶失败，错误：{t}。",
    "[系统]获取牛奶失败。",
    "[系统]处理每日翻牌事件成功。",
    "[系统]处理每日翻牌事件失败，错误:{t}。",
    "[系统]处理每日翻牌事件失败，错误未知。",
    "[系统]处理每日翻牌事件失败。",
    // own floors
    "[系统]读取个人信息成功。",
    "获取用户店铺信息失败。",
    "[系统]读取自身信息出错:{t}",
    "[系统]读取自身信息出错,错误未知。",
    "[系统]从自家收获:{h}金币{n}个。",
    "[系统]从自家收获物品失败,错误:{t}。",
    "[系统]从自家收获物品失败,错误未知。",
    "[系统]收获自己东西失败。",
    "[系统]移动顾客成功。",
    "[系统]移动顾客失败，错误：{t}。",
    "[系统]移动顾客失败,错误未知。",
    "[系统]移动顾客失败。",
    "[系统]服务顾客成功,信誉增加：{n}。",
    "[系统]服务顾客失败,错误:{t}。",
    "[系统]服务顾客失败，错误未知。",
    "[系统]服务顾客失败。",
    "[系统]从招财宝宝处邀请顾客{t}成功。",
    "[系统]从招财宝宝邀请顾客失败，错误:{t}。",
    "[系统]从招财宝宝邀请顾客失败。",
    "[系统]从招财宝宝处移动顾客成功。",
    "[系统]从招财宝宝移动顾客失败，错误:{t}。",
    "[系统]从招财宝宝移动顾客失败。",
    "[系统]升级我的休息椅子成功。",
    "[系统]升级我的休息椅子失败，错误:{t}。",
    "[系统]升级我的休息椅子失败。",
    "[系统]升级用户休息椅子失败。",
    "[系统]新开我的休息椅子成功。",
    "[系统]打开我的休息椅子失败，错误:{t}。",
    "[系统]打开我的休息椅子失败。",
    "[系统]升级我的工作椅子成功。",
    "[系统]升级我的工作椅子失败，错误:{t}。",
    "[系统]升级我的工作椅子失败。",
    "[系统]升级用户椅子失败。",
    "[系统]新开我的椅子成功。",
    "[系统]打开我的椅子失败，错误:{t}。",
    "[系统]打开我的椅子失败。",
    "[系统]升级主人楼层成功。",
    "[系统]升级主人楼层失败，错误:{t}。",
    "[系统]升级主人楼层失败。",
    "[系统]升星失败。",
    "[系统]购买道具成功。",
    "[系统]购买道具失败，错误:{t}。",
    "[系统]购买道具失败。",
    // friends' floors, luring and collecting
    "[空间]获取好友【{t}】第{n}楼层信息成功。",
    "[朋友]获取好友【{t}】第{n}楼层信息成功。",
    "[空间]获取好友【{t}】第{n}楼层信息失败。",
    "[朋友]获取好友【{t}】第{n}楼层信息失败。",
    "[空间]获取好友【{t}】第{n}楼层信息出错:{t}。",
    "[朋友]获取好友【{t}】第{n}楼层信息出错:{t}。",
    "[空间]获取好友【{t}】第{n}楼层信息出错,错误未知。",
    "[朋友]获取好友【{t}】第{n}楼层信息出错,错误未知。",
    "当前没有可偷用户。",
    "[空间]从好友【{t}】第{n}偷人成功。",
    "[朋友]从好友【{t}】第{n}偷人成功。",
    "[空间]从好友【{t}】第{n}层数偷人失败。",
    "[朋友]从好友【{t}】第{n}层数偷人失败。",
    "[空间]从好友【{t}】家偷人失败:{t}。",
    "[朋友]从好友【{t}】家偷人失败:{t}。",
    "[空间]从好友【{t}】家偷人失败。",
    "[朋友]从好友【{t}】家偷人失败。",
    "[空间]从好友【{t}】家第{n}楼层收获:{h}金币{n}个。",
    "[校友]从好友【{t}】家第{n}楼层收获:{h}金币{n}个。",
    "[空间]从好友【{t}】家第{n}楼层收获物品失败,错误:{t}。",
    "[校友]从好友【{t}】家第{n}楼层收获物品失败,错误:{t}。",
    "[空间]从好友【{t}】家第{n}楼层收获物品失败,错误未知。",
    "[校友]从好友【{t}】家第{n}楼层收获物品失败,错误未知。",
    "[空间]到好友【{t}】家第{n}层收东西失败。",
    "[校友]到好友【{t}】家第{n}层收东西失败。",
};

// One expression matching a whole log line (date-time, " [大楼]", then one of the texts).
QRegularExpression passLinePattern()
{
    QStringList alternatives;
    for (const char* text : PassTexts) {
        QString pattern = QRegularExpression::escape(QString::fromUtf8(text));
        pattern.replace(QStringLiteral("\\{n\\}"), QStringLiteral("-?\\d+"));
        pattern.replace(QStringLiteral("\\{t\\}"), QStringLiteral(".+?"));
        pattern.replace(QStringLiteral("\\{h\\}"), QStringLiteral("(?:[^,:]+?\\d+个,)*"));
        alternatives << pattern;
    }
    return QRegularExpression(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} \\[大楼\\](?:") +
                              alternatives.join(QLatin1Char('|')) + QStringLiteral(")$"));
}

// The lines that are none of the texts above, one per line.
std::string unknownLines(const QStringList& lines)
{
    const QRegularExpression pattern = passLinePattern();
    EXPECT_TRUE(pattern.isValid()) << pattern.errorString().toStdString();
    QStringList unknown;
    for (const QString& line : lines) {
        if (!pattern.match(line).hasMatch())
            unknown << line;
    }
    return unknown.join(QLatin1Char('\n')).toStdString();
}

qsizetype countContaining(const QStringList& lines, const char* text)
{
    return lines.filter(QString::fromUtf8(text)).size();
}

struct ChairCount {
    int work = 0;
    int rest = 0;
};

// The demo account's chairs on every floor, as the world holds them now.
ChairCount ownChairs(tallosim::GameWorld& world)
{
    ChairCount count;
    const std::optional<tallosim::User> user = world.user(world.demoUid());
    if (!user)
        return count;
    for (qint64 id : user->floors) {
        if (const std::optional<tallosim::Floor> floor = world.floor(id)) {
            for (const tallosim::Chair& chair : floor->chairs)
                ++(chair.isRest() ? count.rest : count.work);
        }
    }
    return count;
}

// The time of a log line ("yyyy/MM/dd HH:mm:ss [大楼]…", the separators the system's) as seconds of
// its day; -1 for a line that is not a log line.
int secondOfDay(const QString& line)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}\\D\\d{2}\\D\\d{2} (\\d{2})\\D(\\d{2})\\D(\\d{2}) "));
    const QRegularExpressionMatch m = pattern.match(line);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
}

// What the program without a window printed over a run, and the plans the worker made.
struct PlannedRun {
    QStringList printed;
    std::vector<WorkPlan> plans;
    QList<int> planAt; // where each printed plan begins in `printed`
};

class PassesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tallosim::WorldOptions options;
        options.speed = Speed;
        options.startTime = start.toSecsSinceEpoch();
        world = startTestWorld(options, dataRoot.file(QStringLiteral("hosts.xml")), &hosts);
        ASSERT_TRUE(world);
        QString error;
        // The timings a user gets by default: 4 s after an action, 10 s after each friend.
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world->demoAccount(), TimeSettings{}));
        // The log is kept whole for the checks: no clearing within the game hours a test lives.
        ConfigSettings config;
        config.LogClean = 1000;
        ASSERT_TRUE(SettingsFiles::SaveConfigSettings(world->demoAccount(), config, &error)) << error.toStdString();
        play = std::make_unique<AccountPlay>(clock, hosts);
        QObject::connect(&play->state(), &ShownState::logAppended, [this](const QString& line) { lines << line; });
    }

    void TearDown() override
    {
        // A test that ends early (a failed assertion) must not leave its worker playing on against the
        // world and the clock that end with the test.
        if (play)
            withinLimit("the worker to stop", [this] { play->workers().stop(); });
    }

    // The demo account's sign-in cookies, straight from the world's QQ service.
    QString signIn() { return signInDemoAccount(hosts, *world); }

    // Signs in with a new worker and counts that worker's finished passes.
    void signInWithNewWorker()
    {
        ASSERT_TRUE(play->afterSignIn(world->demoAccount(), signIn(), /*startGame=*/true));
        ASSERT_NE(play->workers().current(), nullptr);
        waitForBootstrap(*play->workers().current());
        passes = 0;
        QObject::connect(play->workers().current(), &GameWorker::passFinished, [this] { ++passes; });
    }

    // The headless runner for `passes` passes, its output caught, with the plan of every pass.
    PlannedRun runPrintingPlans(int passes)
    {
        PlannedRun planned;
        std::FILE* out = std::tmpfile();
        EXPECT_NE(out, nullptr);
        if (!out)
            return planned;
        QObject::connect(&play->state(), &ShownState::planChanged,
                         [&] { planned.plans.push_back(play->state().plan()); });
        HeadlessRunner::Options run;
        run.qq = world->demoAccount();
        run.password = world->demoPassword();
        run.passes = passes;
        run.skipUpdateCheck = true;
        run.out = out;
        {
            HeadlessRunner runner(*play, run);
            EXPECT_EQ(runner.run(), HeadlessRunner::Ok);
        }
        QByteArray bytes;
        std::rewind(out);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
            bytes.append(buffer, qsizetype(n));
        std::fclose(out);
        planned.printed = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (int i = 0; i < planned.printed.size(); ++i) {
            if (planned.printed[i].startsWith(QStringLiteral("sleeping until ")) ||
                planned.printed[i].startsWith(QStringLiteral("next pass at once")))
                planned.planAt << i;
        }
        return planned;
    }

    const QDateTime start{QDate(2026, 12, 14), QTime(9, 0, 0)};
    ScopedDataRoot dataRoot;
    ScaledClock clock{start, Speed};
    HostSettings hosts;
    std::unique_ptr<tallosim::GameWorld> world;
    std::unique_ptr<AccountPlay> play;
    QStringList lines;
    int passes = 0;
};

TEST_F(PassesTest, ThreePassesServeCollectBuyOpenChairsAndWalkTheFriends)
{
    const ChairCount before = ownChairs(*world);
    const int servedBefore = world->user(world->demoUid())->taskCount;
    HeadlessRunner::Options run;
    run.qq = world->demoAccount();
    run.password = world->demoPassword();
    run.passes = 3;
    run.skipUpdateCheck = true;
    HeadlessRunner runner(*play, run);
    ASSERT_EQ(runner.run(), HeadlessRunner::Ok);

    EXPECT_EQ(unknownLines(lines), "") << "of " << lines.size() << " lines";
    const qsizetype served = countContaining(lines, "[系统]服务顾客成功,信誉增加：");
    EXPECT_GE(served, 1);
    EXPECT_GE(countContaining(lines, "[系统]从自家收获:"), 1);
    EXPECT_GE(countContaining(lines, "[系统]购买道具成功。"), 1);
    EXPECT_GE(countContaining(lines, "楼层信息成功。"), 3) << "friends' floors visited";
    // Both own floors each pass (the worker may be into a fourth when the third's end is seen).
    EXPECT_GE(countContaining(lines, "[系统]读取个人信息成功。"), 3 * 2);

    // The counters follow the lines, and the chairs the game holds follow the openings reported.
    const ShownState& state = play->state();
    // The count of guests served starts from the game's own count of the day.
    EXPECT_EQ(state.counter(Counter::servicetime), servedBefore + served);
    EXPECT_EQ(world->user(world->demoUid())->taskCount, servedBefore + served);
    EXPECT_GT(state.counter(Counter::MBAdd), 0) << "coins gained";
    const ChairCount after = ownChairs(*world);
    EXPECT_EQ(after.work, before.work + countContaining(lines, "[系统]新开我的椅子成功。"));
    EXPECT_EQ(after.rest, before.rest + countContaining(lines, "[系统]新开我的休息椅子成功。"));
    EXPECT_GT(after.work, before.work) << "the cheap first openings are within the demo balance";
}

// Checks every printed plan: its form, that it is the worker's plan, that the pass after a sleep starts at
// the wake time printed, that the next pass does what the plan says comes first, and that a chair named is a
// work chair of one of the account's floors.
void checkPrintedPlans(const PlannedRun& run, tallosim::GameWorld& world)
{
    const QRegularExpression form(QStringLiteral(
        "^(?:sleeping until (\\d{2}):(\\d{2}):(\\d{2})|next pass at once): next (?:own care, |friend .+; own care at "
        "\\d{2}:\\d{2}:\\d{2}, )(?:first care of this sign-in|regular round|(?:fortune baby ready, )?floor (\\d+) "
        "chair "
        "(\\d+)(?: empty(?:, tried again after a \\d+ s rest)?)?)$"));
    const QStringList& printed = run.printed;
    for (int p = 0; p < run.planAt.size(); ++p) {
        SCOPED_TRACE("plan " + std::to_string(p + 1));
        const WorkPlan& plan = run.plans[size_t(p)];
        const int at = run.planAt[p];
        ASSERT_LT(at + 1, printed.size());
        EXPECT_EQ(printed[at] + QLatin1Char('\n') + printed[at + 1], planLine(plan));
        EXPECT_TRUE(printed[at + 1].startsWith(QStringLiteral("  friends due: "))) << printed[at + 1].toStdString();
        const QRegularExpressionMatch m = form.match(printed[at]);
        ASSERT_TRUE(m.hasMatch()) << printed[at].toStdString();

        const int end = p + 1 < run.planAt.size() ? run.planAt[p + 1] : int(printed.size());
        const QStringList next = printed.mid(at + 2, end - at - 2);
        ASSERT_FALSE(next.isEmpty()) << "no pass after the plan";
        // The wake time printed is the Beijing clock time the next pass starts at. The worker reads the time
        // as the game does, rounded to the nearest second, while a log line's stamp is cut to the second:
        // a pass that starts in the last half second before the wake time is stamped one second before it.
        if (plan.sleeps()) {
            const int wake = m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
            const int started = secondOfDay(next.front());
            EXPECT_GE(started, wake - 1) << next.front().toStdString();
            EXPECT_LE(started, wake + 120) << next.front().toStdString();
        }
        // Own care first: the next pass reads the own floors; a friend well before the care time: it does not.
        const qsizetype ownReads = countContaining(next, "[系统]读取个人信息成功。");
        if (plan.wakesForCare()) {
            EXPECT_GE(ownReads, 1);
        } else if (plan.careTime - plan.wakeTime > 300) {
            EXPECT_EQ(ownReads, 0);
        }
        if (!m.captured(4).isEmpty()) {
            const std::optional<tallosim::Floor> floor = world.floor(m.captured(4).toLongLong());
            ASSERT_TRUE(floor) << "floor " << m.captured(4).toStdString();
            EXPECT_EQ(floor->owner, world.demoUid());
            const auto work = std::count_if(floor->chairs.begin(), floor->chairs.end(),
                                            [](const tallosim::Chair& c) { return !c.isRest(); });
            EXPECT_GE(m.captured(5).toInt(), 1);
            EXPECT_LE(m.captured(5).toInt(), work);
        }
    }
}

// Without a window the program prints its plan each time the worker goes to sleep: the wake time, what
// comes first (own care and why, or a friend) and the friends due. The pass after it bears it out.
TEST_F(PassesTest, EachSleepPrintsThePlanThatTheNextPassFollows)
{
    const PlannedRun run = runPrintingPlans(3);
    // A plan after the first and the second pass; the third ends the run instead of sleeping.
    ASSERT_EQ(run.plans.size(), 3u);
    ASSERT_EQ(run.planAt.size(), 2) << run.printed.join(QLatin1Char('\n')).toStdString();
    checkPrintedPlans(run, *world);
}

// Every work chair busy and nothing to buy: the worker sleeps until a guest finishes, and names its chair.
TEST_F(PassesTest, ThePlanNamesTheChairWhoseGuestFinishesFirst)
{
    const qint64 now = start.toSecsSinceEpoch();
    QByteArray chairs;
    for (int i = 1; i <= 6; ++i) {
        // The fourth guest finishes first; the others long after.
        const int endsIn = i == 4 ? 900 : 7200 + 60 * i;
        chairs += QStringLiteral(R"({"id": %1, "x": 2, "lv": 1, "guest": {"tp": 1, "ha": 30, "endsIn": %2}}, )")
                      .arg(2000 + i)
                      .arg(endsIn)
                      .toUtf8();
    }
    chairs += R"({"id": 2101, "x": 1, "lv": 1}, {"id": 2102, "x": 1, "lv": 1}, {"id": 2103, "x": 1, "lv": 1})";
    const QByteArray scenario = QStringLiteral(R"({"time": %1, "holdClock": false, "arrivals": false, "seed": 3,
      "accounts": [ {"uin": "%2", "password": "%3", "uid": %4} ],
      "users": [ {"uid": %4, "nickname": "楼主", "gb": 0, "goderReadyIn": 100000, "networks": ["qzone"],
                  "autoplay": false, "qzoneFriends": [600001],
                  "floors": [ {"id": 5000011, "kind": 1, "name": "一楼", "exp": 0, "star": 1, "chairs": [ %5 ]} ]},
                 {"uid": 600001, "nickname": "邻居", "networks": ["qzone"],
                  "floors": [ {"id": 6000011, "kind": 1, "name": "邻楼", "chairs": [ {"id": 3001, "x": 2} ]} ]} ] })")
                                    .arg(now)
                                    .arg(world->demoAccount(), world->demoPassword())
                                    .arg(world->demoUid())
                                    .arg(QString::fromUtf8(chairs))
                                    .toUtf8();
    QString error;
    ASSERT_TRUE(world->loadScenarioText(scenario, &error)) << error.toStdString();

    const PlannedRun run = runPrintingPlans(2);
    ASSERT_EQ(run.planAt.size(), 1) << run.printed.join(QLatin1Char('\n')).toStdString();
    const WorkPlan& plan = run.plans.front();
    EXPECT_TRUE(plan.sleeps());
    EXPECT_EQ(plan.care.kind, CareDue::Kind::GuestFinishes);
    EXPECT_EQ(plan.care.floorId, QStringLiteral("5000011"));
    EXPECT_TRUE(run.printed[run.planAt.front()].startsWith(QStringLiteral("sleeping until ")))
        << run.printed[run.planAt.front()].toStdString();
    // Served guests get the game's own stay; none of them outlasts the fourth one's 15 minutes.
    EXPECT_GT(plan.careTime, plan.plannedAt);
    EXPECT_LE(plan.careTime, plan.plannedAt + 900);
    checkPrintedPlans(run, *world);
}

TEST_F(PassesTest, StopStartAndASecondSignInDuringOwnCareNeitherHangNorLoseALine)
{
    signInWithNewWorker();
    ASSERT_EQ(play->startOrStop(), AccountPlay::StartAction::Started);
    const auto ownCareBegun = [&] { return countContaining(lines, "[系统]读取个人信息成功。") >= 1; };
    ASSERT_TRUE(processEventsUntil(ownCareBegun, "own care to begin"));

    // Stop in the middle of own care: the worker parks at its next pause point and writes nothing more.
    withinLimit("Stop to return", [&] { EXPECT_EQ(play->startOrStop(), AccountPlay::StartAction::Stopped); });
    ASSERT_TRUE(play->workers().current()->isPaused());
    const qsizetype linesAtStop = lines.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(lines.size(), linesAtStop);
    EXPECT_EQ(play->state().logLines().size(), linesAtStop);

    // Start: it goes on from where it stopped and finishes the pass.
    ASSERT_EQ(play->startOrStop(), AccountPlay::StartAction::Started);
    ASSERT_TRUE(processEventsUntil([&] { return passes >= 1; }, "the first pass to finish after Start"));
    EXPECT_GE(countContaining(lines, "[系统]读取个人信息成功。"), 2) << "the second floor after the first";

    // A second sign-in while the next pass is in own care: the old worker ends at a pause point, the
    // new one signs in again and plays a pass of its own once started.
    const qsizetype ownFloorsRead = countContaining(lines, "[系统]读取个人信息成功。");
    ASSERT_TRUE(processEventsUntil([&] { return countContaining(lines, "[系统]读取个人信息成功。") > ownFloorsRead; },
                                   "the next pass's own care"));
    const qsizetype bootstraps = countContaining(lines, "[系统]获取用户基本信息成功。");
    withinLimit("the second sign-in to replace the worker", [&] { signInWithNewWorker(); });
    EXPECT_EQ(countContaining(lines, "[系统]获取用户基本信息成功。"), bootstraps + 1);
    // The new worker waits for 开始, and the caption says so: one press starts it.
    EXPECT_EQ(play->state().startCaption(), QStringLiteral("开始"));
    ASSERT_EQ(play->startOrStop(), AccountPlay::StartAction::Started);
    ASSERT_TRUE(processEventsUntil([&] { return passes >= 1; }, "the new worker's first pass"));

    EXPECT_EQ(unknownLines(lines), "") << "of " << lines.size() << " lines";
    EXPECT_EQ(play->state().logLines(), lines) << "every line handed over reached the log";
    withinLimit("the worker to stop at the end", [&] { play->workers().stop(); });
}

} // namespace
