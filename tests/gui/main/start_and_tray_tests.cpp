// 开始/停止 and the notification area as the user meets them: what a press does and says, the tray's
// menu, tool tip and balloon, minimising to the tray, the timed close, and the help menu's commands.
#include "ManualClock.h"
#include "RawHttpServer.h"
#include "TestSupport.h"
#include "TestWorld.h"

#include "GameWorld.h"
#include "core/BeijingTime.h"
#include "gui/main/MainWindow.h"
#include "gui/main/TrayIcon.h"
#include "gui/widgets/MessageBox.h"
#include "platform/ShellOpen.h"
#include "settings/SettingsFiles.h"
#include "update/MakerInfo.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Every service on a port nobody listens on, and no update server (so no browser pane is loaded).
HostSettings unreachableHosts()
{
    HostSettings hosts;
    for (const QString& name : HostSettings::names())
        hosts.set(name, QStringLiteral("127.0.0.1:1"));
    hosts.set(QStringLiteral("UpdateHost"), QString());
    return hosts;
}

// Answers the next modal dialog as soon as it is up: clicks the named button, or rejects it when none
// is named; notes the dialog's class. Tied to `context`, so it never fires into a later test.
void answerNextDialog(QObject* context, QString* opened, const char* button = nullptr)
{
    auto* poll = new QTimer(context);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, context, [poll, opened, button] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->deleteLater();
        poll->stop();
        *opened = QString::fromLatin1(dialog->metaObject()->className());
        if (auto* ok = button ? dialog->findChild<QPushButton*>(QLatin1String(button)) : nullptr)
            ok->click();
        else
            dialog->reject();
    });
    poll->start();
}

class StartAndTrayTest : public ::testing::Test {
protected:
    StartAndTrayTest() : play(clock, unreachableHosts()), window(play)
    {
        MessageBox::setSilent(true);
        MessageBox::takeShown();
        clock.setOnChange(wakeEventLoop);
    }

    ~StartAndTrayTest() override
    {
        play.workers().stop();
        clock.setOnChange({});
        TrayIcon::setAreaForTests(std::nullopt);
        MessageBox::setSilent(false);
        MessageBox::takeShown();
    }

    template <typename T> T* child(const char* name)
    {
        T* found = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << "no control " << name;
        return found;
    }

    void showWindow()
    {
        window.show();
        QApplication::processEvents();
    }

    void signInWithGame(bool timingFile)
    {
        if (timingFile) {
            ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("10001"), quickTimings()));
        }
        QString error;
        ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), true, &error)) << error.toStdString();
        ASSERT_NE(play.workers().current(), nullptr);
        waitForBootstrap(*play.workers().current());
        ASSERT_TRUE(processEventsUntil([this] { return child<QPushButton>("ButtonStart")->isEnabled(); },
                                       "开始 enabled once the game is open"));
    }

    QString startCaption() { return child<QPushButton>("ButtonStart")->text(); }

    ScopedDataRoot root;
    ManualClock clock;
    AccountPlay play;
    MainWindow window;
};

// ---------------------------------------------------------------------------------------------
// 开始/停止

// A new account's first 开始 opens the timing dialog; its 设置 writes the file and plays at once (one
// press, not four), its 取消 leaves everything as it was.
TEST_F(StartAndTrayTest, StartWithoutATimingFileOpensTheDialogAndItsConfirmationPlays)
{
    const struct {
        const char* name;
        const char* button; // nullptr: the dialog is cancelled
        bool plays;
    } cases[] = {
        {"设置", "ButtonOk", true},
        {"取消", nullptr, false},
    };
    showWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(SettingsFiles::TimingFile(QStringLiteral("10001")));
        signInWithGame(false);
        QString opened;
        answerNextDialog(&window, &opened, c.button);
        QTest::mouseClick(child<QPushButton>("ButtonStart"), Qt::LeftButton);
        EXPECT_EQ(opened, QStringLiteral("TimingDialog"));
        EXPECT_EQ(play.settings().timingFileExists(), c.plays);
        EXPECT_EQ(play.workers().current()->hasStarted(), c.plays);
        EXPECT_EQ(startCaption(), c.plays ? QStringLiteral("停止") : QStringLiteral("开始"));
        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    }
}

// A press that cannot play says why, in the program's voice, instead of doing nothing.
TEST_F(StartAndTrayTest, APressThatCannotPlaySaysWhy)
{
    showWindow();
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("10001"), quickTimings()));
    QString error;
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), false, &error)) << error.toStdString();
    QTest::mouseClick(child<QPushButton>("ButtonStart"), Qt::LeftButton);
    auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("没有勾选“QQ摩天大楼”"))) << shown[0].text.toStdString();

    // A worker an error stopped for good: only a new sign-in plays again. (Every service answers with an
    // error status, so the restart's bootstrap fails at once rather than wait for the network.)
    RawHttpServer errors(
        [](const RawHttpServer::Request&) { return std::optional<QByteArray>(RawHttpServer::answer(500, {}, "")); });
    for (const QString& name : HostSettings::names())
        play.context().hosts.set(name, errors.hostPort());
    play.context().startCountdown = [](qint32) { throw std::runtime_error("broken"); };
    signInWithGame(true);
    QTest::mouseClick(child<QPushButton>("ButtonStart"), Qt::LeftButton);
    withinLimit("the worker to end", [this] { play.workers().current()->waitUntilEnded(); });
    ASSERT_TRUE(processEventsUntil([this] { return startCaption() == QStringLiteral("开始"); }, "开始 again"));
    QTest::mouseClick(child<QPushButton>("ButtonStart"), Qt::LeftButton);
    shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("Tallo提示您：工作线程已停止，请重新登录。"));
}

// ---------------------------------------------------------------------------------------------
// The notification area

TEST_F(StartAndTrayTest, TheTrayMenuShowsStartsStopsAndQuits)
{
    QMenu* menu = window.trayIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("显示"), QStringLiteral("开始"), QStringLiteral("退出")}));

    showWindow();
    signInWithGame(true);
    QAction* start = child<QAction>("TrayStart");
    start->trigger();
    EXPECT_TRUE(play.workers().current()->isRunning());
    EXPECT_EQ(start->text(), QStringLiteral("停止")) << "the same caption as the button's";
    EXPECT_EQ(startCaption(), QStringLiteral("停止"));
    start->trigger();
    EXPECT_FALSE(play.workers().current()->isRunning());
    EXPECT_EQ(start->text(), QStringLiteral("开始"));

    window.showMinimized();
    window.hide();
    child<QAction>("TrayShow")->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());

    // 退出 asks as 关闭软件 does.
    QSignalSpy closed(&window, &MainWindow::windowClosed);
    child<QAction>("TrayQuit")->trigger(); // silent: the question's default, Cancel
    EXPECT_EQ(closed.count(), 0);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    child<QAction>("TrayQuit")->trigger();
    EXPECT_EQ(closed.count(), 1);
    const auto asked = MessageBox::takeShown();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].text, QStringLiteral("您确定要关闭Tallo吗？"));
}

// The tool tip says who plays, what the worker does and, while it sleeps, when it wakes.
TEST_F(StartAndTrayTest, TheTrayToolTipTellsTheStateAndTheWakeTime)
{
    showWindow();
    const QString head = QStringLiteral("Tallo 版本：1.0.0\r\n当前用户：10001\r\n状态：");
    signInWithGame(true);
    QSystemTrayIcon* tray = window.trayIcon();
    EXPECT_EQ(tray->toolTip(), head + QStringLiteral("未开始"));

    QTest::mouseClick(child<QPushButton>("ButtonStart"), Qt::LeftButton);
    ASSERT_TRUE(
        processEventsUntil([&] { return tray->toolTip().contains(QStringLiteral("下次执行：")); }, "the first sleep"));
    const qint32 wake = play.state().plan().wakeTime;
    ASSERT_GT(wake, beijingNow(clock));
    EXPECT_EQ(tray->toolTip(), head + QStringLiteral("正在执行策略\r\n下次执行：") + beijingClockText(wake));

    QTest::mouseClick(child<QPushButton>("ButtonStart"), Qt::LeftButton);
    EXPECT_EQ(tray->toolTip(), head + QStringLiteral("已停止")) << "no wake time while stopped";
}

// Minimised, the window goes into the notification area with a balloon that says how to get it back,
// and a click on that balloon does; without a notification area it stays minimised where it can be found.
TEST_F(StartAndTrayTest, MinimisingHidesTheWindowInTheTrayWithABalloon)
{
    TrayIcon::setAreaForTests(true);
    TrayIcon* tray = window.trayIcon();
    showWindow();
    ASSERT_TRUE(processEventsUntil([&] { return tray->isVisible(); }, "the icon in the notification area"));
    window.showMinimized();
    ASSERT_TRUE(processEventsUntil([&] { return !window.isVisible(); }, "the window hidden"));
    const QList<TrayIcon::Balloon> balloons = tray->takeBalloons();
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0].title, QStringLiteral("Tallo提示"));
    EXPECT_EQ(balloons[0].text, QStringLiteral("Tallo正在运行中，点击此处恢复界面。"));
    EXPECT_EQ(balloons[0].icon, QSystemTrayIcon::Information);
    EXPECT_EQ(balloons[0].timeoutMs, 10000);
    emit tray->messageClicked();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());

    TrayIcon::setAreaForTests(false);
    window.showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(window.isVisible()) << "no notification area to come back from";
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(tray->takeBalloons().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The timed close and the help menu

// The minute clock's close at the armed minute goes through the window without the question, with its
// line in the log. The clock's first check is at once; its wait for the next minute begins after it.
TEST_F(StartAndTrayTest, TheTimedCloseClosesTheWindowWithoutTheQuestion)
{
    ConfigSettings config;
    config.CheckTime = true;
    config.CloseTime = clock.localNow().time();
    ASSERT_TRUE(SettingsFiles::SaveConfigSettings(QStringLiteral("10001"), config));
    showWindow();
    QSignalSpy closed(&window, &MainWindow::windowClosed);
    const qint64 waits = clock.waitsStarted();
    QString error;
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), false, &error)) << error.toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return clock.waitsStarted() > waits; }, "the minute clock's first check"));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(MessageBox::takeShown().isEmpty()) << "no question";
    EXPECT_TRUE(logTextsOf(play.state())
                    .contains(QStringLiteral("[系统]已到定时关闭时间%1，Tallo自动关闭。")
                                  .arg(config.CloseTime.toString(QStringLiteral("HH:mm")))))
        << logTextsOf(play.state()).join(u'\n').toStdString();
}

TEST_F(StartAndTrayTest, VisitingTheWebSiteOpensTheMakersAddress)
{
    std::vector<QUrl> opened;
    Platform::setShellOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    const auto restore = qScopeGuard([] { Platform::setShellOpener({}); });
    child<QAction>("SoftWeb")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(MakerInfo::defaults().SoftWebSite));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());

    Platform::setShellOpener([](const QUrl&) { return false; });
    child<QAction>("SoftWeb")->trigger();
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains(MakerInfo::defaults().SoftWebSite)) << shown[0].text.toStdString();
}

// "检测更新" while nobody is signed in: the program is current, so half a second later LoginTimer
// opens the sign-in dialog by itself.
TEST(SoftUpdate, CheckingAgainWhileSignedOutOpensTheSignInDialogByTimer)
{
    tallosim::WorldOptions options;
    options.programFile = QCoreApplication::applicationFilePath();
    options.adminListener = false;
    tallosim::GameWorld world(options);
    QString error;
    ASSERT_TRUE(world.start(&error)) << error.toStdString();
    ScopedDataRoot root;
    ManualClock clock;
    AccountPlay play(clock, worldHosts(world));
    MainWindow window(play);
    MessageBox::setSilent(true);
    const auto restore = qScopeGuard([] {
        MessageBox::setSilent(false);
        MessageBox::takeShown();
    });

    ASSERT_FALSE(window.loginTimer().isActive());
    window.findChild<QAction*>(QStringLiteral("SoftUpdate"))->trigger();
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    ASSERT_TRUE(window.loginTimer().isActive());
    QString opened;
    answerNextDialog(&window, &opened);
    ASSERT_TRUE(processEventsUntil([&] { return !opened.isEmpty(); }, "the sign-in dialog LoginTimer opens"));
    EXPECT_EQ(opened, QStringLiteral("SignInDialog"));
    EXPECT_FALSE(window.loginTimer().isActive()) << "one shot";
    EXPECT_FALSE(play.SignedIn()) << "a cancelled dialog changes nothing";
}

// "检测更新" that cannot read the update server ends the program, with its message and exit code 2.
TEST(SoftUpdate, CheckingAgainWithoutTheUpdateServerEndsTheProgram)
{
    ScopedDataRoot root;
    ManualClock clock;
    HostSettings hosts = unreachableHosts();
    hosts.set(QStringLiteral("UpdateHost"), QStringLiteral("127.0.0.1:1"));
    AccountPlay play(clock, hosts);
    MainWindow window(play);
    MessageBox::setSilent(true);
    const auto restore = qScopeGuard([] {
        MessageBox::setSilent(false);
        MessageBox::takeShown();
    });
    QTimer::singleShot(0, &window, [&window] { window.findChild<QAction*>(QStringLiteral("SoftUpdate"))->trigger(); });
    QTimer::singleShot(TestWaitLimitMs, &window, [] {
        ADD_FAILURE() << "检测更新 did not end the program";
        QCoreApplication::exit(-1);
    });
    EXPECT_EQ(QCoreApplication::exec(), MainWindow::UpdateEndedExitCode);
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("Tallo提示您：获取软件更新源失败。"));
    EXPECT_FALSE(window.loginTimer().isActive());
}

} // namespace
