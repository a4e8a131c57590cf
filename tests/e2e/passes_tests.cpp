// Whole passes against the bundled game world, the world and the program on one fast clock: own care
// serves, collects, buys and opens chairs, the friends are walked, Stop/Start and a second sign-in in
// the middle of own care neither hang nor lose a line, and every line written is one of the game's
// own texts.
#include "ManualClock.h"
#include "TestSupport.h"

#include "app/HeadlessRunner.h"
#include "settings/SettingsFiles.h"
#include "signin/QQLogin.h"
#include "store/TalloStore.h"
#include "worker/TalloSession.h"
#include "worker/UnitTalThread.h"

#include "GameWorld.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr double Speed = 300; // world seconds per real second

// Every text a pass may write: the successes, the refusals with and without an error text, and the
// failed requests. {n} is a number, {t} a name or an error text, {h} the list of props collected.
const char* const PassTexts[] = {
    // the session's start
    "[系统]获取腾讯通信KEY成功。", "[系统]获取腾讯通信KEY失败。", "[空间]交换腾讯密钥成功。",
    "[空间]交换腾讯密钥失败。", "[系统]获取用户基本信息成功。", "[系统]获取用户基本信息失败。",
    "[系统]获取用户网站信息失败。", "[系统]获取用户信息失败。", "[朋友]访问网站信息失败。",
    "[系统]读取配置信息成功。", "[系统]读取配置文件失败。", "[系统]读取系统语言失败。",
    "[系统]分析系统所有游客名称完毕。", "[系统]分析系统所有错误名称完毕。", "[系统]分析系统所有道具名称完毕。",
    "[系统]分析系统所有任务完毕。",
    // the friend lists
    "[空间]加载好友完毕。", "[朋友]加载好友完毕。", "[空间]获取好友信息失败。", "[朋友]获取好友信息失败。",
    "[空间]加载好友失败，错误：{t}", "[朋友]加载好友失败，错误：{t}", "[空间]加载好友失败，错误未知。",
    "[朋友]加载好友失败，错误未知。", "[系统]删除重复好友成功。", "[系统]加载好友缓存时间成功。",
    // the daily events
    "[系统]任务完成，获得金币:{n}。", "[系统]任务完成。", "[系统]完成任务失败，错误:{t}。",
    "[系统]完成任务失败，错误未知。", "[系统]领取任务失败。", "[系统]获取包租婆的问题失败。",
    "[系统]辅助判断答题出错，请用户自己上线处理包租婆的答题。", "[系统]回答包租婆问题成功,获取金币:{n}。",
    "[系统]回答包租婆问题失败，错误：{t}。", "[系统]回答包租婆问题失败，错误未知。", "[系统]回答包租婆的问题出错。",
    "[系统]获取牛奶成功。", "[系统]获取牛奶失败，错误：{t}。", "[系统]获取牛奶失败。",
    "[系统]处理每日翻牌事件成功。", "[系统]处理每日翻牌事件失败，错误:{t}。", "[系统]处理每日翻牌事件失败，错误未知。",
    "[系统]处理每日翻牌事件失败。",
    // own floors
    "[系统]读取个人信息成功。", "获取用户店铺信息失败。", "[系统]读取自身信息出错:{t}", "[系统]读取自身信息出错,错误未知。",
    "[系统]从自家收获:{h}金币{n}个。", "[系统]从自家收获物品失败,错误:{t}。", "[系统]从自家收获物品失败,错误未知。",
    "[系统]收获自己东西失败。", "[系统]移动顾客成功。", "[系统]移动顾客失败，错误：{t}。", "[系统]移动顾客失败,错误未知。",
    "[系统]移动顾客失败。", "[系统]服务顾客成功,信誉增加：{n}。", "[系统]服务顾客失败,错误:{t}。",
    "[系统]服务顾客失败，错误未知。", "[系统]服务顾客失败。", "[系统]从招财宝宝处邀请顾客{t}成功。",
    "[系统]从招财宝宝邀请顾客失败，错误:{t}。", "[系统]从招财宝宝邀请顾客失败。", "[系统]从招财宝宝处移动顾客成功。",
    "[系统]从招财宝宝移动顾客失败，错误:{t}。", "[系统]从招财宝宝移动顾客失败。", "[系统]升级我的休息椅子成功。",
    "[系统]升级我的休息椅子失败，错误:{t}。", "[系统]升级我的休息椅子失败。", "[系统]升级用户休息椅子失败。",
    "[系统]新开我的休息椅子成功。", "[系统]打开我的休息椅子失败，错误:{t}。", "[系统]打开我的休息椅子失败。",
    "[系统]升级我的工作椅子成功。", "[系统]升级我的工作椅子失败，错误:{t}。", "[系统]升级我的工作椅子失败。",
    "[系统]升级用户椅子失败。", "[系统]新开我的椅子成功。", "[系统]打开我的椅子失败，错误:{t}。", "[系统]打开我的椅子失败。",
    "[系统]升级主人楼层成功。", "[系统]升级主人楼层失败，错误:{t}。", "[系统]升级主人楼层失败。", "[系统]升星失败。",
    "[系统]购买道具成功。", "[系统]购买道具失败，错误:{t}。", "[系统]购买道具失败。",
    // friends' floors, luring and collecting
    "[空间]获取好友【{t}】第{n}楼层信息成功。", "[朋友]获取好友【{t}】第{n}楼层信息成功。",
    "[空间]获取好友【{t}】第{n}楼层信息失败。", "[朋友]获取好友【{t}】第{n}楼层信息失败。",
    "[空间]获取好友【{t}】第{n}楼层信息出错:{t}。", "[朋友]获取好友【{t}】第{n}楼层信息出错:{t}。",
    "[空间]获取好友【{t}】第{n}楼层信息出错,错误未知。", "[朋友]获取好友【{t}】第{n}楼层信息出错,错误未知。",
    "当前没有可偷用户。", "[空间]从好友【{t}】第{n}偷人成功。", "[朋友]从好友【{t}】第{n}偷人成功。",
    "[空间]从好友【{t}】第{n}层数偷人失败。", "[朋友]从好友【{t}】第{n}层数偷人失败。",
    "[空间]从好友【{t}】家偷人失败:{t}。", "[朋友]从好友【{t}】家偷人失败:{t}。", "[空间]从好友【{t}】家偷人失败。",
    "[朋友]从好友【{t}】家偷人失败。", "[空间]从好友【{t}】家第{n}楼层收获:{h}金币{n}个。",
    "[校友]从好友【{t}】家第{n}楼层收获:{h}金币{n}个。", "[空间]从好友【{t}】家第{n}楼层收获物品失败,错误:{t}。",
    "[校友]从好友【{t}】家第{n}楼层收获物品失败,错误:{t}。", "[空间]从好友【{t}】家第{n}楼层收获物品失败,错误未知。",
    "[校友]从好友【{t}】家第{n}楼层收获物品失败,错误未知。", "[空间]到好友【{t}】家第{n}层收东西失败。",
    "[校友]到好友【{t}】家第{n}层收东西失败。",
};

// One expression matching a whole log line (date-time, " [大楼]", then one of the texts).
QRegularExpression PassLinePattern()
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
std::string UnknownLines(const QStringList& lines)
{
    const QRegularExpression pattern = PassLinePattern();
    EXPECT_TRUE(pattern.isValid()) << pattern.errorString().toStdString();
    QStringList unknown;
    for (const QString& line : lines) {
        if (!pattern.match(line).hasMatch())
            unknown << line;
    }
    return unknown.join(QLatin1Char('\n')).toStdString();
}

qsizetype CountContaining(const QStringList& lines, const char* text)
{
    return lines.filter(QString::fromUtf8(text)).size();
}

struct ChairCount {
    int work = 0;
    int rest = 0;
};

// The demo account's chairs on every floor, as the world holds them now.
ChairCount OwnChairs(tallosim::GameWorld& world)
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

class PassesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tallosim::WorldOptions options;
        options.speed = Speed;
        options.startTime = start.toSecsSinceEpoch();
        options.adminListener = false;
        world = std::make_unique<tallosim::GameWorld>(options);
        QString error;
        ASSERT_TRUE(world->start(&error)) << error.toStdString();
        const QString hostsFile = dataRoot.file(QStringLiteral("hosts.xml"));
        ASSERT_TRUE(world->writeHostsFile(hostsFile, &error)) << error.toStdString();
        ASSERT_TRUE(hosts.load(hostsFile, &error)) << error.toStdString();
        // The timings a user gets by default: 4 s after an action, 10 s after each friend.
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world->demoAccount(), TimeSettings{}));
        // The log is kept whole for the checks: no clearing within the game hours a test lives.
        ConfigSettings config;
        config.LogClean = 1000;
        ASSERT_TRUE(SettingsFiles::SaveConfigSettings(world->demoAccount(), config, &error)) << error.toStdString();
        session = std::make_unique<TalloSession>(clock, hosts);
        QObject::connect(&session->store(), &TalloStore::logAppended, [this](const QString& line) { lines << line; });
    }

    // The demo account's sign-in cookies, straight from the world's QQ service.
    QString signIn()
    {
        QQLogin login(hosts);
        const QQLogin::CheckResult check = login.CheckAccount(world->demoAccount());
        EXPECT_TRUE(check.answered);
        const QQLogin::SignInResult result = login.SignIn(world->demoAccount(), world->demoPassword(), check.code);
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return login.LoginCookies;
    }

    // Signs in with a new worker and counts that worker's finished passes.
    void signInWithNewWorker()
    {
        ASSERT_TRUE(session->AfterSignIn(world->demoAccount(), signIn(), /*startGame=*/true));
        ASSERT_NE(session->Worker(), nullptr);
        passes = 0;
        QObject::connect(session->Worker(), &TTalloThread::passFinished, [this] { ++passes; });
    }

    const QDateTime start{QDate(2026, 12, 14), QTime(9, 0, 0)};
    ScopedDataRoot dataRoot;
    ScaledClock clock{start, Speed};
    HostSettings hosts;
    std::unique_ptr<tallosim::GameWorld> world;
    std::unique_ptr<TalloSession> session;
    QStringList lines;
    int passes = 0;
};

TEST_F(PassesTest, ThreePassesServeCollectBuyOpenChairsAndWalkTheFriends)
{
    const ChairCount before = OwnChairs(*world);
    const int servedBefore = world->user(world->demoUid())->taskCount;
    HeadlessRunner::Options run;
    run.qq = world->demoAccount();
    run.password = world->demoPassword();
    run.passes = 3;
    run.skipUpdateCheck = true;
    HeadlessRunner runner(*session, run);
    ASSERT_EQ(runner.run(), HeadlessRunner::Ok);

    EXPECT_EQ(UnknownLines(lines), "") << "of " << lines.size() << " lines";
    const qsizetype served = CountContaining(lines, "[系统]服务顾客成功,信誉增加：");
    EXPECT_GE(served, 1);
    EXPECT_GE(CountContaining(lines, "[系统]从自家收获:"), 1);
    EXPECT_GE(CountContaining(lines, "[系统]购买道具成功。"), 1);
    EXPECT_GE(CountContaining(lines, "楼层信息成功。"), 3) << "friends' floors visited";
    // Both own floors each pass (the worker may be into a fourth when the third's end is seen).
    EXPECT_GE(CountContaining(lines, "[系统]读取个人信息成功。"), 3 * 2);

    // The counters follow the lines, and the chairs the game holds follow the openings reported.
    const TalloStore& store = session->store();
    // The count of guests served starts from the game's own count of the day.
    EXPECT_EQ(store.counter(Counter::servicetime), servedBefore + served);
    EXPECT_EQ(world->user(world->demoUid())->taskCount, servedBefore + served);
    EXPECT_GT(store.counter(Counter::MBAdd), 0) << "coins gained";
    const ChairCount after = OwnChairs(*world);
    EXPECT_EQ(after.work, before.work + CountContaining(lines, "[系统]新开我的椅子成功。"));
    EXPECT_EQ(after.rest, before.rest + CountContaining(lines, "[系统]新开我的休息椅子成功。"));
    EXPECT_GT(after.work, before.work) << "the cheap first openings are within the demo balance";
}

TEST_F(PassesTest, StopStartAndASecondSignInDuringOwnCareNeitherHangNorLoseALine)
{
    signInWithNewWorker();
    ASSERT_EQ(session->ButtonStartClick(), TalloSession::StartAction::Started);
    const auto ownCareBegun = [&] { return CountContaining(lines, "[系统]读取个人信息成功。") >= 1; };
    ASSERT_TRUE(ProcessEventsUntil(ownCareBegun, "own care to begin"));

    // Stop in the middle of own care: the worker parks at its next pause point and writes nothing more.
    WithinLimit("Stop to return", [&] {
        EXPECT_EQ(session->ButtonStartClick(), TalloSession::StartAction::Stopped);
    });
    ASSERT_TRUE(session->Worker()->isPaused());
    const qsizetype linesAtStop = lines.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(lines.size(), linesAtStop);
    EXPECT_EQ(session->store().logLines().size(), linesAtStop);

    // Start: it goes on from where it stopped and finishes the pass.
    ASSERT_EQ(session->ButtonStartClick(), TalloSession::StartAction::Started);
    ASSERT_TRUE(ProcessEventsUntil([&] { return passes >= 1; }, "the first pass to finish after Start"));
    EXPECT_GE(CountContaining(lines, "[系统]读取个人信息成功。"), 2) << "the second floor after the first";

    // A second sign-in while the next pass is in own care: the old worker ends at a pause point, the
    // new one signs in again and plays a pass of its own once started.
    const qsizetype ownFloorsRead = CountContaining(lines, "[系统]读取个人信息成功。");
    ASSERT_TRUE(ProcessEventsUntil([&] { return CountContaining(lines, "[系统]读取个人信息成功。") > ownFloorsRead; },
                                   "the next pass's own care"));
    const qsizetype bootstraps = CountContaining(lines, "[系统]获取用户基本信息成功。");
    WithinLimit("the second sign-in to replace the worker", [&] { signInWithNewWorker(); });
    EXPECT_EQ(CountContaining(lines, "[系统]获取用户基本信息成功。"), bootstraps + 1);
    EXPECT_EQ(session->store().startCaption(), QStringLiteral("停止")); // a sign-in leaves the caption
    ASSERT_EQ(session->ButtonStartClick(), TalloSession::StartAction::Stopped);
    ASSERT_EQ(session->ButtonStartClick(), TalloSession::StartAction::Started);
    ASSERT_TRUE(ProcessEventsUntil([&] { return passes >= 1; }, "the new worker's first pass"));

    EXPECT_EQ(UnknownLines(lines), "") << "of " << lines.size() << " lines";
    EXPECT_EQ(session->store().logLines(), lines) << "every line handed over reached the log";
    WithinLimit("the worker to stop at the end", [&] { session->StopWorker(); });
}

} // namespace
