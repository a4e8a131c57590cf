// "收益统计" opened from the main window's menu, in the window's own font (set in pixels, as the program
// sets it): it draws and follows the ledger without a Qt warning, fits within the main window, closes
// with its button, and reads nothing while it is closed.
#include "ManualClock.h"
#include "TestSupport.h"

#include "gui/ledger/LedgerView.h"
#include "gui/main/MainWindow.h"
#include "gui/widgets/MessageBox.h"
#include "worker/AccountPlay.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// No update server and no game: the window leaves its browser pane alone and nothing leaves the machine.
HostSettings noHosts()
{
    HostSettings hosts;
    for (const QString& name : HostSettings::names())
        hosts.set(name, QStringLiteral("127.0.0.1:1"));
    hosts.set(QStringLiteral("UpdateHost"), QString());
    return hosts;
}

// Every warning Qt writes while it lives, from any thread, but the test platform's own.
class QtWarnings {
public:
    QtWarnings()
    {
        s_self = this;
        m_previous = qInstallMessageHandler(&QtWarnings::handle);
    }
    ~QtWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    QStringList taken()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_warnings, {});
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // The offscreen platform the tests run on cannot raise a window or pass on size hints, and says so;
        // a desktop's platform can.
        const bool platformsOwn = text.startsWith(QStringLiteral("This plugin does not support "));
        if ((type == QtWarningMsg || type == QtCriticalMsg) && !platformsOwn) {
            std::lock_guard lock(s_self->m_mutex);
            s_self->m_warnings << text;
        }
        if (s_self->m_previous)
            s_self->m_previous(type, context, text);
    }

    static inline QtWarnings* s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::mutex m_mutex;
    QStringList m_warnings;
};

class LedgerWindowTest : public ::testing::Test {
protected:
    LedgerWindowTest() : play(clock, noHosts()), window(play)
    {
        MessageBox::setSilent(true);
        LedgerWindow::setModuleFile(QStringLiteral(TALLO_LEDGER_PLUGIN));
        window.show();
        QApplication::processEvents();
    }
    ~LedgerWindowTest() override
    {
        QApplication::setFont(m_appFont);
        MessageBox::setSilent(false);
        MessageBox::takeShown();
    }

    LedgerView* open()
    {
        QAction* item = window.findChild<QAction*>(QStringLiteral("LedgerMenu"));
        EXPECT_NE(item, nullptr);
        if (item)
            item->trigger();
        return window.ledgerDialog();
    }

    void signIn(const QString& qq)
    {
        QString error;
        ASSERT_TRUE(play.afterSignIn(qq, QString(), false, &error)) << error.toStdString();
    }

    static QTableWidget* table(LedgerView* dialog)
    {
        return dialog->findChild<QTableWidget*>(QStringLiteral("LedgerTable"));
    }

    // The total row's coins ("金币增加" of 合计).
    static QString totalCoins(LedgerView* dialog)
    {
        QTableWidget* t = table(dialog);
        return t && t->rowCount() > 0 && t->item(t->rowCount() - 1, 1) ? t->item(t->rowCount() - 1, 1)->text()
                                                                       : QString();
    }

    // The program runs in the window's font, which is set in pixels.
    QFont m_appFont = [] {
        const QFont before = QApplication::font();
        QApplication::setFont(MainWindow::windowFont());
        return before;
    }();
    ScopedDataRoot root;
    ManualClock clock;
    AccountPlay play;
    MainWindow window;
};

TEST_F(LedgerWindowTest, ItDrawsAndFollowsTheLedgerWithoutAQtWarning)
{
    QtWarnings warnings;
    LedgerView* dialog = open();
    ASSERT_NE(dialog, nullptr);
    signIn(QStringLiteral("10001"));
    play.state().addToCounter(Counter::MBAdd, 40);
    play.state().addEarning(Earning::Lures, 2);
    ASSERT_TRUE(processEventsUntil([&] { return totalCoins(dialog) == QStringLiteral("40"); },
                                   "the dialog following the ledger"));
    auto* figure = dialog->findChild<QComboBox*>(QStringLiteral("LedgerFigure"));
    ASSERT_NE(figure, nullptr);
    for (int i = 0; i < figure->count(); ++i)
        figure->setCurrentIndex(i);
    QApplication::processEvents();
    EXPECT_EQ(warnings.taken(), QStringList{});
}

// Smaller than the main window (880 × 660) with its frame, so it never covers more than the window; its
// 关闭 button closes it.
TEST_F(LedgerWindowTest, ItFitsWithinTheMainWindowAndClosesWithItsButton)
{
    LedgerView* dialog = open();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    QApplication::processEvents();
    const QSize main = window.frameGeometry().size();
    const QSize ledger = dialog->frameGeometry().size();
    EXPECT_LE(ledger.width(), main.width()) << ledger.width() << " against " << main.width();
    EXPECT_LE(ledger.height(), main.height()) << ledger.height() << " against " << main.height();

    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("关闭"));
    close->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(window.isVisible());
}

// Closed, the dialog is kept for its next showing but reads and redraws nothing, whatever the ledger and the
// sign-ins do; shown again, it shows the ledger as it is at once.
TEST_F(LedgerWindowTest, ClosedItDoesNoWorkAndShowsTheLedgerAsItIsWhenOpenedAgain)
{
    LedgerView* dialog = open();
    ASSERT_NE(dialog, nullptr);
    signIn(QStringLiteral("10001"));
    play.state().addToCounter(Counter::MBAdd, 40);
    ASSERT_TRUE(processEventsUntil([&] { return totalCoins(dialog) == QStringLiteral("40"); },
                                   "the dialog following the ledger"));
    auto* refreshSoon = dialog->findChild<QTimer*>(QStringLiteral("LedgerRefreshSoon"));
    ASSERT_NE(refreshSoon, nullptr) << "the dialog's redraw waits on a timer of its own";

    play.state().addToCounter(Counter::MBAdd, 5);
    EXPECT_TRUE(refreshSoon->isActive()) << "open, it follows the ledger";
    dialog->reject();
    ASSERT_FALSE(dialog->isVisible());
    EXPECT_FALSE(refreshSoon->isActive()) << "a redraw asked for before the close is dropped";
    play.state().addToCounter(Counter::MBAdd, 15);
    signIn(QStringLiteral("10001"));
    EXPECT_FALSE(refreshSoon->isActive());
    QApplication::processEvents();
    EXPECT_EQ(totalCoins(dialog), QStringLiteral("40"));

    ASSERT_EQ(open(), dialog);
    EXPECT_EQ(totalCoins(dialog), QStringLiteral("60")) << "shown again, without waiting";
}

} // namespace
