// A sign-in that ends while the program plays, against the bundled world: the worker notices it once,
// signs in again by itself (the window's remembered digest, the headless program's password, a picture
// code through the data folder), keeps what it had and plays on; refused attempts wait 1, 5, 15, 60
// minutes and then an hour each.
#include "ManualClock.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "TestWorld.h"

#include "app/HeadlessRunner.h"
#include "app/PictureCodeFile.h"
#include "settings/SettingsFiles.h"
#include "signin/RememberedUsers.h"
#include "state/ShownState.h"
#include "state/StatusRecord.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include "GameWorld.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace {

constexpr double Speed = 300;
const QString Expired = QStringLiteral("[系统]QQ登录已失效。");
const QString SignedInAgain = QStringLiteral("[系统]重新登录QQ成功。");

qsizetype loginCount(tallosim::GameWorld& world)
{
    return qsizetype(world.journal().byEndpoint(QStringLiteral("/login")).size());
}

// What the play tells the user beside the log, for the notification area, each into `told` ("!"
// before a text told as trouble).
void collectNotices(AccountPlay& play, QStringList& told)
{
    QObject::connect(&play.workers(), &WorkerHost::notice, [&told](const QString& text, bool trouble) {
        told << (trouble ? QStringLiteral("!") : QString()) + text;
    });
}

// The texts of the lines from the one that holds `text` on (empty when none does).
QStringList linesFrom(const QStringList& texts, const QString& text)
{
    const qsizetype at = texts.indexOf(text);
    return at < 0 ? QStringList() : texts.mid(at);
}

class SignInAgainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tallosim::WorldOptions options;
        options.speed = Speed;
        options.startTime = start.toSecsSinceEpoch();
        world = startTestWorld(options, dataRoot.file(QStringLiteral("hosts.xml")), &hosts);
        ASSERT_TRUE(world);
        QString error;
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world->demoAccount(), TimeSettings{}));
        ConfigSettings config;
        config.LogClean = 1000;
        ASSERT_TRUE(SettingsFiles::SaveConfigSettings(world->demoAccount(), config, &error)) << error.toStdString();
        play = std::make_unique<AccountPlay>(clock, hosts);
    }

    void TearDown() override
    {
        if (play)
            withinLimit("the worker to stop", [this] { play->workers().stop(); });
    }

    QString signIn() { return signInDemoAccount(hosts, *world); }

    const QDateTime start{QDate(2026, 12, 14), QTime(9, 0, 0)};
    ScopedDataRoot dataRoot;
    ScaledClock clock{start, Speed};
    HostSettings hosts;
    std::unique_ptr<tallosim::GameWorld> world;
    std::unique_ptr<AccountPlay> play;
};

// The window's way: the account was remembered with "记住密码". The world ends every sign-in after the
// first pass; the next pass notices it at its first call, says so once, signs in again with the
// remembered digest, renews the session and plays on, the friends and counters as they were.
TEST_F(SignInAgainTest, AnEndedSignInIsSaidOnceAndPlayGoesOnWithTheRememberedDigest)
{
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(world->demoAccount(), true, true, world->demoPassword()));
    ASSERT_TRUE(play->afterSignIn(world->demoAccount(), signIn(), /*startGame=*/true));
    GameWorker* worker = play->workers().current();
    ASSERT_NE(worker, nullptr);
    int passes = 0;
    QObject::connect(
        worker, &GameWorker::passFinished, worker, [&] { ++passes; }, Qt::DirectConnection);
    QStringList told;
    collectNotices(*play, told);
    ASSERT_EQ(play->startOrStop(), AccountPlay::StartAction::Started);
    ASSERT_TRUE(processEventsUntil([&] { return passes >= 1; }, "the first pass"));

    const qsizetype friends = play->state().friendRows().size();
    const qint64 served = play->state().counter(Counter::servicetime);
    const qsizetype loginsBefore = loginCount(*world);
    const qsizetype linesBefore = logTextsOf(play->state()).size();
    world->expireSignIns();
    const int passesBefore = passes;
    ASSERT_TRUE(processEventsUntil([&] { return passes >= passesBefore + 2; }, "two passes after the sign-in ended"));

    const QStringList after = logTextsOf(play->state()).mid(linesBefore);
    EXPECT_EQ(after.count(Expired), 1) << after.join(u'\n').toStdString();
    EXPECT_EQ(after.count(SignedInAgain), 1) << after.join(u'\n').toStdString();
    // Nothing between the notice and the new sign-in: no call was sent to fail.
    const qsizetype notice = after.indexOf(Expired);
    ASSERT_GE(notice, 0);
    EXPECT_EQ(after.value(notice + 1), SignedInAgain) << after.join(u'\n').toStdString();
    // The session is made again from the new sign-in.
    const QStringList renewed = linesFrom(after, SignedInAgain);
    EXPECT_EQ(renewed.mid(1, 2),
              (QStringList{QStringLiteral("[系统]获取腾讯通信KEY成功。"), QStringLiteral("[空间]交换腾讯密钥成功。")}));
    EXPECT_TRUE(renewed.contains(QStringLiteral("[系统]获取用户基本信息成功。")));
    EXPECT_GE(renewed.filter(QStringLiteral("楼层信息成功。")).size(), 1) << "friends visited after the new sign-in";
    EXPECT_FALSE(renewed.join(u'\n').contains(QStringLiteral("失败"))) << renewed.join(u'\n').toStdString();
    EXPECT_EQ(loginCount(*world), loginsBefore + 1) << "one sign-in, no retries";
    EXPECT_EQ(told, QStringList{SignedInAgain.mid(4)});
    // Kept: the worker, its friends and its counters.
    EXPECT_EQ(play->workers().current(), worker);
    EXPECT_EQ(play->state().friendRows().size(), friends);
    EXPECT_GE(play->state().counter(Counter::servicetime), served);
}

// A pass that finishes after the new sign-in shows it good: when that sign-in ends too, later, it is
// made again at once, as the first was, not after the wait of a refused one.
TEST_F(SignInAgainTest, ASignInEndedAgainAfterAPassIsMadeAgainAtOnce)
{
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(world->demoAccount(), true, true, world->demoPassword()));
    ASSERT_TRUE(play->afterSignIn(world->demoAccount(), signIn(), /*startGame=*/true));
    GameWorker* worker = play->workers().current();
    ASSERT_NE(worker, nullptr);
    std::atomic<int> passes = 0;
    QObject::connect(
        worker, &GameWorker::passFinished, worker, [&] { ++passes; }, Qt::DirectConnection);
    ASSERT_EQ(play->startOrStop(), AccountPlay::StartAction::Started);
    ASSERT_TRUE(processEventsUntil([&] { return passes >= 1; }, "the first pass"));

    const qsizetype loginsBefore = loginCount(*world);
    const qsizetype linesBefore = logTextsOf(play->state()).size();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        world->expireSignIns();
        const int passesBefore = passes;
        ASSERT_TRUE(
            processEventsUntil([&] { return passes >= passesBefore + 2; }, "two passes after the sign-in ended"));
    }

    const QStringList after = logTextsOf(play->state()).mid(linesBefore);
    EXPECT_EQ(after.count(Expired), 2) << after.join(u'\n').toStdString();
    EXPECT_EQ(after.count(SignedInAgain), 2) << after.join(u'\n').toStdString();
    EXPECT_TRUE(after.filter(QStringLiteral("重新登录QQ失败")).isEmpty()) << after.join(u'\n').toStdString();
    for (qsizetype at = after.indexOf(Expired); at >= 0; at = after.indexOf(Expired, at + 1))
        EXPECT_EQ(after.value(at + 1), SignedInAgain) << after.join(u'\n').toStdString();
    EXPECT_EQ(loginCount(*world), loginsBefore + 2) << "one sign-in each time, no retries";
}

// The program without a window: when the new sign-in wants a picture code, one line says where the
// picture is and where the code goes; the code written there is taken at a pause point, the sign-in is
// made and play goes on.
TEST_F(SignInAgainTest, HeadlessTakesThePictureCodeFromTheFileInTheDataFolder)
{
    const QString account = world->demoAccount();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    int plans = 0;
    QString told;
    QObject::connect(&play->state(), &ShownState::planChanged, [&] {
        if (++plans != 1)
            return;
        // After the first pass: every sign-in ends, and the account must read a picture from now on.
        world->withState([&](tallosim::WorldState& s) { s.account(account)->needsCode = true; });
        world->expireSignIns();
    });
    QStringList texts; // the program without a window prints its lines and keeps none
    QObject::connect(&play->state(), &ShownState::logAppended, [&](const QString& line) {
        texts << line.mid(line.indexOf(QStringLiteral("[大楼]")) + 4);
        if (!line.contains(QStringLiteral("重新登录需要验证码")))
            return;
        told = line;
    });
    // As a reader of the data folder (the dashboard) answers: the status record says a code is awaited, names
    // the picture and the file for the code, and the code written there signs the account in.
    std::optional<StatusRecord> waiting;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        const std::optional<StatusRecord> r = StatusRecord::load(StatusRecord::fileFor(dataRoot.path(), account));
        if (waiting || !r || r->state != StatusRecord::State::PictureCode)
            return;
        waiting = r;
        EXPECT_TRUE(readFileBytes(r->picture).startsWith("\xff\xd8")) << "a JPEG at " << r->picture.toStdString();
        EXPECT_TRUE(writeFileBytes(r->codeFile, world->pictureCode(account).toUtf8() + "\n"));
    });
    reader.start(20);
    HeadlessRunner::Options run;
    run.qq = account;
    run.password = world->demoPassword();
    run.passes = 3;
    run.skipUpdateCheck = true;
    run.out = out;
    {
        HeadlessRunner runner(*play, run);
        EXPECT_EQ(runner.run(), HeadlessRunner::Ok);
    }
    std::fclose(out);

    // (Run from a terminal, the line adds that the code may be typed there too.)
    EXPECT_TRUE(told.mid(told.indexOf(QStringLiteral("[系统]")))
                    .startsWith(QStringLiteral("[系统]重新登录需要验证码：图片已保存到%1，请把验证码写入%2")
                                    .arg(PictureCodeFile::picturePath(account), PictureCodeFile::codePath(account))))
        << told.toStdString();
    EXPECT_TRUE(PictureCodeFile::picturePath(account).startsWith(dataRoot.path()));
    EXPECT_EQ(texts.count(Expired), 1) << texts.join(u'\n').toStdString();
    const QStringList renewed = linesFrom(texts, SignedInAgain);
    ASSERT_FALSE(renewed.isEmpty()) << texts.join(u'\n').toStdString();
    EXPECT_GE(renewed.filter(QStringLiteral("楼层信息成功。")).size(), 1) << "played on";
    EXPECT_FALSE(QFileInfo::exists(PictureCodeFile::codePath(account))) << "a code is used once";
    ASSERT_TRUE(waiting) << "the record never said a picture code was awaited";
    EXPECT_EQ(waiting->picture, PictureCodeFile::picturePath(account));
    EXPECT_EQ(waiting->codeFile, PictureCodeFile::codePath(account));
    EXPECT_TRUE(waiting->needsUser());
    const std::optional<StatusRecord> last = StatusRecord::load(StatusRecord::fileFor(dataRoot.path(), account));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->state, StatusRecord::State::Ended);
    EXPECT_TRUE(last->codeFile.isEmpty());
}

// Refused sign-ins on a clock the test moves: the next attempt comes exactly 1, 5, 15 and 60 minutes
// after each refusal, then every hour, never sooner, each wait a pause point; the first accepted one
// renews the session. A sign-in that the service takes but ends again at once counts as refused.
struct BackOffCase {
    const char* name;
    double worldSpeed;   // 0: the world's clock held still
    qint64 lifetime;     // of the world's sign-ins
    bool refusePassword; // the password field given is wrong
    const char* refusal; // as the retry line gives it
};

void runBackOff(const BackOffCase& c)
{
    ScopedDataRoot dataRoot;
    tallosim::WorldOptions options;
    options.holdClock = c.worldSpeed == 0;
    options.speed = c.worldSpeed == 0 ? 1 : c.worldSpeed;
    options.startTime = QDateTime(QDate(2026, 12, 14), QTime(9, 0)).toSecsSinceEpoch();
    HostSettings hosts;
    const std::unique_ptr<tallosim::GameWorld> started =
        startTestWorld(options, dataRoot.file(QStringLiteral("hosts.xml")), &hosts);
    ASSERT_TRUE(started);
    tallosim::GameWorld& world = *started;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world.demoAccount(), quickTimings()));

    ManualClock clock;
    clock.setOnChange(wakeEventLoop);
    AccountPlay play(clock, hosts);
    std::atomic<bool> refused{true};
    QStringList told;
    collectNotices(play, told);
    play.workers().passwordFor = [&](const QString&) {
        return refused && c.refusePassword ? QStringLiteral("wrong-password") : world.demoPassword();
    };
    ASSERT_TRUE(play.afterSignIn(world.demoAccount(), signInDemoAccount(hosts, world), /*startGame=*/true));
    world.setSignInLifetime(c.lifetime);
    world.expireSignIns();
    const auto failures = [&] {
        return logTextsOf(play.state()).filter(QStringLiteral("[系统]重新登录QQ失败")).size();
    };
    ASSERT_EQ(play.startOrStop(), AccountPlay::StartAction::Started);
    // However the test ends, the worker ends before the clock and the world it waits on.
    const auto stop = qScopeGuard([&] { withinLimit("the worker to stop", [&] { play.workers().stop(); }); });

    const int minutes[] = {1, 5, 15, 60, 60, 60};
    for (int i = 0; i < int(std::size(minutes)); ++i) {
        SCOPED_TRACE("refusal " + std::to_string(i + 1));
        ASSERT_TRUE(processEventsUntil([&] { return failures() == i + 1; }, "the refusal's line"));
        const QString line = logTextsOf(play.state()).filter(QStringLiteral("[系统]重新登录QQ失败")).last();
        EXPECT_EQ(line, QStringLiteral("[系统]重新登录QQ失败（%1），%2分钟后再试。")
                            .arg(QString::fromUtf8(c.refusal))
                            .arg(minutes[i]));
        // The worker waits beside the minute clock.
        ASSERT_TRUE(clock.waitForSleepers(2));
        const qsizetype logins = loginCount(world);
        // A moment short of the wait: both wake, the worker finds it early and waits again, without a request.
        const qint64 woken = clock.waitsEnded();
        clock.advance(qint64(minutes[i]) * 60000 - 1);
        ASSERT_TRUE(clock.waitForWaitsEnded(woken + 2));
        ASSERT_TRUE(clock.waitForSleepers(2));
        EXPECT_EQ(loginCount(world), logins);
        EXPECT_EQ(failures(), i + 1);
        if (i + 1 == int(std::size(minutes))) {
            refused = false;
            world.setSignInLifetime(0);
        }
        clock.advance(1);
        ASSERT_TRUE(processEventsUntil([&] { return loginCount(world) == logins + 1; }, "the next attempt"));
    }
    ASSERT_TRUE(processEventsUntil(
        [&] { return logTextsOf(play.state()).contains(QStringLiteral("[系统]读取个人信息成功。")); },
        "a pass after the accepted sign-in"));
    EXPECT_EQ(failures(), int(std::size(minutes)));
    // Every attempt's line reaches the notification area in its own words, a refusal as trouble.
    QStringList expected;
    for (const QString& line : logTextsOf(play.state())) {
        if (line.startsWith(QStringLiteral("[系统]重新登录QQ失败")))
            expected << QStringLiteral("!") + line.mid(4);
        else if (line == QStringLiteral("[系统]重新登录QQ成功。"))
            expected << line.mid(4);
    }
    EXPECT_EQ(told, expected);
    EXPECT_EQ(told.value(told.size() - 1), QStringLiteral("重新登录QQ成功。"));
}

TEST(SignInBackOff, RefusedAttemptsWaitOneFiveFifteenSixtyMinutesThenHourly)
{
    const BackOffCase cases[] = {
        {"the password is refused", 0, 0, true, "您输入的帐号或密码不正确，请重新输入"},
        {"every new sign-in ends at once", 1e6, 1, false, "新的登录也已失效"},
    };
    for (const BackOffCase& c : cases) {
        SCOPED_TRACE(c.name);
        runBackOff(c);
    }
}

} // namespace
