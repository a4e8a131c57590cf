// The main window as the user meets it: its frame, menus, log, counters, status bar, tray hint,
// the close question, and the friend list with its menu, protection and the friend-building tab.
#include "FakeBrowser.h"
#include "ManualClock.h"
#include "TestSupport.h"
#include "TestWorld.h"

#include "GameWorld.h"
#include "gui/ledger/LedgerView.h"
#include "gui/main/MainWindow.h"
#include "gui/main/TrayIcon.h"
#include "gui/signin/SignInDialog.h"
#include "gui/widgets/BrowserPane.h"
#include "gui/widgets/MessageBox.h"
#include "platform/ShellOpen.h"
#include "signin/RememberedUsers.h"
#include "signin/SignInAgain.h"
#include "state/PlanAhead.h"
#include "state/ShownModels.h"
#include "state/StatusRecord.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include <QAction>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Both the window title and the tray tool tip are compared with this text. After a sign-in the
// tool tip adds a second line to it, so the version appears in the tests only here and must follow
// the program's.
const QString kCaption = QStringLiteral("Tallo 版本：1.0.0");

// Every service on a port nobody listens on: a request fails at once instead of leaving the machine.
HostSettings unreachableHosts()
{
    HostSettings hosts;
    // Goes through the names that HostSettings itself lists, so a service added there gets the
    // dead port as well, without a change here.
    for (const QString& name : HostSettings::names())
        hosts.set(name, QStringLiteral("127.0.0.1:1"));
    return hosts;
}

// `from` is 1 for qzone and 2 for pengyou, as the picture test below checks. `floors` is a
// comma-separated list whose entries are a floor id, a bar and a number: "3003|1,1001|4" gives the
// floors 3003 and 1001, in that order. Fields not set here keep their defaults; the tests count on
// White starting as false.
FriendRecord friendRecord(qint64 uid, qint32 from, const QString& nick, const QByteArray& floors = {})
{
    FriendRecord f;
    f.Uid = uid;
    f.UFrom = from;
    f.Nickname = nick;
    f.Floors = floors;
    return f;
}

// One call of the window's viewFriendFloor hook, kept so that a test can check which floor was
// asked for and on which network, or that nothing was asked.
struct ViewFloorCall {
    QString floorId;
    bool qzone;
};

// As above, but without an update server: the window then leaves its browser pane alone, so these
// tests never start a browser engine.
HostSettings hostsWithoutUpdateServer()
{
    HostSettings hosts = unreachableHosts();
    // Must come after the dead ports are filled in. An update host that merely refuses connections
    // still counts as a server, and the window would load its page, as the MainWindowBrowser test
    // shows; only the empty text keeps the pane unused.
    hosts.set(QStringLiteral("UpdateHost"), QString());
    return hosts;
}

// A window over a session with its own data root, a clock moved by hand and no reachable service.
// The window is built but not shown, and nobody is signed in: tests that need geometry or mouse
// input call showWindow(), and those that need a worker call signInWithGame().
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() : play(clock, hostsWithoutUpdateServer()), window(play)
    {
        // Silent boxes are recorded instead of waiting for a user, and are answered from
        // setNextAnswer() or else with their default button. A test reads them with takeShown(),
        // which also empties the record.
        MessageBox::setSilent(true);
        // The test runs from a folder of its own, not beside the plugins.
        LedgerWindow::setModuleFile(QStringLiteral(TALLO_LEDGER_PLUGIN));
        // Both hooks are replaced by recorders, so choosing a floor leaves a note here and the
        // tests can check the exact ids, their order and the absence of a call.
        window.viewFriendFloor = [this](const QString& floorId, bool qzone) { viewed.push_back({floorId, qzone}); };
        window.readOwnStore = [this](qint32 floorId) { ownFloorsRead.push_back(floorId); };
    }

    ~MainWindowTest() override
    {
        // A destructor's body runs before the members are destroyed, so the workers are stopped
        // while the window, the session and the data root still exist.
        play.workers().stop();
        MessageBox::setSilent(false);
        // The record of shown boxes is shared by the whole process. What this test left unread is
        // dropped here, or the next test that counts boxes would count these too.
        MessageBox::takeShown();
    }

    // Finds a control by object name and type, at any depth. A miss, which includes the right name
    // on another type, fails the test but does not end it, so callers that go on to use the
    // pointer check it with ASSERT_NE first.
    template <typename T> T* child(const char* name)
    {
        T* found = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << "no control " << name;
        return found;
    }

    // A missing label gives "<missing>" rather than an empty text, because several tests expect a
    // label to be empty and would otherwise pass without one.
    QString labelText(const char* name)
    {
        QLabel* label = child<QLabel>(name);
        return label ? label->text() : QStringLiteral("<missing>");
    }

    // Processing the events after show() lets the layout and the first paint happen, which row
    // positions, grabbed pixels and simulated clicks rely on.
    void showWindow()
    {
        window.show();
        QApplication::processEvents();
    }

    // The `true` chooses to enter the game, which is what creates a worker; tests passing `false`
    // instead get an account without one. An ASSERT that fails in here leaves only this helper,
    // and the calling test goes on.
    void signInWithGame()
    {
        QString error;
        ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), true, &error)) << error.toStdString();
        ASSERT_NE(play.workers().current(), nullptr);
        waitForBootstrap(*play.workers().current()); // 开始 is enabled once it is over
    }

    QTableView* friends() { return child<QTableView>("Friends"); }

    void selectFriend(int row) { friends()->selectRow(row); }

    // The middle of the row's nickname cell, in the viewport's coordinates. Mouse and menu events
    // must therefore be sent to the viewport and not to the table itself.
    QPoint rowCentre(int row)
    {
        QTableView* view = friends();
        return view->visualRect(view->model()->index(row, 1)).center();
    }

    // Cancels the next modal dialog as soon as it runs and notes its class. Tied to the window, so
    // it can never fire into a later test.
    void closeNextDialog(QString* opened)
    {
        // Has to be called before the action that opens the dialog: the zero timer waits for an
        // event loop, and the first to run is the dialog's own. If no dialog is open by then,
        // `opened` stays empty and the caller's comparison fails. The string must live until the
        // timer has fired.
        QTimer::singleShot(0, &window, [opened] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                *opened = QString::fromLatin1(dialog->metaObject()->className());
                dialog->reject();
            }
        });
    }

    // The events a double click delivers to the list, in their order.
    void doubleClickFriend(int row)
    {
        // The second press of a double click arrives as MouseButtonDblClick in place of a press,
        // so the sequence is press, release, double click, release. All four go straight to the
        // viewport at the same point.
        QWidget* viewport = friends()->viewport();
        const QPoint pos = rowCentre(row);
        const QPointF global = viewport->mapToGlobal(QPointF(pos));
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
            // The event carries the buttons held after it took place: the left one for a press or
            // double click, none for a release. The button that caused the event is left in all
            // four.
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, QPointF(pos), global, Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        }
    }

    // Sends the menu request alone, without a mouse press before it. If a row is selected
    // afterwards, the window's handling of this event selected it, not the list's usual reaction
    // to a click.
    void rightClickFriends(const QPoint& pos)
    {
        QWidget* viewport = friends()->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &event);
    }

    // A missing combo box also gives an empty list, but child() has then already failed the test,
    // so an expected empty list cannot pass by accident.
    QStringList comboTexts(const char* name)
    {
        QStringList texts;
        if (QComboBox* combo = child<QComboBox>(name)) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        }
        return texts;
    }

    // The window's times as on a player's machine in China (before the clock, which reads the zone).
    ScopedTimeZone zone{"Asia/Shanghai"};
    // The order of these members matters. They are built from top to bottom, so the data root and
    // the clock are there before the session, and the session before the window that uses it;
    // destruction runs the other way, and the window goes before its session.
    ScopedDataRoot root;
    ManualClock clock;
    AccountPlay play;
    MainWindow window;
    std::vector<ViewFloorCall> viewed;
    std::vector<qint32> ownFloorsRead;
};

// ---------------------------------------------------------------------------------------------
// Frame, menus and layout

TEST_F(MainWindowTest, FixedCaptionedWindowWithoutMaximise)
{
    EXPECT_EQ(window.windowTitle(), kCaption);
    // Equal minimum and maximum sizes are what make the window fixed; taking away the maximise
    // button alone would still allow it to be dragged larger.
    EXPECT_EQ(window.minimumSize(), QSize(880, 660));
    EXPECT_EQ(window.maximumSize(), QSize(880, 660));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    // The size is set in pixels, not points, so the text keeps its height on a screen of another
    // resolution, as a layout of fixed sizes needs.
    EXPECT_EQ(window.font().pixelSize(), 12);
    // Qt tries the families in order. The first is the wanted face, and the list must also hold a
    // CJK family for machines that lack it.
    EXPECT_EQ(window.font().families().value(0), QStringLiteral("宋体"));
    EXPECT_TRUE(window.font().families().contains(QStringLiteral("Noto Sans CJK SC")));
}

TEST_F(MainWindowTest, MenusInOrderWithTheirTexts)
{
    QMenuBar* bar = child<QMenuBar>("SysMenu");
    ASSERT_NE(bar, nullptr);
    struct Item {
        const char* name; // empty: a separator
        const char* text;
    };
    struct Top {
        const char* text;
        std::vector<Item> items;
    };
    // The expected menu bar in full. The comparison goes by position, so an item added, removed or
    // moved in the window needs the same change here; an item with an empty name stands for a
    // separator.
    const std::vector<Top> expected = {
        {"QQTallo",
         {{"UserLogin", "用户登录"},
          {"", ""},
          {"LedgerMenu", "收益统计"},
          {"LogFolder", "日志文件夹"},
          {"", ""},
          {"CloseSystem", "关闭软件"}}},
        {"软件设置", {{"MqSet", "Tallo设置"}, {"TimeSetMenu", "时间设置"}}},
        {"帮助中心", {{"SoftVersion", "软件版本"}, {"SoftUpdate", "检测更新"}, {"SoftWeb", "访问网站"}}},
    };
    const QList<QAction*> tops = bar->actions();
    // The counts are asserted before the loops, which then index both lists with the same number.
    // The casts are there because Qt's sizes are signed and those of std::vector are not.
    ASSERT_EQ(tops.size(), static_cast<qsizetype>(expected.size()));
    for (size_t t = 0; t < expected.size(); ++t) {
        SCOPED_TRACE(expected[t].text);
        QAction* top = tops[static_cast<qsizetype>(t)];
        EXPECT_EQ(top->text(), QString::fromUtf8(expected[t].text));
        ASSERT_NE(top->menu(), nullptr);
        const QList<QAction*> items = top->menu()->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[t].items.size()));
        for (size_t i = 0; i < expected[t].items.size(); ++i) {
            const Item& want = expected[t].items[i];
            QAction* got = items[static_cast<qsizetype>(i)];
            // A separator has neither name nor text worth comparing, so the entry ends here after
            // its kind has been checked.
            if (*want.name == '\0') {
                EXPECT_TRUE(got->isSeparator());
                continue;
            }
            EXPECT_EQ(got->objectName(), QLatin1String(want.name));
            EXPECT_EQ(got->text(), QString::fromUtf8(want.text));
            EXPECT_FALSE(got->text().contains(u'&')) << "no accelerator letters";
        }
    }
    // "其他软件" sits at the right end, in the bar's corner, hidden until the update check says otherwise.
    auto* corner = qobject_cast<QMenuBar*>(bar->cornerWidget(Qt::TopRightCorner));
    // The corner holds a second menu bar with actions of its own, which is why its entry is not
    // among the three top menus counted above.
    ASSERT_NE(corner, nullptr);
    ASSERT_EQ(corner->actions().size(), 1);
    EXPECT_EQ(corner->actions()[0]->objectName(), QStringLiteral("OtherSoft"));
    EXPECT_EQ(corner->actions()[0]->text(), QStringLiteral("其他软件"));
    EXPECT_FALSE(corner->actions()[0]->isVisible());
}

// The browser engine costs more than the rest of the window: it is loaded once the window is up, for
// the update server's page in its pane, and only once, whatever the window does afterwards.
TEST(MainWindowBrowser, ThePageComesAfterTheWindowIsShownAndOnlyOnce)
{
    // Declared first so that the fake is in place before the window is built and is still there
    // when the window is destroyed.
    ScopedFakeBrowser browser;
    ManualClock clock;
    // The update host is set but refuses connections. That is enough here: the address decides
    // whether a page is loaded, and the fake shows the address it was given as a label's text.
    AccountPlay play(clock, unreachableHosts());
    MainWindow window(play);
    EXPECT_FALSE(BrowserPane::loaded());
    // show() returns without running the event loop. The load is put off until events are
    // processed, so the pane must still be empty on the next line and is filled only during the
    // wait that follows.
    window.show();
    EXPECT_FALSE(BrowserPane::loaded()) << "loaded while the window was being shown";
    ASSERT_TRUE(processEventsUntil([&] { return window.findChild<QLabel*>(QStringLiteral("talweb")) != nullptr; },
                                   "the page in the pane"));
    EXPECT_TRUE(BrowserPane::loaded());
    auto* page = window.findChild<QLabel*>(QStringLiteral("talweb"));
    EXPECT_EQ(page->parentWidget(), window.findChild<QWidget*>(QStringLiteral("talwebPane")));
    EXPECT_EQ(page->text(), QStringLiteral("http://127.0.0.1:1/mq/tallo.html"));

    // Hiding and showing again delivers a second show event. A window that loaded its page on
    // every show would then have two labels named talweb.
    window.hide();
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.findChildren<QLabel*>(QStringLiteral("talweb")).size(), 1);
}

TEST_F(MainWindowTest, LayoutOfTabsListsAndPanes)
{
    QTabWidget* info = child<QTabWidget>("InfoPage");
    ASSERT_NE(info, nullptr);
    const QStringList tabs = {QStringLiteral("基本信息"), QStringLiteral("我的大楼"), QStringLiteral("好友大楼"),
                              QStringLiteral("系统信息"), QStringLiteral("好友解析层")};
    ASSERT_EQ(info->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(info->tabText(i), tabs[i]);
        // All five tabs exist, but only the first three can be seen: indices 0 to 2 are visible,
        // and 系统信息 and 好友解析层 at 3 and 4 are hidden.
        EXPECT_EQ(info->isTabVisible(i), i < 3) << "tab " << i;
    }
    // The sizes up to the browser pane are read before the window is shown, so they have to be set
    // when the window is built and not left to the first layout.
    EXPECT_EQ(info->width(), 320);

    QTabWidget* other = child<QTabWidget>("OtherControl");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->count(), 1);
    EXPECT_EQ(other->tabText(0), QStringLiteral("我的好友"));
    // The friend table is itself the tab's page, with no container around it, so it fills the
    // whole tab.
    EXPECT_EQ(other->widget(0), friends());

    QGroupBox* logGroup = child<QGroupBox>("LogGroup");
    ASSERT_NE(logGroup, nullptr);
    EXPECT_EQ(logGroup->title(), QStringLiteral("日志统计"));
    EXPECT_EQ(logGroup->height(), 197);

    QPushButton* start = child<QPushButton>("ButtonStart");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->size(), QSize(100, 50));
    EXPECT_EQ(start->text(), QStringLiteral("开始"));

    QWidget* webPane = child<QWidget>("talwebPane");
    ASSERT_NE(webPane, nullptr);
    EXPECT_EQ(webPane->size(), QSize(316, 269));
    // Without an update server there is no page to show, and the browser is not even loaded for it.
    showWindow();
    // Uses findChild directly because null is the wanted result here; child() would count it as a
    // failure.
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("talweb")), nullptr);
    EXPECT_FALSE(BrowserPane::loaded());

    // The returned labels are dropped on purpose: child() reports each name it cannot find, and
    // that is the whole check.
    for (const char* name : {"MyNick",
                             "MySex",
                             "MyExp",
                             "MyScore",
                             "MyGB",
                             "MyUid",
                             "Mydiamond",
                             "MyMB",
                             "MyFloorName",
                             "MyFloorExp",
                             "MyFloorStar",
                             "MyFloorLv",
                             "Exp2",
                             "MyGoder",
                             "MyGoderLv",
                             "FriendType",
                             "FriendFloorName",
                             "FriendFloorExp",
                             "FriendFloorStar",
                             "_FriendFloor",
                             "_FriendFloorName",
                             "_FriendFloorExp",
                             "_FriendFloorStar",
                             "_FriendFloorType"})
        child<QLabel>(name);
    EXPECT_EQ(labelText("Exp2"), QStringLiteral("/0"));
    // The label holds the network of the viewed friend, "1" or "0", without being seen. isHidden()
    // is asked because isVisible() is also false for any label on a tab that is not in front.
    EXPECT_TRUE(child<QLabel>("FriendType")->isHidden());

    const QStringList kinds = {QStringLiteral("理发店"), QStringLiteral("蛋糕店"), QStringLiteral("SPA店"),
                               QStringLiteral("瑜伽店")};
    for (int i = 0; i < 4; ++i) {
        // The control names count from 1 while the state's Check array counts from 0, so Check_3
        // shows Check[2]. The byte array is a named variable so that the text from constData()
        // lives through the lookup.
        const QByteArray name = "Check_" + QByteArray::number(i + 1);
        QCheckBox* box = child<QCheckBox>(name.constData());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), kinds[i]);
        EXPECT_FALSE(box->isEnabled());
    }

    struct ListCase {
        const char* name;
        std::vector<int> widths;
    };
    // The number of widths is also the expected number of columns: four for the friends and the
    // chair lists, one for each of the last four.
    const std::vector<ListCase> lists = {
        {"Friends", {80, 160, 130, 130}},
        {"MyWorkChair", {55, 25, 90, 130}},
        {"MySleepChair", {55, 25, 90, 130}},
        {"FriendWork", {55, 25, 90, 130}},
        {"FriendSleep", {55, 25, 90, 130}},
        {"_FriendWork", {55, 25, 90, 130}},
        {"_FriendSleep", {55, 25, 90, 130}},
        {"guest", {40}},
        {"error", {40}},
        {"prop", {40}},
        {"task", {40}},
    };
    for (const ListCase& l : lists) {
        SCOPED_TRACE(l.name);
        QTableView* view = child<QTableView>(l.name);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->model()->columnCount(), static_cast<int>(l.widths.size()));
        for (size_t c = 0; c < l.widths.size(); ++c)
            EXPECT_EQ(view->columnWidth(static_cast<int>(c)), l.widths[c]);
        EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_TRUE(view->showGrid());
    }
}

TEST_F(MainWindowTest, ColumnWidthsSurviveAListRebuild)
{
    // Add, reset, add is what a refreshed friend list does to the model. The widths were set when
    // the window was built and must hold through it, since the user would otherwise find the
    // columns changed after each refresh.
    play.state().addFriend(friendRecord(1, 1, QStringLiteral("a")));
    play.state().resetFriends();
    play.state().addFriend(friendRecord(2, 2, QStringLiteral("b")));
    QTableView* view = friends();
    EXPECT_EQ(view->columnWidth(0), 80);
    EXPECT_EQ(view->columnWidth(1), 160);
    EXPECT_EQ(view->columnWidth(3), 130);
}

// ---------------------------------------------------------------------------------------------
// Log, counters, status bar, start button, labels

TEST_F(MainWindowTest, LogLinesCarryTimeSourceAndText)
{
    QPlainTextEdit* log = child<QPlainTextEdit>("TalloLog");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // ManualClock starts at 2026-12-14 10:00:00, the time expected in the first line. The clock is
    // then moved before the second call, which shows that each line takes the time at which it was
    // appended and that earlier lines keep theirs.
    play.state().appendLog(QStringLiteral("[系统]服务顾客成功,信誉增加：5"));
    clock.setLocalNow(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 58)));
    play.state().appendLog(QStringLiteral("[空间]小明的店铺"));

    const QStringList lines = log->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    // `\\D` accepts any one character that is not a digit as a separator, so the digits, their
    // order and the two tags are fixed but the punctuation of date and time is not. The anchors
    // rule out anything before or after.
    static const QRegularExpression first(
        QStringLiteral("^2026\\D12\\D14 10\\D00\\D00 \\[大楼\\]\\[系统\\]服务顾客成功,信誉增加：5$"));
    static const QRegularExpression second(
        QStringLiteral("^2026\\D12\\D14 23\\D59\\D58 \\[大楼\\]\\[空间\\]小明的店铺$"));
    EXPECT_TRUE(first.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(second.match(lines[1]).hasMatch()) << lines[1].toStdString();
}

TEST_F(MainWindowTest, LogCleaningEmptiesTheLogAndKeepsTheCounters)
{
    ShownState& state = play.state();
    state.appendLog(QStringLiteral("[系统]一"));
    state.appendLog(QStringLiteral("[系统]二"));
    // addToCounter adds to the present figure and setCounter replaces it. All start at zero, so 3,
    // 250 and 17 are what the labels must still show after the cleaning, while the two counters
    // not touched stay at 0.
    state.addToCounter(Counter::FriendEnterTime, 3);
    state.addToCounter(Counter::MBAdd, 250);
    state.setCounter(Counter::servicetime, 17);

    QMenu* menu = child<QMenu>("ClearMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* clean = menu->actions()[0];
    EXPECT_EQ(clean->objectName(), QStringLiteral("N1"));
    EXPECT_EQ(clean->text(), QStringLiteral("日志清理"));
    // Triggers the entry without opening the menu, so this covers what the entry does and not how
    // the menu is reached.
    clean->trigger();

    EXPECT_TRUE(child<QPlainTextEdit>("TalloLog")->toPlainText().isEmpty());
    EXPECT_TRUE(state.logLines().isEmpty());
    EXPECT_EQ(labelText("FriendEnterTime"), QStringLiteral("3"));
    EXPECT_EQ(labelText("MBAdd"), QStringLiteral("250"));
    EXPECT_EQ(labelText("checkAllTime"), QStringLiteral("0"));
    EXPECT_EQ(labelText("servicetime"), QStringLiteral("17"));
    EXPECT_EQ(labelText("stealTime"), QStringLiteral("0"));

    // A line appended after the cleaning must still reach the view: the cleaning empties the log
    // but must not cut the view off from the state.
    state.appendLog(QStringLiteral("[系统]三"));
    EXPECT_TRUE(child<QPlainTextEdit>("TalloLog")->toPlainText().endsWith(QStringLiteral("[大楼][系统]三")));
}

TEST_F(MainWindowTest, CountersStartAtZeroWithTheirCaptions)
{
    QGroupBox* group = child<QGroupBox>("LogGroup");
    ASSERT_NE(group, nullptr);
    QStringList captions;
    // The captions are the labels without an object name, the figures those with one. Their order
    // is the order in which they were created, so an unnamed label added anywhere in the group
    // breaks the comparison below.
    for (QLabel* label : group->findChildren<QLabel*>())
        if (label->objectName().isEmpty())
            captions << label->text();
    EXPECT_EQ(captions,
              (QStringList{QStringLiteral("访问好友："), QStringLiteral("金币增加："), QStringLiteral("捡东西："),
                           QStringLiteral("服务次数："), QStringLiteral("偷人次数：")}));
    for (const char* name : {"FriendEnterTime", "MBAdd", "checkAllTime", "servicetime", "stealTime"})
        EXPECT_EQ(labelText(name), QStringLiteral("0")) << name;
}

TEST_F(MainWindowTest, OnlyTheSecondStatusPanelIsWritten)
{
    QStatusBar* bar = child<QStatusBar>("SysStatus");
    ASSERT_NE(bar, nullptr);
    // Only direct children are taken, in the order they were created, so the index of a label is
    // the number of its panel and labels nested deeper do not shift it.
    const QList<QLabel*> panels = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(panels.size(), 4);
    const int widths[] = {200, 400, 100, 50};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panels[i]->width(), widths[i]) << "panel " << i;

    // Two texts in a row: the second must replace the first, and neither may reach another panel.
    play.state().setStatus(QStringLiteral("开始执行策略."));
    play.state().setStatus(QStringLiteral("12秒后，执行下一操作。"));
    EXPECT_EQ(panels[1]->text(), QStringLiteral("12秒后，执行下一操作。"));
    for (int i : {0, 2, 3})
        EXPECT_TRUE(panels[i]->text().isEmpty()) << "panel " << i;
}

// The countdown says how long; its tool tip says what comes then: the wake time, own care and its reason,
// and the friends due, in the window's language.
TEST_F(MainWindowTest, TheCountdownsToolTipIsThePlanAhead)
{
    QLabel* countdown = child<QLabel>("SysStatusPanel1");
    ASSERT_NE(countdown, nullptr);
    EXPECT_TRUE(countdown->toolTip().isEmpty()) << "no plan before the first pass ends";

    constexpr qint32 ten = 1797213600; // 10:00:00 Beijing time
    FriendRecord friendDue;
    friendDue.Uid = 20001;
    friendDue.Nickname = QStringLiteral("小明");
    friendDue.ActionTime = ten + 900;
    // The plan is made at 10:00:00. Adding 600 seconds gives the wake time 10:10:00, which is also
    // the time of own care, and the friend's 900 seconds give 10:15:00. The care's floor "101" and
    // chair 3 make up the reason in brackets.
    play.state().setPlan(planAhead(ten, ten + 600, CareDue{CareDue::Kind::GuestFinishes, QStringLiteral("101"), 3},
                                   OwnFloorInfo{}, {FriendRow{friendDue}}));
    EXPECT_EQ(countdown->toolTip(),
              QStringLiteral("下次执行：10:10:00\n护理自己：10:10:00（101楼层第3把工作椅的顾客完成）\n"
                             "待访问好友：\n  10:15:00  小明"));
}

TEST_F(MainWindowTest, StartButtonFollowsTheState)
{
    QPushButton* start = child<QPushButton>("ButtonStart");
    ASSERT_NE(start, nullptr);
    // The caption and the enabled flag are set separately in the state. Disabling the button must
    // leave the caption 停止 as it was.
    play.state().setStartButtonCaption(QStringLiteral("停止"));
    play.state().setStartButtonEnabled(false);
    EXPECT_EQ(start->text(), QStringLiteral("停止"));
    EXPECT_FALSE(start->isEnabled());
    play.state().setStartButtonEnabled(true);
    EXPECT_TRUE(start->isEnabled());
}

TEST_F(MainWindowTest, StartBeforeSignInSaysToSignInAndDoesNothingElse)
{
    showWindow();
    QPushButton* start = child<QPushButton>("ButtonStart");
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(start->text(), QStringLiteral("开始"));
    EXPECT_EQ(play.workers().current(), nullptr);
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Tallo提示您：请先登录QQ"))) << shown[0].text.toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The data root began empty, so an empty listing proves that the refused start wrote no file
    // and made no folder.
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(MainWindowTest, StartBeforeTheTimingFileExistsOpensTheTimingDialogOnly)
{
    showWindow();
    signInWithGame();
    QPushButton* start = child<QPushButton>("ButtonStart");
    ASSERT_NE(start, nullptr);
    QString opened;
    // Has to be set up before the click, which does not return until the modal dialog is closed.
    // The fresh data root holds no timing file, and that is what turns the start into this dialog;
    // with the dialog cancelled, the worker must not have started.
    closeNextDialog(&opened);
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(opened, QStringLiteral("TimingDialog"));
    EXPECT_EQ(start->text(), QStringLiteral("开始"));
    EXPECT_FALSE(play.workers().current()->hasStarted());
}

TEST_F(MainWindowTest, MenuItemsOpenTheirDialogs)
{
    showWindow();
    QString error;
    // Signed in without the game: there is an account but no worker, and both must be unchanged
    // once all four dialogs have been cancelled.
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), false, &error)) << error.toStdString();
    const struct {
        const char* item;
        const char* dialog;
    } cases[] = {
        {"UserLogin", "SignInDialog"},
        {"MqSet", "OptionsDialog"},
        {"TimeSetMenu", "TimingDialog"},
        {"SoftVersion", "AboutDialog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        QString opened;
        closeNextDialog(&opened);
        // trigger() returns only after the timer has rejected the dialog, so each case ends with
        // no dialog open and the next starts clean.
        child<QAction>(c.item)->trigger();
        EXPECT_EQ(opened, QLatin1String(c.dialog));
    }
    // A cancelled sign-in changes nothing.
    EXPECT_EQ(play.CurrentQQ(), QStringLiteral("10001"));
    EXPECT_EQ(play.workers().current(), nullptr);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

// "收益统计" shows the signed-in account's last 30 days: a bar for each day and the figures in the table
// (newest first, then the totals); a change to the ledger shows while the dialog is open.
TEST_F(MainWindowTest, TheLedgerDialogChartsAndTablesTheLastThirtyDays)
{
    showWindow();
    child<QAction>("LedgerMenu")->trigger();
    LedgerView* dialog = window.ledgerDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // Since the dialog is not modal, trigger() returns at once and the test can change the
    // account, the clock and the ledger while the dialog stays open.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("收益统计"));
    auto* note = dialog->findChild<QLabel*>(QStringLiteral("LedgerNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("登录"))) << note->text().toStdString();

    QString error;
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), false, &error)) << error.toStdString();
    // The clock decides the day an earning belongs to. 40 goes to the 14th, 15 and the 2 lures to
    // the 12th, and 60 to the 14th again, which makes 100 and 15 with a total of 115. Moving the
    // clock back also shows that rows follow the date and not the order of entry.
    play.state().addToCounter(Counter::MBAdd, 40);
    clock.setLocalNow(QDateTime(QDate(2026, 12, 12), QTime(9, 0)));
    play.state().addToCounter(Counter::MBAdd, 15);
    play.state().addEarning(Earning::Lures, 2);
    clock.setLocalNow(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    play.state().addToCounter(Counter::MBAdd, 60);

    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("LedgerTable"));
    ASSERT_NE(table, nullptr);
    // Three rows are two days with earnings and the totals. The 13th has no row of its own, though
    // the chart keeps a bar of zero for it. cell() below uses the items without a check, so the
    // rows must be there first.
    ASSERT_TRUE(processEventsUntil([&] { return table->rowCount() == 3; }, "the dialog following the ledger"));
    const auto cell = [&](int row, int column) { return table->item(row, column)->text(); };
    EXPECT_EQ(cell(0, 0), QStringLiteral("2026-12-14"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("100"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("2026-12-12"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("15"));
    EXPECT_EQ(cell(1, 5), QStringLiteral("2"));
    EXPECT_EQ(cell(2, 0), QStringLiteral("合计"));
    EXPECT_EQ(cell(2, 1), QStringLiteral("115"));
    EXPECT_EQ(table->horizontalHeaderItem(5)->text(), QStringLiteral("偷来顾客"));

    // The chart: one bar per day of the 30, today's last; the figure shown is the user's choice.
    auto* view = dialog->findChild<QChartView*>(QStringLiteral("LedgerChart"));
    ASSERT_NE(view, nullptr);
    // Looks the series up again on each call, because choosing another figure may replace it and a
    // kept pointer could be stale. Anything but one series with a single bar set gives null, which
    // the asserts catch.
    const auto bars = [&] {
        const auto series = view->chart()->series();
        auto* bar = series.isEmpty() ? nullptr : qobject_cast<QBarSeries*>(series.first());
        return bar && bar->count() == 1 ? bar->barSets().first() : nullptr;
    };
    ASSERT_NE(bars(), nullptr);
    ASSERT_EQ(bars()->count(), 30);
    // With 30 bars the last index, 29, is today the 14th; 28 is the 13th and 27 the 12th. The same
    // places are checked again for the stolen guests, where only the 12th has any.
    EXPECT_EQ(bars()->at(29), 100.0);
    EXPECT_EQ(bars()->at(27), 15.0);
    EXPECT_EQ(bars()->at(28), 0.0);
    auto* figure = dialog->findChild<QComboBox*>(QStringLiteral("LedgerFigure"));
    ASSERT_NE(figure, nullptr);
    figure->setCurrentIndex(figure->findText(QStringLiteral("偷来顾客")));
    ASSERT_NE(bars(), nullptr);
    EXPECT_EQ(bars()->at(27), 2.0);
    EXPECT_EQ(bars()->at(29), 0.0);

    // Chosen again, the same dialog comes forward.
    child<QAction>("LedgerMenu")->trigger();
    EXPECT_EQ(window.ledgerDialog(), dialog);
}

// Without its module the dialog cannot open: the user is told why, and the window goes on.
TEST_F(MainWindowTest, TheLedgerDialogWithoutItsModuleSaysSo)
{
    showWindow();
    // Nothing has put a file of this name in the test's own folder, so loading must fail.
    LedgerWindow::setModuleFile(root.file(QStringLiteral("libtallo_ledger.so")));
    // The module's path is one setting for the whole process. The guard puts it back even when an
    // ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { LedgerWindow::setModuleFile(QStringLiteral(TALLO_LEDGER_PLUGIN)); });
    child<QAction>("LedgerMenu")->trigger();
    EXPECT_EQ(window.ledgerDialog(), nullptr);
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("无法载入收益统计窗口："))) << shown[0].text.toStdString();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowTest, TheLogFolderItemShowsTheKeptLogsFolder)
{
    std::vector<QUrl> opened;
    Platform::setShellOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // Declared after `opened`, so it runs before that vector is destroyed and the opener can never
    // be called with a dangling reference to it.
    const auto restore = qScopeGuard([] { Platform::setShellOpener({}); });
    child<QAction>("LogFolder")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(root.file(QStringLiteral("logs"))));
    // The folder must exist by the time its address is handed over, even when nothing has been
    // logged yet.
    EXPECT_TRUE(QFileInfo(root.file(QStringLiteral("logs"))).isDir());
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    // Signed in, it is the account's own.
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), false));
    child<QAction>("LogFolder")->trigger();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(root.file(QStringLiteral("tallo/10001/logs"))));

    // A desktop with nothing to open a folder with: the user is told, with the folder's name.
    Platform::setShellOpener([](const QUrl&) { return false; });
    child<QAction>("LogFolder")->trigger();
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains(root.file(QStringLiteral("tallo/10001/logs")))) << shown[0].text.toStdString();
}

// The first sign-in, nobody at the window: the account's status record says a picture code is awaited and
// names its files, and the code written there signs the account in.
TEST(MainWindowStatus, AFirstSignInWaitingForAPictureCodeIsInTheStatusRecordAndAnsweredFromAfar)
{
    ScopedDataRoot root;
    MessageBox::setSilent(true);
    const auto silentAgain = qScopeGuard([] { MessageBox::setSilent(false); });
    tallosim::WorldOptions options;
    options.adminListener = false;
    tallosim::GameWorld world(options);
    QString error;
    ASSERT_TRUE(world.start(&error)) << error.toStdString();
    const HostSettings hosts = worldHosts(world);
    const QString account = world.codeAccount();
    // Saved before the dialog opens, because prefill() further down hands over the account with an
    // empty text beside it.
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(account, true, true, world.codePassword()));
    AccountPlay play(Clock::system(), hosts);
    MainWindow window(play);
    const QString recordPath = StatusRecord::fileFor(root.path(), account);

    std::optional<StatusRecord> awaited;
    // Runs inside the modal loop that onUserLoginTriggered() starts below, so the dialog is
    // already open. An ASSERT that fails in here ends the lambda only, not the test.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<SignInDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Unchecked means signing in without entering the game. That is why the record at the end
        // says Stopped and gives that choice as the reason.
        dialog->findChild<QCheckBox*>(QStringLiteral("CheckTallo"))->setChecked(false);
        dialog->prefill(account, QString());
        const bool said = processEventsUntil(
            [&] {
                // The file is read anew on each round. It may not exist yet or may show an earlier
                // state, so the wait ends only when a record was read and its state is
                // PictureCode.
                awaited = StatusRecord::load(recordPath);
                return awaited && awaited->state == StatusRecord::State::PictureCode;
            },
            "the record to say a picture code is awaited");
        // Without this the dialog would stay open after a failed wait, and onUserLoginTriggered()
        // would never return.
        if (!said) {
            dialog->reject();
            return;
        }
        // The code goes to the path named by the record itself, as a reader elsewhere would do it.
        // Nothing is typed into the dialog, so its closing shows that the file was picked up.
        EXPECT_TRUE(writeFileBytes(awaited->codeFile, world.pictureCode(account).toUtf8()));
        if (!processEventsUntil([&] { return !dialog->isVisible(); }, "the sign-in with the code from the file"))
            dialog->reject();
    });
    window.onUserLoginTriggered();
    ASSERT_TRUE(awaited);
    EXPECT_EQ(awaited->picture, pictureCodeImagePath(account));
    EXPECT_EQ(awaited->codeFile, pictureCodeTextPath(account));
    EXPECT_TRUE(play.SignedIn());
    EXPECT_EQ(play.CurrentQQ(), account);
    const std::optional<StatusRecord> after = StatusRecord::load(recordPath);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, StatusRecord::State::Stopped) << "signed in without the game: nothing plays";
    EXPECT_EQ(after->why, QStringLiteral("登录时没有选择进入游戏"));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST_F(MainWindowTest, SignInFromTheMenuCancelsTheAutomaticOne)
{
    showWindow();
    window.loginTimer().start();
    // Starts as true, the wrong answer, so the test fails if the dialog never opens and the lambda
    // never gets to write the real one.
    bool timerRunningWhileOpen = true;
    QTimer::singleShot(0, &window, [&] {
        timerRunningWhileOpen = window.loginTimer().isActive();
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    child<QAction>("UserLogin")->trigger();
    EXPECT_FALSE(timerRunningWhileOpen);
    EXPECT_FALSE(window.loginTimer().isActive());
}

TEST_F(MainWindowTest, LabelsShowTheStatesValues)
{
    ShownState& state = play.state();
    state.editUserInfo([](UserInfo& user) {
        user.MyNick = QStringLiteral("小明");
        // Larger than 32 bits can hold (4294967295 at most), so a figure cut short on its way to
        // the label would show.
        user.MyGB = 123456789012;
        user.MyUid = QStringLiteral("55501");
    });
    EXPECT_EQ(labelText("MyNick"), QStringLiteral("小明"));
    EXPECT_EQ(labelText("MyGB"), QStringLiteral("123456789012"));
    EXPECT_EQ(labelText("MyUid"), QStringLiteral("55501"));
    EXPECT_EQ(labelText("MyExp"), QString()) << "a value never read stays empty";

    state.editOwnFloor([](OwnFloorInfo& own) {
        // Each floor is a pair of name and id. The box lists the names, and selectedFloor is an
        // index into this list: 1 chooses 蛋糕店.
        own.MyFloors = {{QStringLiteral("理发店"), QStringLiteral("2001")},
                        {QStringLiteral("蛋糕店"), QStringLiteral("2002")}};
        own.selectedFloor = 1;
        own.MyFloorName = QStringLiteral("蛋糕店");
        own.MyFloorLv = 4;
        own.Exp2 = QStringLiteral("/900");
    });
    EXPECT_EQ(comboTexts("MyFloors"), (QStringList{QStringLiteral("理发店"), QStringLiteral("蛋糕店")}));
    EXPECT_EQ(child<QComboBox>("MyFloors")->currentIndex(), 1);
    EXPECT_EQ(labelText("MyFloorName"), QStringLiteral("蛋糕店"));
    EXPECT_EQ(labelText("MyFloorLv"), QStringLiteral("4"));
    EXPECT_EQ(labelText("Exp2"), QStringLiteral("/900"));
    EXPECT_EQ(labelText("MyGoder"), QString()) << "no fortune-baby time";

    state.editParseLayer([](ParseLayerInfo& parse) {
        parse.FriendFloorType = 3;
        // Index 2 of the array is the box named Check_3; the neighbouring Check_1 must stay
        // unchecked.
        parse.Check[2] = true;
    });
    EXPECT_EQ(labelText("_FriendFloorType"), QStringLiteral("3"));
    EXPECT_TRUE(child<QCheckBox>("Check_3")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("Check_1")->isChecked());
}

// ---------------------------------------------------------------------------------------------
// Tray and closing

TEST_F(MainWindowTest, TrayHintNamesTheUserAfterSignIn)
{
    QSystemTrayIcon* tray = window.trayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->objectName(), QStringLiteral("SysTray"));
    EXPECT_FALSE(tray->icon().isNull());
    EXPECT_EQ(tray->toolTip(), kCaption);

    QString error;
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), false, &error)) << error.toStdString();
    EXPECT_EQ(tray->toolTip(), kCaption + QStringLiteral("\r\n当前用户：10001"));
    // A second sign-in must replace the user's line, not add another below the first.
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("20002"), QString(), false, &error)) << error.toStdString();
    EXPECT_EQ(tray->toolTip(), kCaption + QStringLiteral("\r\n当前用户：20002"));
}

// A click or a double click on the icon, or a click on its balloon, brings back the window from the
// notification area; the middle button does not.
TEST_F(MainWindowTest, AClickOnTheTrayIconOrItsBalloonRestoresTheHiddenWindow)
{
    QSystemTrayIcon* tray = window.trayIcon();
    const struct {
        const char* name;
        std::function<void()> act;
        bool restores;
    } cases[] = {
        {"a click on the icon", [tray] { emit tray->activated(QSystemTrayIcon::Trigger); }, true},
        {"a double click on the icon", [tray] { emit tray->activated(QSystemTrayIcon::DoubleClick); }, true},
        {"a click on the balloon", [tray] { emit tray->messageClicked(); }, true},
        {"the middle button", [tray] { emit tray->activated(QSystemTrayIcon::MiddleClick); }, false},
    };
    showWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with the window both minimised and hidden, whatever the case before
        // left. Restoring has to undo both, because a window that is shown but still minimised
        // would not be in front of the user.
        window.showMinimized();
        window.hide(); // where it is after minimising to the tray
        c.act();
        EXPECT_EQ(window.isVisible(), c.restores);
        EXPECT_EQ(!window.isMinimized(), c.restores);
    }
}

TEST_F(MainWindowTest, CloseAsksAndOnlyOkCloses)
{
    showWindow();
    QSignalSpy closed(&window, &MainWindow::windowClosed);

    // Queues the answer for the next box only. The later close without a queued answer relies on
    // this one having been used up.
    MessageBox::setNextAnswer(QMessageBox::Cancel);
    child<QAction>("CloseSystem")->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(closed.count(), 0);
    const auto asked = MessageBox::takeShown();
    // Each attempt to close must ask exactly once, whether it comes from the menu or from close().
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].icon, QMessageBox::Question);
    EXPECT_EQ(asked[0].caption, QStringLiteral("友情提示"));
    EXPECT_EQ(asked[0].text, QStringLiteral("您确定要关闭Tallo吗？"));

    // Silent with nothing queued answers with the default button, which must be Cancel.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(MessageBox::takeShown().size(), 1);

    // Only now may the signal come, and only once: the two refused attempts must not have sent it.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(MessageBox::takeShown().size(), 1);
}

TEST_F(MainWindowTest, QuietCloseClosesWithoutAsking)
{
    showWindow();
    QSignalSpy closed(&window, &MainWindow::windowClosed);
    play.setQuietClose(true);
    EXPECT_TRUE(window.close());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

TEST_F(MainWindowTest, TimedCloseGoesThroughTheSession)
{
    showWindow();
    QSignalSpy closed(&window, &MainWindow::windowClosed);
    // The window puts this callback into the session when it is built; called while empty, a
    // std::function throws, hence the assert before its use.
    ASSERT_TRUE(play.closeQuietly);
    play.setQuietClose(true);
    play.closeQuietly();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Friend list

TEST_F(MainWindowTest, FriendRowsAsTheViewShowsThem)
{
    play.state().addFriend(friendRecord(10001, 1, QStringLiteral("空间好友")));
    // The uid does not fit in 32 bits, so a narrowing anywhere between the record and the shown
    // text would change it.
    FriendRecord white = friendRecord(Q_INT64_C(9876543210), 2, QStringLiteral("朋友好友"));
    white.White = true;
    play.state().addFriend(white);

    QAbstractItemModel* model = friends()->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("10001"));
    EXPECT_EQ(model->data(model->index(1, 0)).toString(), QStringLiteral("9876543210"));
    EXPECT_EQ(model->data(model->index(1, 1)).toString(), QStringLiteral("朋友好友"));
    EXPECT_EQ(model->data(model->index(0, 2), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(model->data(model->index(1, 2), Qt::BackgroundRole).value<QColor>(), QColor(0xA6, 0xCA, 0xF0));

    // The mark of each network is its own picture.
    const auto markOf = [&](int row) {
        // Draws the icon at 16 by 16 and converts it to the same format as the picture from the
        // resources; images of different formats would not compare as equal even with the same
        // pixels.
        const QIcon icon = model->data(model->index(row, 0), Qt::DecorationRole).value<QIcon>();
        return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const auto picture = [](const char* path) {
        return QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage qzone = picture(":/tallo/qzone.png");
    const QImage pengyou = picture(":/tallo/pengyou.png");
    ASSERT_FALSE(qzone.isNull());
    // If both pictures were the same, the two comparisons below could not tell the networks apart.
    ASSERT_NE(qzone, pengyou);
    EXPECT_EQ(markOf(0), qzone);
    EXPECT_EQ(markOf(1), pengyou);
    EXPECT_FALSE(model->data(model->index(0, 1), Qt::DecorationRole).isValid());
}

TEST_F(MainWindowTest, ProtectedRowIsPaintedLightBlueUntilProtectionIsCancelled)
{
    play.state().addFriend(friendRecord(10001, 1, QStringLiteral("甲")));
    play.state().addFriend(friendRecord(10002, 1, QStringLiteral("乙")));
    signInWithGame();
    showWindow();
    QTableView* view = friends();
    // A point in the nickname column, right of its short text.
    const auto pixelOf = [&](int row) {
        // The cell is measured in viewport coordinates, the same as the grabbed image. The point
        // lies 6 pixels in from the right edge, where the short nickname leaves only background.
        const QRect cell = view->visualRect(view->model()->index(row, 1));
        return view->viewport()->grab().toImage().pixelColor(cell.right() - 6, cell.center().y());
    };
    EXPECT_EQ(pixelOf(1), QColor(Qt::white));
    // Each command rewrites the friend cache at once, on the worker's thread: what is asked of the worker
    // after it is done after it.
    const QString cache = root.file(QStringLiteral("tallo/10001/Friend.xml"));
    ASSERT_FALSE(QFileInfo::exists(cache));
    const auto cached = [&](int uid) {
        // The worker takes requests in order, so when this save reports back, the one made by the
        // command before it is finished too and the file can be read.
        bool saved = false;
        play.workers().current()->SaveFriendCache([&saved] { saved = true; });
        EXPECT_TRUE(processEventsUntil([&saved] { return saved; }, "the worker's saves"));
        const QByteArray text = readFileBytes(cache);
        // The quotes around the number keep 10001 from matching a longer uid. The text returned
        // runs from the uid to the end of its tag, so the White looked for belongs to this friend.
        // An unknown uid gives an empty text, which fails the check.
        const qsizetype at = text.indexOf(QByteArray("uid=\"" + QByteArray::number(uid) + '"'));
        return at < 0 ? QByteArray() : text.mid(at, text.indexOf('>', at) - at);
    };

    selectFriend(1);
    child<QAction>("AddWhite")->trigger();
    EXPECT_TRUE(play.state().friendRows()[1].record->White);
    EXPECT_FALSE(play.state().friendRows()[0].record->White);
    EXPECT_TRUE(cached(10002).contains("White=\"1\"")) << cached(10002).constData();
    // The row that was not selected must be written as unprotected, in the file as in the state.
    EXPECT_TRUE(cached(10001).contains("White=\"0\"")) << cached(10001).constData();
    // A selected row is painted in the selection's colour, which would hide the light blue being
    // looked for.
    view->clearSelection();
    EXPECT_EQ(pixelOf(1), QColor(0xA6, 0xCA, 0xF0));
    EXPECT_EQ(pixelOf(0), QColor(Qt::white));

    selectFriend(1);
    child<QAction>("CancelWhite")->trigger();
    view->clearSelection();
    EXPECT_FALSE(play.state().friendRows()[1].record->White);
    EXPECT_TRUE(cached(10002).contains("White=\"0\"")) << cached(10002).constData();
    EXPECT_EQ(pixelOf(1), QColor(Qt::white));
}

TEST_F(MainWindowTest, ProtectionBeforeAnyWorkerDoesNothing)
{
    play.state().addFriend(friendRecord(10001, 1, QStringLiteral("甲")));
    QString error;
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), false, &error)) << error.toStdString();
    // Taken after the sign-in, which may make files of its own, so that only what the command adds
    // would show as a difference.
    const QStringList before = QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    selectFriend(0);
    child<QAction>("AddWhite")->trigger();
    EXPECT_FALSE(play.state().friendRows()[0].record->White);
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("tallo/10001/Friend.xml"))));
    EXPECT_EQ(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
}

TEST_F(MainWindowTest, ProtectionWithoutASelectedRowDoesNothing)
{
    play.state().addFriend(friendRecord(10001, 1, QStringLiteral("甲")));
    signInWithGame();
    // A worker is there, so the missing selection is the only thing left that can stop the
    // command.
    friends()->clearSelection();
    child<QAction>("AddWhite")->trigger();
    EXPECT_FALSE(play.state().friendRows()[0].record->White);
}

TEST_F(MainWindowTest, RightClickOpensTheMenuOnlyOnARow)
{
    play.state().addFriend(friendRecord(10001, 1, QStringLiteral("甲")));
    play.state().addFriend(friendRecord(10002, 2, QStringLiteral("乙")));
    showWindow();
    QMenu* menu = child<QMenu>("FriendMenu");
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("加入保护"), QStringLiteral("取消保护"), QStringLiteral("查看大楼")}));

    QTableView* view = friends();
    const QRect last = view->visualRect(view->model()->index(1, 1));
    const QPoint belowLast(last.center().x(), last.bottom() + 20);
    // On a list with no room below its last row the point would lie outside the viewport, and the
    // check that nothing opens would prove nothing.
    ASSERT_LT(belowLast.y(), view->viewport()->height()) << "the list must have room below its rows";
    rightClickFriends(belowLast);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(view->selectionModel()->hasSelection());

    rightClickFriends(rowCentre(1));
    // The event has returned with the menu still open, so the menu does not block; it is hidden by
    // hand at the end.
    EXPECT_TRUE(menu->isVisible());
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows()[0].row(), 1);
    menu->hide();
}

TEST_F(MainWindowTest, ViewFriendListsEveryFloorInTextOrder)
{
    play.state().addFriend(friendRecord(10001, 1, QStringLiteral("甲"), "3003|1,1001|4,2002|2"));
    signInWithGame();
    selectFriend(0);
    child<QAction>("ViewFriend")->trigger();

    EXPECT_EQ(comboTexts("FriendFloors"),
              (QStringList{QStringLiteral("3003层"), QStringLiteral("1001层"), QStringLiteral("2002层")}));
    QComboBox* floors = child<QComboBox>("FriendFloors");
    EXPECT_EQ(floors->currentIndex(), 0);
    // The entry's data holds the bare id, while the shown text adds 层 to it. Viewing works from
    // the id, as the recorded "3003" shows.
    EXPECT_EQ(floors->itemData(2).toString(), QStringLiteral("2002"));
    EXPECT_EQ(labelText("FriendType"), QStringLiteral("1"));
    EXPECT_EQ(child<QTabWidget>("InfoPage")->currentIndex(), 2);
    // Filling the box and choosing its first entry must lead to one viewing in all, not one for
    // each floor added.
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0].floorId, QStringLiteral("3003"));
    EXPECT_TRUE(viewed[0].qzone);
}

TEST_F(MainWindowTest, DoubleClickViewsAPengyouFriendAndAFloorlessFriendLeavesTheListEmpty)
{
    play.state().addFriend(friendRecord(10001, 1, QStringLiteral("甲"), "3003|1"));
    play.state().addFriend(friendRecord(20002, 2, QStringLiteral("乙"), "77|3"));
    // A text without any floor entry, for the friend whose list must come out empty.
    play.state().addFriend(friendRecord(30003, 1, QStringLiteral("丙"), "none"));
    signInWithGame();
    showWindow();

    doubleClickFriend(1);
    EXPECT_EQ(comboTexts("FriendFloors"), QStringList{QStringLiteral("77层")});
    EXPECT_EQ(labelText("FriendType"), QStringLiteral("0"));
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0].floorId, QStringLiteral("77"));
    EXPECT_FALSE(viewed[0].qzone);

    // Back to the first tab, so that the 2 expected further down proves a new switch and is not
    // left over from the friend before.
    child<QTabWidget>("InfoPage")->setCurrentIndex(0);
    doubleClickFriend(2);
    // The 77层 of the friend viewed before must be gone, although this friend has no floor to put
    // in its place.
    EXPECT_TRUE(comboTexts("FriendFloors").isEmpty());
    EXPECT_EQ(labelText("FriendType"), QStringLiteral("1"));
    EXPECT_EQ(child<QTabWidget>("InfoPage")->currentIndex(), 2);
    EXPECT_EQ(viewed.size(), 1u) << "no floor, no viewing";
}

TEST_F(MainWindowTest, ViewingBeforeAnyWorkerDoesNothing)
{
    play.state().addFriend(friendRecord(10001, 1, QStringLiteral("甲"), "3003|1,1001|4"));
    // The row is selected and has floors, so only the missing worker can keep the command from
    // viewing.
    selectFriend(0);
    child<QAction>("ViewFriend")->trigger();
    EXPECT_TRUE(comboTexts("FriendFloors").isEmpty());
    EXPECT_EQ(child<QTabWidget>("InfoPage")->currentIndex(), 0);
    EXPECT_TRUE(viewed.empty());
}

TEST_F(MainWindowTest, ChoosingAFriendFloorViewsIt)
{
    play.state().addFriend(friendRecord(20002, 2, QStringLiteral("乙"), "11|1,12|2,13|3"));
    signInWithGame();
    selectFriend(0);
    child<QAction>("ViewFriend")->trigger();
    // Drops the viewing of floor 11 that the command itself caused, so what follows is due to the
    // key alone.
    viewed.clear();

    QComboBox* floors = child<QComboBox>("FriendFloors");
    // A key press changes the entry as a user would, from index 0 to 1, without opening the box's
    // list.
    QTest::keyClick(floors, Qt::Key_Down);
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0].floorId, QStringLiteral("12"));
    EXPECT_FALSE(viewed[0].qzone);
    EXPECT_EQ(play.state().friendView().selectedFloor, 1);
}

TEST_F(MainWindowTest, ChoosingAnOwnFloorReadsItOnlyWithAWorker)
{
    play.state().editOwnFloor([](OwnFloorInfo& own) {
        own.MyFloors = {{QStringLiteral("理发店"), QStringLiteral("2001")},
                        {QStringLiteral("蛋糕店"), QStringLiteral("2002")},
                        {QStringLiteral("坏的"), QStringLiteral("x")}};
        own.selectedFloor = 0;
    });
    QComboBox* floors = child<QComboBox>("MyFloors");

    // The choice is kept in the state even when there is no worker to read the floor; only the
    // reading is left out.
    QTest::keyClick(floors, Qt::Key_Down);
    EXPECT_EQ(play.state().ownFloor().selectedFloor, 1);
    EXPECT_TRUE(ownFloorsRead.empty()) << "no worker yet";

    signInWithGame();
    QTest::keyClick(floors, Qt::Key_Up);
    // Up goes from index 1 back to 0, whose id text "2001" reaches the hook as a number. The
    // earlier choice of 2002 is not read afterwards.
    ASSERT_EQ(ownFloorsRead.size(), 1u);
    EXPECT_EQ(ownFloorsRead[0], 2001);

    // Goes to the last entry, whose id "x" is no number: the selection moves to 2 but the count of
    // reads stays at 1.
    QTest::keyClick(floors, Qt::Key_End);
    EXPECT_EQ(play.state().ownFloor().selectedFloor, 2);
    EXPECT_EQ(ownFloorsRead.size(), 1u) << "a floor id that is not a number is not read";
}

// ---------------------------------------------------------------------------------------------
// Update check against the bundled world's update server

class WindowUpdateCheck : public ::testing::Test {};

TEST_F(WindowUpdateCheck, CurrentProgramShowsOtherSoftAndOpensTheSignInSoon)
{
    tallosim::WorldOptions options;
    // The world publishes the test's own executable, so its descriptor matches the running program
    // and the check finds it current.
    options.programFile = QCoreApplication::applicationFilePath();
    options.adminListener = false;
    tallosim::GameWorld world(options);
    QString error;
    // The world is started before worldHosts() is asked for the addresses of its services.
    ASSERT_TRUE(world.start(&error)) << error.toStdString();

    ScopedDataRoot root;
    ManualClock clock;
    AccountPlay play(clock, worldHosts(world));
    MainWindow window(play);
    MessageBox::setSilent(true);
    EXPECT_TRUE(window.startUp());
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    QAction* other = window.findChild<QAction*>(QStringLiteral("OtherSoft"));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->isVisible()) << "the world's descriptor says FileOther 1";
    // The timer is only looked at: no event loop runs after startUp(), so the 500 ms do not pass
    // into a sign-in dialog.
    EXPECT_TRUE(window.loginTimer().isActive());
    EXPECT_TRUE(window.loginTimer().isSingleShot());
    EXPECT_EQ(window.loginTimer().interval(), 500);

    // Signed in: checking again opens no sign-in dialog.
    window.loginTimer().stop();
    ASSERT_TRUE(play.afterSignIn(QStringLiteral("10001"), QString(), false, &error)) << error.toStdString();
    EXPECT_TRUE(window.checkForUpdate());
    EXPECT_FALSE(window.loginTimer().isActive());
    MessageBox::setSilent(false);
}

// A world that publishes another file of version 1.0.0 (a build made elsewhere) has nothing newer to
// offer: the window goes on as a current one, and no "当前版本 1.0.0 / 最新版本 1.0.0" dialog comes.
TEST_F(WindowUpdateCheck, AnotherBuildOfThisVersionGoesOnWithoutADialog)
{
    ScopedDataRoot root;
    const QString other = root.file(QStringLiteral("tallo"));
    // The content differs from the running program, and so does its checksum, while the version is
    // the same: the case in which only the version may decide.
    ASSERT_TRUE(writeFileBytes(other, "another build of 1.0.0"));
    tallosim::WorldOptions options;
    options.programFile = other;
    options.adminListener = false;
    tallosim::GameWorld world(options);
    QString error;
    ASSERT_TRUE(world.start(&error)) << error.toStdString();

    ManualClock clock;
    AccountPlay play(clock, worldHosts(world));
    MainWindow window(play);
    MessageBox::setSilent(true);
    bool dialogShown = false;
    // If startUp() opens a modal dialog, its loop runs this, which notes and closes it, so the
    // test cannot hang. If none opens, the processEvents() below lets the timer fire while the
    // captured variables still exist.
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            dialogShown = true;
            dialog->close();
        }
    });
    EXPECT_TRUE(window.startUp());
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_TRUE(window.loginTimer().isActive());
    MessageBox::setSilent(false);
}

TEST_F(WindowUpdateCheck, UnreachableUpdateServerEndsTheProgramWithItsMessage)
{
    ScopedDataRoot root;
    ManualClock clock;
    AccountPlay play(clock, unreachableHosts());
    // Written before the window is built, so that the empty log checked at the end is the work of
    // the window's creation.
    play.state().appendLog(QStringLiteral("[系统]旧的一行"));
    MainWindow window(play);
    MessageBox::setSilent(true);
    // False tells the caller not to go on; the sign-in timer must then not be running either.
    EXPECT_FALSE(window.startUp());
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(shown[0].text, QStringLiteral("Tallo提示您：获取软件更新源失败。"));
    EXPECT_FALSE(window.loginTimer().isActive());
    EXPECT_TRUE(play.state().logLines().isEmpty()) << "creation empties the log";
    // This fixture has no destructor to undo it, so each of its tests ends the silence itself; the
    // setting is shared by the whole process.
    MessageBox::setSilent(false);
}

} // namespace
