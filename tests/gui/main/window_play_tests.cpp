// The desktop program played end to end as a user plays it: the real main window on the offscreen
// platform, started like the desktop start does, against the bundled world in this process; the sign-in
// dialog the window opens by itself is filled in and its 登录 clicked, then 开始 is pressed and the window
// shows the worker serving a guest. On a slow world the window must keep serving its own events all
// along: the network is waited for on other threads, never on the window's.
#include "FakeBrowser.h"
#include "TestSupport.h"
#include "TestWorld.h"

#include "GameWorld.h"
#include "core/Clock.h"
#include "gui/main/MainWindow.h"
#include "gui/signin/SignInDialog.h"
#include "gui/widgets/MessageBox.h"
#include "net/HostSettings.h"
#include "settings/SettingsFiles.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QString kServed = QStringLiteral("[系统]服务顾客成功,信誉增加：");
// The bootstrap's last step reads both friend lists; its last line is the Pengyou list's.
const QString kRosterLoaded = QStringLiteral("[朋友]加载好友完毕。");

// Plays the part of the user at the sign-in dialog: as soon as the window shows one, types the account,
// tabs on to the password (which runs the account check), types the password and clicks 登录.
class SignInUser : public QObject {
public:
    SignInUser(QString account, QString password) : m_account(std::move(account)), m_password(std::move(password))
    {
        qApp->installEventFilter(this);
    }
    ~SignInUser() override { qApp->removeEventFilter(this); }

    // Called just before 登录 is clicked.
    std::function<void()> aboutToClick;
    int dialogsSeen() const { return m_seen; }
    bool clicked() const { return m_clicked; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<SignInDialog*>(watched)) {
                ++m_seen;
                // After the show has been handled: the dialog's own loop runs it.
                QMetaObject::invokeMethod(
                    this, [this, d = QPointer<SignInDialog>(dialog)] { fillIn(d); }, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fillIn(const QPointer<SignInDialog>& dialog)
    {
        if (!dialog)
            return;
        dialog->activateWindow();
        if (!processEventsUntil(
                [&] { return !dialog || (QApplication::activeWindow() == dialog && dialog->focusWidget()); },
                "the sign-in dialog to take the focus") ||
            !dialog) {
            if (auto* shown = dialog.data())
                shown->reject();
            return;
        }
        auto* user = dialog->findChild<QComboBox*>(QStringLiteral("QQUser"));
        auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("QQPASS"));
        auto* login = dialog->findChild<QPushButton*>(QStringLiteral("ButtonLogin"));
        if (!user || !password || !login) {
            ADD_FAILURE() << "the sign-in dialog lacks its account box, password or 登录";
            if (auto* shown = dialog.data())
                shown->reject();
            return;
        }
        user->setFocus(Qt::MouseFocusReason);
        user->clearEditText();
        QTest::keyClicks(user, m_account);
        QTest::keyClick(user, Qt::Key_Tab);
        EXPECT_EQ(dialog->focusWidget(), password) << "Tab leaves the account box for the password";
        QTest::keyClicks(password, m_password);
        // The account check that leaving the box started answers first: until then 登录 waits with it.
        if (!processEventsUntil([&] { return !dialog || login->isEnabled(); }, "the account check to answer") ||
            !dialog) {
            if (auto* shown = dialog.data())
                shown->reject();
            return;
        }
        if (aboutToClick)
            aboutToClick();
        m_clicked = true;
        // The sign-in is sent off the window's thread: the dialog closes when its answer comes.
        QTest::mouseClick(login, Qt::LeftButton);
    }

    QString m_account;
    QString m_password;
    int m_seen = 0;
    bool m_clicked = false;
};

// The window's event loop watched from inside: a timer that should tick every 20 ms, and the longest
// time between two of its ticks, kept apart for the time until the bootstrap is over and for the play after.
class TickProbe {
public:
    explicit TickProbe(std::function<bool()> bootstrapDone) : m_bootstrapDone(std::move(bootstrapDone))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        m_since.start();
        m_timer.start();
    }
    qint64 longestUntilBootstrapDone() const { return m_untilBootstrap; }
    qint64 longestWhilePlaying() const { return m_whilePlaying; }

private:
    void tick()
    {
        const qint64 gap = m_since.restart();
        // The gap that ends at the first tick after the bootstrap is part of the bootstrap's time.
        if (!m_bootstrapOver) {
            m_untilBootstrap = std::max(m_untilBootstrap, gap);
            m_bootstrapOver = m_bootstrapDone();
        } else {
            m_whilePlaying = std::max(m_whilePlaying, gap);
        }
    }

    std::function<bool()> m_bootstrapDone;
    QTimer m_timer;
    QElapsedTimer m_since;
    bool m_bootstrapOver = false;
    qint64 m_untilBootstrap = 0;
    qint64 m_whilePlaying = 0;
};

class WindowPlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBox::setSilent(true);
        MessageBox::takeShown();
    }

    void TearDown() override
    {
        if (play)
            withinLimit("the worker to stop", [this] { play->workers().stop(); });
        window.reset();
        play.reset();
        world.reset();
        MessageBox::setSilent(false);
        MessageBox::takeShown();
    }

    // The world with that latency, the timing file of a user who has set quick timings already (so the
    // first 开始 does not ask for them), and the window started as the desktop start does.
    void startWindow(int latencyMs)
    {
        tallosim::WorldOptions options;
        options.latencyMs = latencyMs;
        world = startTestWorld(options, root.file(QStringLiteral("hosts.xml")), &hosts);
        ASSERT_TRUE(world);
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(world->demoAccount(), quickTimings()));
        play = std::make_unique<AccountPlay>(Clock::system(), hosts);
        window = std::make_unique<MainWindow>(*play);
        user = std::make_unique<SignInUser>(world->demoAccount(), world->demoPassword());
        // The update check finds the program current (the world names this test program) and the
        // window opens the sign-in dialog by itself a moment after it shows.
        ASSERT_TRUE(window->startUp());
        window->show();
    }

    template <typename T> T* control(const char* name)
    {
        T* found = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << "no control " << name;
        return found;
    }

    QString logText() { return control<QPlainTextEdit>("TalloLog")->toPlainText(); }
    int servedCounter() { return control<QLabel>("servicetime")->text().toInt(); }

    // The worker of the sign-in has its game session: 开始 can be pressed, and the log has the
    // bootstrap's last line.
    bool bootstrapDone()
    {
        auto* start = window->findChild<QPushButton*>(QStringLiteral("ButtonStart"));
        return play->workers().current() && start && start->isEnabled() && logText().contains(kRosterLoaded);
    }

    // From the window shown to the first guest served: signed in through the dialog, 开始 pressed once
    // the bootstrap is over, and the counter of guests served moved with the lines.
    void playUntilAGuestIsServed(int limitMs)
    {
        ASSERT_TRUE(
            processEventsUntil([this] { return bootstrapDone(); }, "the sign-in and the worker's bootstrap", limitMs));
        EXPECT_EQ(user->dialogsSeen(), 1);
        EXPECT_EQ(play->CurrentQQ(), world->demoAccount());
        auto* start = control<QPushButton>("ButtonStart");
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->text(), QStringLiteral("开始"));
        EXPECT_FALSE(logText().contains(kServed)) << "nothing is served before 开始";
        const int servedBefore = servedCounter();

        QTest::mouseClick(start, Qt::LeftButton);
        EXPECT_EQ(start->text(), QStringLiteral("停止"));
        ASSERT_TRUE(processEventsUntil([this] { return logText().contains(kServed); }, "a guest served", limitMs))
            << logText().toStdString();
        // The line and the count are written by one answer, so they are seen together.
        const int servedLines = int(logText().count(kServed));
        EXPECT_EQ(servedCounter(), servedBefore + servedLines) << "servicetime was " << servedBefore;
        EXPECT_FALSE(world->journal().byEndpoint(QStringLiteral("guest.serviceGuest")).empty());
        for (const MessageBox::Shown& shown : MessageBox::takeShown())
            ADD_FAILURE() << "a message box: " << shown.text.toStdString();
    }

    ScopedDataRoot root;
    ScopedFakeBrowser browser; // the window's page pane, without a browser engine
    HostSettings hosts;
    std::unique_ptr<tallosim::GameWorld> world;
    std::unique_ptr<AccountPlay> play;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SignInUser> user;
};

TEST_F(WindowPlayTest, SignedInThroughTheDialogTheWorkerServesAGuestAfterStart)
{
    startWindow(0);
    ASSERT_FALSE(HasFatalFailure());
    playUntilAGuestIsServed(TestWaitLimitMs);
}

// Each answer of the world comes 250 ms late. The bootstrap alone asks for a dozen of them, so a window
// that waited for them itself would stand still for a second and more at a time; the bound here is far
// above a tick, so a loaded machine does not fail it (the tight bound is ui_stall_bench's).
TEST_F(WindowPlayTest, OnASlowWorldTheWindowServesItsEventsWhileTheWorkerPlays)
{
    constexpr qint64 LongestGapMs = 1000;
    startWindow(250);
    ASSERT_FALSE(HasFatalFailure());
    TickProbe probe([this] { return bootstrapDone(); });
    user->aboutToClick = [&probe] { probe.start(); };
    playUntilAGuestIsServed(60000);
    ASSERT_TRUE(user->clicked());
    EXPECT_LE(probe.longestUntilBootstrapDone(), LongestGapMs)
        << "the window's events waited that long (ms) between the 登录 click and the end of the bootstrap";
    EXPECT_LE(probe.longestWhilePlaying(), LongestGapMs)
        << "the window's events waited that long (ms) while the worker played";
    RecordProperty("longest_gap_until_bootstrap_done_ms", int(probe.longestUntilBootstrapDone()));
    RecordProperty("longest_gap_while_playing_ms", int(probe.longestWhilePlaying()));
}

} // namespace
