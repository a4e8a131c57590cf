// The main window's smaller ways in, driven as the user meets them: the update descriptor's FileOther
// showing or hiding "其他软件", a click on the floor's experience, and the log's right-click menu.
#include "ManualClock.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "gui/main/MainWindow.h"
#include "gui/widgets/MessageBox.h"
#include "platform/DataRoot.h"
#include "state/ShownState.h"
#include "worker/AccountPlay.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

// Every service on a port nobody listens on, but for `updateHost` when given. Without an update server
// the shown window leaves its browser pane alone.
HostSettings hostsWith(const QString& updateHost)
{
    HostSettings hosts;
    for (const QString& name : HostSettings::names())
        hosts.set(name, QStringLiteral("127.0.0.1:1"));
    hosts.set(QStringLiteral("UpdateHost"), updateHost);
    return hosts;
}

QString labelText(MainWindow& window, const char* name)
{
    auto* label = window.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// The descriptor of the running program, as current, with the FileOther the test sets.
class UpdateServer {
public:
    UpdateServer()
        : m_md5(QCryptographicHash::hash(readFileBytes(DataRoot::programFile()), QCryptographicHash::Md5).toHex()),
          m_server([this](const RawHttpServer::Request& r) -> std::optional<QByteArray> {
              if (!r.target.startsWith("/mq/tallo.xml"))
                  return RawHttpServer::answer(404, {}, "not here");
              const std::lock_guard lock(m_mutex);
              return RawHttpServer::answer(
                  200, {"Content-Type: text/xml; charset=utf-8"},
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tallo>\n  <FileVer>" + QByteArray(TALLO_VERSION_TEXT) +
                      "</FileVer>\n  <FileUrl>tallo</FileUrl>\n"
                      "  <FileMd5>" +
                      m_md5 + "</FileMd5>\n  <FileOther>" + m_other + "</FileOther>\n</tallo>\n");
          })
    {}

    QString hostPort() const { return m_server.hostPort(); }
    void setFileOther(const QByteArray& other)
    {
        const std::lock_guard lock(m_mutex);
        m_other = other;
    }

private:
    QByteArray m_md5;
    std::mutex m_mutex;
    QByteArray m_other = "1";
    RawHttpServer m_server;
};

// "其他软件" shows only for a FileOther of exactly "1": each check decides afresh, so one that says
// otherwise hides it again.
TEST(MainWindowOtherSoft, ShownOnlyWhenFileOtherIsExactlyOne)
{
    ScopedDataRoot root;
    UpdateServer update;
    ManualClock clock;
    AccountPlay play(clock, hostsWith(update.hostPort()));
    MainWindow window(play);
    MessageBox::setSilent(true);
    auto* other = window.findChild<QAction*>(QStringLiteral("OtherSoft"));
    auto* corner = window.findChild<QMenuBar*>(QStringLiteral("OtherSoftBar"));
    ASSERT_NE(other, nullptr);
    ASSERT_NE(corner, nullptr);
    const struct {
        const char* fileOther;
        bool shown;
    } cases[] = {
        {"1", true}, {"0", false},  {"1", true}, {"", false},   {"1", true}, {"2", false},
        {"1", true}, {" 1", false}, {"1", true}, {"11", false}, {"1", true}, {"yes", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("FileOther \"") + c.fileOther + "\"");
        update.setFileOther(c.fileOther);
        ASSERT_TRUE(window.checkForUpdate()) << "the program is current";
        window.loginTimer().stop();
        EXPECT_EQ(other->isVisible(), c.shown);
        EXPECT_EQ(!corner->isHidden(), c.shown);
    }
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    MessageBox::setSilent(false);
}

class MainWindowClicks : public ::testing::Test {
protected:
    MainWindowClicks() : play(clock, hostsWith(QString())), window(play)
    {
        MessageBox::setSilent(true);
        window.show();
        QApplication::processEvents();
    }

    ~MainWindowClicks() override
    {
        MessageBox::setSilent(false);
        MessageBox::takeShown();
    }

    ScopedDataRoot root;
    ManualClock clock;
    AccountPlay play;
    MainWindow window;
};

// A left click on the floor's experience works out the floor level from it (FloorExpToLv): the level
// and the experience left over show. Another button, or a click on a label beside it, does nothing.
TEST_F(MainWindowClicks, AClickOnTheFloorExperienceShowsItsLevel)
{
    play.state().editOwnFloor([](OwnFloorInfo& own) { own.MyFloorExp = 401; });
    auto* experience = window.findChild<QLabel*>(QStringLiteral("MyFloorExp"));
    ASSERT_NE(experience, nullptr);
    EXPECT_EQ(experience->text(), QStringLiteral("401"));
    const QString levelBefore = labelText(window, "MyFloorLv");
    ASSERT_NE(levelBefore, QStringLiteral("2"));
    ASSERT_EQ(labelText(window, "Exp2"), QStringLiteral("/0"));

    QTest::mouseClick(experience, Qt::RightButton);
    QTest::mouseClick(window.findChild<QLabel*>(QStringLiteral("MyFloorStar")), Qt::LeftButton);
    EXPECT_EQ(labelText(window, "MyFloorLv"), levelBefore) << "only a left click on the experience counts";
    EXPECT_EQ(labelText(window, "Exp2"), QStringLiteral("/0"));

    QTest::mouseClick(experience, Qt::LeftButton);
    EXPECT_EQ(labelText(window, "MyFloorLv"), QStringLiteral("2"));
    EXPECT_EQ(labelText(window, "Exp2"), QStringLiteral("/1"));

    // A new experience is worked out at the next click.
    play.state().editOwnFloor([](OwnFloorInfo& own) { own.MyFloorExp = 0; });
    QTest::mouseClick(experience, Qt::LeftButton);
    EXPECT_EQ(labelText(window, "MyFloorLv"), QStringLiteral("1"));
    EXPECT_EQ(labelText(window, "Exp2"), QStringLiteral("/0"));
}

// A right click on the log opens its own menu, "日志清理" alone (not the edit's copy menu), where the
// click was; choosing the entry empties the log.
TEST_F(MainWindowClicks, TheLogsRightClickMenuClearsTheLog)
{
    play.state().appendLog(QStringLiteral("[系统]一"));
    play.state().appendLog(QStringLiteral("[系统]二"));
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("TalloLog"));
    ASSERT_NE(log, nullptr);
    ASSERT_FALSE(log->toPlainText().isEmpty());

    const QPoint at = log->viewport()->rect().center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, log->viewport()->mapToGlobal(at));
    QApplication::sendEvent(log->viewport(), &rightClick);
    ASSERT_TRUE(processEventsUntil([] { return QApplication::activePopupWidget() != nullptr; }, "a menu to open"));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("ClearMenu"));
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* clean = menu->actions()[0];
    EXPECT_EQ(clean->text(), QStringLiteral("日志清理"));
    EXPECT_LE((menu->pos() - log->viewport()->mapToGlobal(at)).manhattanLength(), 2) << "the menu opens at the click";
    EXPECT_FALSE(log->toPlainText().isEmpty()) << "opening the menu clears nothing";

    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(clean).center());
    EXPECT_TRUE(processEventsUntil([menu] { return !menu->isVisible(); }, "the menu to close"));
    EXPECT_TRUE(log->toPlainText().isEmpty());
    EXPECT_TRUE(play.state().logLines().isEmpty());
}

} // namespace
