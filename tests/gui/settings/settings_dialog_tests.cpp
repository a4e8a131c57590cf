// The two settings dialogs driven as the user meets them: opened from their menu entry points,
// controls filled by typing, confirmed or cancelled, and the files and records they leave.
#include "ManualClock.h"
#include "TestSupport.h"

#include "gui/settings/HotKeyEdit.h"
#include "gui/settings/OptionsDialog.h"
#include "gui/settings/TimingDialog.h"
#include "gui/widgets/MessageBox.h"
#include "platform/GlobalHotKey.h"
#include "settings/SettingsFiles.h"
#include "worker/AccountPlay.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The account signIn() uses. The tests spell out the files it leads to by hand, as
// tallo/10001/tallo.xml and mq/10001.xml, so a change here means changing those paths too.
const QString QQ = QStringLiteral("10001");

// Stands in for the system's hot-key service, which the offscreen platform does not have.
class FakeHotKey : public GlobalHotKey {
public:
    using GlobalHotKey::GlobalHotKey;
    // Records the attempt before answering, so a registration that is refused can still be seen in
    // `registered`.
    bool registerKey(int key, int modifiers) override
    {
        registered.append({key, modifiers});
        return accept;
    }
    // Set to false before the dialog opens to play a system that refuses the key.
    bool accept = true;
    // Key and modifier mask of each attempt, in call order. Ctrl with Alt is expected as 3 and
    // Shift as 4.
    QList<QPair<int, int>> registered;
};

// Gives each test its own data folder, clock, account state, main window and tray icon. A dialog's
// show call blocks until the dialog closes, so a test first queues its steps with whenOpen(), then
// makes the call, then checks what is left behind.
class SettingsDialogTest : public ::testing::Test {
protected:
    // The window and the tray icon are shown from the start because the boss-key tests check that
    // they get hidden and come back. Silent message boxes are read with takeShown() and need
    // nobody to close them.
    SettingsDialogTest() : play(clock, HostSettings{})
    {
        MessageBox::setSilent(true);
        mainWindow.resize(200, 100);
        mainWindow.show();
        tray.show();
    }

    ~SettingsDialogTest() override
    {
        // The silent mode and the list of shown messages are static and outlive the fixture, so
        // both are reset here. A message left in the list would be counted by the next test that
        // calls takeShown().
        MessageBox::setSilent(false);
        MessageBox::takeShown();
    }

    // Signs QQ in, which the dialogs need before they open. A failed ASSERT leaves this helper and
    // not the calling test, which goes on with its next line.
    void signIn()
    {
        QString error;
        ASSERT_TRUE(play.afterSignIn(QQ, QString(), false, &error)) << error.toStdString();
    }

    // Runs `inside` on the dialog once it is open and modal; the dialog must be closed by it.
    template <typename Dialog> void whenOpen(std::function<void(Dialog*)> inside)
    {
        // Cleared on each call, so that an earlier dialog in the same test cannot satisfy opened()
        // for this one.
        m_opened = false;
        // The timer is queued before the show call, so it fires inside the event loop that the
        // modal dialog runs. If `inside` left the dialog open, the show call would not return and
        // the test would hang.
        QTimer::singleShot(0, [this, inside] {
            // Null both when nothing is modal and when the modal window is of another type.
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "the dialog did not open";
                // Another modal window is closed so that its event loop ends and the test can go
                // on to report the failure.
                if (QWidget* other = QApplication::activeModalWidget())
                    other->close();
                return;
            }
            // Set before the steps run, so opened() speaks of the opening alone, whatever the
            // steps find.
            m_opened = true;
            inside(dialog);
        });
    }
    bool opened() const { return m_opened; }

    // Fails (and closes it) when any modal window opens.
    void expectNoDialog()
    {
        // When no dialog opens, no modal loop runs this timer. The test has to call
        // processEvents() afterwards, or the check would not take place at all.
        QTimer::singleShot(0, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "a dialog opened: " << modal->windowTitle().toStdString();
                modal->close();
            }
        });
    }

    // Searches all descendants for both type and object name. As it returns a value it cannot use
    // ASSERT, so a missing control is recorded under its name and null is returned.
    template <typename T> static T* control(QWidget* dialog, const char* name)
    {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // click() runs the connected slots before it returns, so the results can be checked on the
    // next line. It does nothing on a disabled button.
    static void press(QWidget* dialog, const char* button) { control<QPushButton>(dialog, button)->click(); }

    // Members are built in this order and destroyed in reverse. The data folder therefore exists
    // before AccountPlay is made and outlasts it, and the clock is ready when AccountPlay takes
    // it.
    ScopedDataRoot root;
    ManualClock clock;
    AccountPlay play;
    QWidget mainWindow;
    QSystemTrayIcon tray;

private:
    bool m_opened = false;
};

TEST_F(SettingsDialogTest, StartBeforeTheTimingFileOpensTheDialogAndConfirmingCreatesTheFile)
{
    signIn();
    // With no timing file, starting asks for the timing dialog instead of playing. Signing in
    // alone has not created the tallo folder, as the next line checks.
    ASSERT_EQ(play.startOrStop(), AccountPlay::StartAction::OpenTimingDialog);
    ASSERT_FALSE(QFileInfo::exists(root.file(QStringLiteral("tallo"))));

    // Nothing is edited here, so the numbers written to the file below are the defaults the dialog
    // started with.
    whenOpen<TimingDialog>([](TimingDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("摩天大楼时间设置"));
        EXPECT_EQ(dialog->size(), QSize(392, 273));
        EXPECT_EQ(control<QLineEdit>(dialog, "TimeAction")->text(), QStringLiteral("4"));
        EXPECT_EQ(control<QLineEdit>(dialog, "TimeScan")->text(), QStringLiteral("10"));
        EXPECT_EQ(control<QLineEdit>(dialog, "ScanNum")->text(), QStringLiteral("80"));
        EXPECT_EQ(control<QLineEdit>(dialog, "TimeSleep")->text(), QStringLiteral("300"));
        EXPECT_EQ(control<QLineEdit>(dialog, "TimeNext")->text(), QStringLiteral("90"));
        press(dialog, "ButtonOk");
    });
    // Returns after the queued steps have pressed ButtonOk.
    showTimingDialog(play.CurrentQQ(), play.settings().timeSettings, &mainWindow);
    ASSERT_TRUE(opened());

    const QByteArray file = readFileBytes(root.file(QStringLiteral("tallo/10001/tallo.xml")));
    // Each pattern runs up to the next "<" so that the whole number is compared: "<TimeAction>4<"
    // does not match an element holding 40.
    for (const char* element : {"<TimeAction>4<", "<TimeScan>10<", "<ScanNum>80<", "<TimeSleep>300<", "<TimeNext>90<"})
        EXPECT_TRUE(file.contains(element)) << element;
    // With the file in place, a start no longer asks for the dialog. Which other action it gives
    // does not matter here.
    EXPECT_NE(play.startOrStop(), AccountPlay::StartAction::OpenTimingDialog);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
}

// An edit confirmed while empty takes a fallback of its own, which need not be the default for a
// missing element. TimeSleep shows the difference: the dialog opens with 300 and stores 90 once
// the edit is emptied.
TEST_F(SettingsDialogTest, EmptiedTimingEditsTakeTheirOwnFallbacks)
{
    signIn();
    whenOpen<TimingDialog>([](TimingDialog* dialog) {
        for (const char* name : {"TimeAction", "TimeScan", "ScanNum", "TimeSleep", "TimeNext"})
            control<QLineEdit>(dialog, name)->clear();
        press(dialog, "ButtonOk");
    });
    showTimingDialog(play.CurrentQQ(), play.settings().timeSettings, &mainWindow);

    const TimeSettings stored = play.settings().timeSettings.get();
    EXPECT_EQ(stored.TimeAction, 4);
    EXPECT_EQ(stored.TimeScan, 10);
    EXPECT_EQ(stored.ScanNum, 80);
    EXPECT_EQ(stored.TimeSleep, 90) << "an emptied TimeSleep is 90, not the 300 of a missing element";
    EXPECT_EQ(stored.TimeNext, 90);
    // Reads the file back as well as the record. 90 differs from the 300 used when the element is
    // missing, so this value must have been written.
    EXPECT_EQ(SettingsFiles::LoadTimeSettings(QQ).TimeSleep, 90);
}

// The edited 77 must reach neither the record, which keeps its 4, nor the disk, where not even the
// folder appears.
TEST_F(SettingsDialogTest, CancellingTheTimingDialogChangesNothing)
{
    signIn();
    whenOpen<TimingDialog>([](TimingDialog* dialog) {
        control<QLineEdit>(dialog, "TimeAction")->setText(QStringLiteral("77"));
        press(dialog, "ButtonCancel");
    });
    showTimingDialog(play.CurrentQQ(), play.settings().timeSettings, &mainWindow);
    EXPECT_TRUE(opened());
    EXPECT_EQ(play.settings().timeSettings.get().TimeAction, 4);
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("tallo"))));
}

TEST_F(SettingsDialogTest, NothingOpensBeforeSignIn)
{
    // signIn() is deliberately not called, so both show calls run with no account signed in.
    expectNoDialog();
    showTimingDialog(play.CurrentQQ(), play.settings().timeSettings, &mainWindow);
    expectNoDialog();
    showOptionsDialog(play.CurrentQQ(), play.settings().configSettings, &mainWindow, &tray);
    // Neither call opened a dialog, so both queued checks are still waiting and run here.
    QCoreApplication::processEvents();
    // A refused opening must not leave a settings file or folder behind either.
    EXPECT_TRUE(QDir(root.path()).isEmpty());
}

// What the user does in a number edit, key by key, and the text it leaves. Only typed characters other
// than digits are refused: editing, moving and the clipboard shortcuts work, and a paste keeps its digits.
struct DigitEditCase {
    const char* name;
    // Put into the edit with setText(), with the cursor at its end, before `keys` runs.
    const char* start;
    std::function<void(QLineEdit*)> keys;
    const char* expected;
    const char* clipboard = nullptr; // what the clipboard holds afterwards, when it matters
};

// sendEvent() returns once the edit has handled the event, so the text can be compared straight
// away.
void typeText(QLineEdit* edit, const QString& text)
{
    for (const QChar c : text) {
        // QTest knows no key for a Chinese character: the event carries it as the platform's would.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
}

// Built once and shared by the edits of both dialogs, so a case added here runs on the five timing
// edits and on LogClean.
const std::vector<DigitEditCase>& digitEditCases()
{
    static const std::vector<DigitEditCase> cases = {
        {"letters, signs, a space and Chinese are refused", "",
         [](QLineEdit* e) {
             // The first string leaves 1, 2 and 3. The second adds the 4 between a Chinese
             // character and a full-width comma, which gives 1234.
             QTest::keyClicks(e, QStringLiteral("a1b-2 x.3Z+"));
             typeText(e, QStringLiteral("中4，"));
         },
         "1234"},
        {"Backspace", "123", [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Backspace); }, "12"},
        {"Delete after Home", "123",
         [](QLineEdit* e) {
             QTest::keyClick(e, Qt::Key_Home);
             QTest::keyClick(e, Qt::Key_Delete);
         },
         "23"},
        {"arrows move the cursor", "123",
         [](QLineEdit* e) {
             // From 123 with the cursor at the end, two steps left give 1|23 and typing 9 gives
             // 19|23. One step right gives 192|3, and typing 8 ends at 19283.
             QTest::keyClick(e, Qt::Key_Left);
             QTest::keyClick(e, Qt::Key_Left);
             QTest::keyClicks(e, QStringLiteral("9"));
             QTest::keyClick(e, Qt::Key_Right);
             QTest::keyClicks(e, QStringLiteral("8"));
         },
         "19283"},
        {"Ctrl+A selects all and a digit replaces it", "300",
         [](QLineEdit* e) {
             QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(e, QStringLiteral("7"));
         },
         "7"},
        {"Ctrl+A then a letter leaves the text", "300",
         [](QLineEdit* e) {
             // The letter must be refused before the selection is replaced. If the selection went
             // first, the edit would be left empty instead of at 300.
             QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(e, QStringLiteral("x"));
         },
         "300"},
        {"Ctrl+C copies", "45",
         [](QLineEdit* e) {
             QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
         },
         "45", "45"},
        {"Ctrl+X cuts", "45",
         [](QLineEdit* e) {
             QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(e, Qt::Key_X, Qt::ControlModifier);
         },
         "", "45"},
        {"Ctrl+V keeps the pasted digits", "9",
         [](QLineEdit* e) {
             // The digits 1, 2 and 3 survive the paste and go in before the 9, giving 123|9. The 0
             // typed next shows that the cursor stands behind the pasted digits: 12309.
             QApplication::clipboard()->setText(QStringLiteral("a1 b2-3秒"));
             QTest::keyClick(e, Qt::Key_Home);
             QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
             QTest::keyClicks(e, QStringLiteral("0"));
         },
         "12309"},
        {"a paste of no digit changes nothing", "60",
         [](QLineEdit* e) {
             QApplication::clipboard()->setText(QStringLiteral("abc"));
             QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
         },
         "60"},
        {"Ctrl+Z undoes", "5",
         [](QLineEdit* e) {
             // Typing makes 56 and the undo takes the 6 away again. The starting 5 came from
             // setText(), which begins a new undo history.
             QTest::keyClicks(e, QStringLiteral("6"));
             QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
         },
         "5"},
        {"a negative value from the file keeps its sign", "-1", [](QLineEdit*) {}, "-1"},
        {"text set from outside keeps its digits", "", [](QLineEdit* e) { e->insert(QStringLiteral("1 小时 2")); },
         "12"},
    };
    return cases;
}

// Runs every case on the same edit, so each round first resets the focus, text, cursor and
// clipboard. The edit must belong to an open dialog, which the caller closes afterwards.
void runDigitEditCases(QLineEdit* edit)
{
    for (const DigitEditCase& c : digitEditCases()) {
        // Names the edit and the case in a failure, as the same cases run on several edits.
        SCOPED_TRACE(edit->objectName().toStdString() + ": " + c.name);
        edit->setFocus();
        // Setting the text also drops the undo history, so Ctrl+Z cannot reach back into the
        // previous case.
        edit->setText(QString::fromUtf8(c.start));
        edit->end(false);
        // Copy and cut both expect 45 on the clipboard. Without clearing it, the cut case could
        // pass on what the copy case left there.
        QApplication::clipboard()->clear();
        c.keys(edit);
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.expected));
        // Null means that the case makes no claim about the clipboard.
        if (c.clipboard) {
            EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(c.clipboard));
        }
    }
}

// Both dialogs are cancelled, as the subject is the text in the edits and not what gets stored.
TEST_F(SettingsDialogTest, NumberEditsRefuseOnlyTypedNonDigits)
{
    signIn();
    whenOpen<TimingDialog>([&](TimingDialog* dialog) {
        for (const char* name : {"TimeAction", "TimeScan", "ScanNum", "TimeSleep", "TimeNext"})
            runDigitEditCases(control<QLineEdit>(dialog, name));
        press(dialog, "ButtonCancel");
    });
    showTimingDialog(play.CurrentQQ(), play.settings().timeSettings, &mainWindow);
    EXPECT_TRUE(opened());

    whenOpen<OptionsDialog>([&](OptionsDialog* dialog) {
        runDigitEditCases(control<QLineEdit>(dialog, "LogClean"));
        press(dialog, "ButtonCancel");
    });
    showOptionsDialog(play.CurrentQQ(), play.settings().configSettings, &mainWindow, &tray);
    EXPECT_TRUE(opened());
}

// From a number edit, Tab moves on, Return confirms the dialog with what was typed and Esc cancels it.
TEST_F(SettingsDialogTest, NumberEditsLetTabReturnAndEscWork)
{
    signIn();
    whenOpen<TimingDialog>([&](TimingDialog* dialog) {
        QLineEdit* edit = control<QLineEdit>(dialog, "TimeAction");
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Tab);
        EXPECT_NE(dialog->focusWidget(), edit) << "Tab left the edit";
        QWidget* next = dialog->focusWidget();
        // Sent to the widget that Tab reached, because Shift+Tab has to step back from there.
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(dialog->focusWidget(), edit) << "Shift+Tab came back";
        // Selected so that 12 replaces the 4 instead of being added to it.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("12"));
        QTest::keyClick(edit, Qt::Key_Return);
        // A dialog still open at this point is reported and then cancelled. Otherwise the show
        // call would stay in its loop and the test would not end.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "Return did not confirm the dialog";
            press(dialog, "ButtonCancel");
        }
    });
    showTimingDialog(play.CurrentQQ(), play.settings().timeSettings, &mainWindow);
    ASSERT_TRUE(opened());
    EXPECT_EQ(play.settings().timeSettings.get().TimeAction, 12) << "Return confirmed the dialog";
    EXPECT_EQ(SettingsFiles::LoadTimeSettings(QQ).TimeAction, 12);

    whenOpen<TimingDialog>([&](TimingDialog* dialog) {
        QLineEdit* edit = control<QLineEdit>(dialog, "TimeScan");
        edit->setFocus();
        // Changes the 10 in the edit, so the 10 found in the record afterwards shows that Esc
        // dropped the change.
        QTest::keyClicks(edit, QStringLiteral("5"));
        QTest::keyClick(edit, Qt::Key_Escape);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "Esc did not close the dialog";
            press(dialog, "ButtonCancel");
        }
    });
    showTimingDialog(play.CurrentQQ(), play.settings().timeSettings, &mainWindow);
    ASSERT_TRUE(opened());
    EXPECT_EQ(play.settings().timeSettings.get().TimeScan, 10) << "Esc cancelled";

    whenOpen<OptionsDialog>([&](OptionsDialog* dialog) {
        QLineEdit* edit = control<QLineEdit>(dialog, "LogClean");
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("6"));
        QTest::keyClick(edit, Qt::Key_Tab);
        EXPECT_NE(dialog->focusWidget(), edit) << "Tab left the edit";
        // Tab has moved the focus away, so it is put back before the keypad's Enter is tried. The
        // timing dialog above was confirmed with Return.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Enter);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "Enter did not confirm the options";
            press(dialog, "ButtonCancel");
        }
    });
    showOptionsDialog(play.CurrentQQ(), play.settings().configSettings, &mainWindow, &tray);
    ASSERT_TRUE(opened());
    EXPECT_EQ(play.settings().configSettings.get().LogClean, 6) << "Enter confirmed the options";
}

TEST_F(SettingsDialogTest, OptionsDialogStartsFromTheFileAndSavesOnConfirm)
{
    signIn();
    whenOpen<OptionsDialog>([](OptionsDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("软件设置"));
        EXPECT_EQ(dialog->size(), QSize(392, 273));
        // A first sign-in: the values of a missing file.
        EXPECT_TRUE(control<QCheckBox>(dialog, "CheckReplay")->isChecked());
        EXPECT_TRUE(control<QCheckBox>(dialog, "CheckPopo")->isChecked());
        EXPECT_FALSE(control<QCheckBox>(dialog, "CheckTime")->isChecked());
        EXPECT_FALSE(control<QCheckBox>(dialog, "CheckAction")->isEnabled()) << "the picture-code group is disabled";
        EXPECT_EQ(control<QLineEdit>(dialog, "LogClean")->text(), QStringLiteral("4"));
        EXPECT_EQ(control<QTimeEdit>(dialog, "CloseTime")->time(), QTime(0, 0, 0));
        EXPECT_EQ(control<QComboBox>(dialog, "closeAction")->currentIndex(), 0);
        EXPECT_TRUE(control<HotKeyEdit>(dialog, "HotKey")->text().isEmpty());

        // These values differ from the ones just checked, so finding them in the file shows that
        // they came from the controls.
        control<QCheckBox>(dialog, "CheckTime")->setChecked(true);
        control<QTimeEdit>(dialog, "CloseTime")->setTime(QTime(21, 30, 0));
        control<QComboBox>(dialog, "closeAction")->setCurrentIndex(1);
        control<QLineEdit>(dialog, "LogClean")->clear();
        press(dialog, "ButtonOk");
    });
    showOptionsDialog(play.CurrentQQ(), play.settings().configSettings, &mainWindow, &tray);
    ASSERT_TRUE(opened());

    // Filled from the file alone, independently of the record that the dialog updates.
    ConfigSettings fromFile;
    ASSERT_TRUE(SettingsFiles::LoadConfigSettings(QQ, fromFile));
    EXPECT_TRUE(fromFile.CheckTime);
    EXPECT_EQ(fromFile.CloseTime, QTime(21, 30, 0));
    EXPECT_EQ(fromFile.CloseAction, 1);
    EXPECT_EQ(fromFile.LogClean, 4) << "an emptied LogClean is stored as 4";
    // A box nobody touched is written with the value it was shown with.
    EXPECT_TRUE(fromFile.CheckReplay);
    EXPECT_EQ(play.settings().configSettings.get().CloseTime, QTime(21, 30, 0));

    // The next opening starts from the file, not from what the record holds.
    ConfigSettings record = play.settings().configSettings.get();
    // 55 goes into the record but not into the file, so the 4 expected in the dialog can come from
    // the file alone.
    record.LogClean = 55;
    play.settings().configSettings.set(record);
    whenOpen<OptionsDialog>([](OptionsDialog* dialog) {
        EXPECT_EQ(control<QLineEdit>(dialog, "LogClean")->text(), QStringLiteral("4"));
        EXPECT_TRUE(control<QCheckBox>(dialog, "CheckTime")->isChecked());
        press(dialog, "ButtonCancel");
    });
    showOptionsDialog(play.CurrentQQ(), play.settings().configSettings, &mainWindow, &tray);
    // The record is back at the file's value instead of 55, although the dialog was cancelled.
    EXPECT_EQ(play.settings().configSettings.get().LogClean, 4);
}

TEST_F(SettingsDialogTest, AnUnreadableOptionsFileIsReportedAndNoDialogOpens)
{
    signIn();
    // The XML is well formed but CloseTime holds no time, so reading fails on the value. The
    // message has to quote that value so the user can find it.
    ASSERT_TRUE(writeFileBytes(root.file(QStringLiteral("mq/10001.xml")),
                               "<?xml version=\"1.0\"?><Config><CloseTime>nonsense</CloseTime></Config>"));
    expectNoDialog();
    showOptionsDialog(play.CurrentQQ(), play.settings().configSettings, &mainWindow, &tray);
    // Runs the check queued by expectNoDialog(), as no dialog loop has done so.
    QCoreApplication::processEvents();
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("nonsense")));
}

TEST_F(SettingsDialogTest, BossKeyWithoutAKeyAsksForOneAndHidesNothing)
{
    signIn();
    // The dialog works with the key object that is a child of the main window and is named
    // BossKey, which is how the fake gets in. The window owns it and deletes it.
    auto* hotKey = new FakeHotKey(&mainWindow);
    hotKey->setObjectName(QStringLiteral("BossKey"));
    whenOpen<OptionsDialog>([](OptionsDialog* dialog) {
        // With no combination chosen, the button asks for one and stops before registering, so
        // `registered` stays empty and nothing is hidden.
        press(dialog, "ButtonHide");
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
        const auto shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].icon, QMessageBox::Information);
        EXPECT_EQ(shown[0].caption, QStringLiteral("友情提示"));
        EXPECT_EQ(shown[0].text, QStringLiteral("Tallo提示您：请先设置老板键。"));
        press(dialog, "ButtonCancel");
    });
    showOptionsDialog(play.CurrentQQ(), play.settings().configSettings, &mainWindow, &tray);
    ASSERT_TRUE(opened());
    EXPECT_TRUE(hotKey->registered.isEmpty());
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_TRUE(tray.isVisible());
}

TEST_F(SettingsDialogTest, BossKeyTheSystemRefusesIsReported)
{
    signIn();
    auto* hotKey = new FakeHotKey(&mainWindow);
    hotKey->setObjectName(QStringLiteral("BossKey"));
    hotKey->accept = false;
    whenOpen<OptionsDialog>([](OptionsDialog* dialog) {
        // Chooses Ctrl+Alt+B, which reaches registerKey() as Key_B with mask 3.
        QTest::keyClick(control<HotKeyEdit>(dialog, "HotKey"), Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
        press(dialog, "ButtonHide");
        EXPECT_TRUE(dialog->isVisible());
        const auto shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].caption, QStringLiteral("友情提示"));
        EXPECT_EQ(shown[0].text, QStringLiteral("Tallo提示您：注册老板键失败，请重新设置后使用。"));
        press(dialog, "ButtonCancel");
    });
    showOptionsDialog(play.CurrentQQ(), play.settings().configSettings, &mainWindow, &tray);
    ASSERT_TRUE(opened());
    // The attempt was made and refused. Window and tray must stay visible, since no key would
    // bring them back.
    EXPECT_EQ(hotKey->registered, (QList<QPair<int, int>>{{Qt::Key_B, 3}}));
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("mq/10001.xml"))));
}

TEST_F(SettingsDialogTest, OnAPlatformWithoutGlobalKeysRegistrationFails)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "an X11 display can grant the key";
    // The real class and not the fake: where no system service can grant the key, registerKey()
    // has to answer false.
    GlobalHotKey hotKey;
    EXPECT_FALSE(hotKey.registerKey(Qt::Key_B, GlobalHotKey::Ctrl | GlobalHotKey::Alt));
}

TEST_F(SettingsDialogTest, RegisteredBossKeyHidesEverythingSavesAndBringsThemBack)
{
    signIn();
    auto* hotKey = new FakeHotKey(&mainWindow);
    hotKey->setObjectName(QStringLiteral("BossKey"));
    whenOpen<OptionsDialog>([](OptionsDialog* dialog) {
        control<QLineEdit>(dialog, "LogClean")->setText(QStringLiteral("6"));
        QTest::keyClick(control<HotKeyEdit>(dialog, "HotKey"), Qt::Key_F8, Qt::ShiftModifier);
        // No Cancel follows, because a successful registration closes the dialog itself. If it did
        // not, the show call below would not return.
        press(dialog, "ButtonHide");
    });
    showOptionsDialog(play.CurrentQQ(), play.settings().configSettings, &mainWindow, &tray);
    ASSERT_TRUE(opened());
    EXPECT_EQ(hotKey->registered, (QList<QPair<int, int>>{{Qt::Key_F8, 4}}));
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_FALSE(tray.isVisible());
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(SettingsFiles::LoadTimeSettings(QQ).TimeAction, 4);
    ConfigSettings fromFile;
    ASSERT_TRUE(SettingsFiles::LoadConfigSettings(QQ, fromFile));
    EXPECT_EQ(fromFile.LogClean, 6) << "closing through the boss key saves like OK";

    // Emitting the signal plays the key press. Window and tray switch together between hidden and
    // shown on each press.
    emit hotKey->activated();
    EXPECT_TRUE(mainWindow.isVisible());
    // Without a system tray the icon cannot come back, so the expected value follows the platform.
    EXPECT_EQ(tray.isVisible(), QSystemTrayIcon::isSystemTrayAvailable());
    emit hotKey->activated();
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_FALSE(tray.isVisible());

    // A second registration through the dialog reuses the same key object, wired once.
    mainWindow.show();
    whenOpen<OptionsDialog>([](OptionsDialog* dialog) {
        QTest::keyClick(control<HotKeyEdit>(dialog, "HotKey"), Qt::Key_H, Qt::ControlModifier);
        press(dialog, "ButtonHide");
    });
    showOptionsDialog(play.CurrentQQ(), play.settings().configSettings, &mainWindow, &tray);
    EXPECT_FALSE(mainWindow.isVisible());
    // The window is hidden at this point and one press must show it. A handler connected twice
    // would show and hide it again, leaving it hidden.
    emit hotKey->activated();
    EXPECT_TRUE(mainWindow.isVisible()) << "one press, one toggle";
    EXPECT_EQ(mainWindow.findChildren<GlobalHotKey*>().size(), 1);
}

TEST(HotKeyEditTest, KeysChooseAndClearTheCombination)
{
    HotKeyEdit edit;
    QTest::keyClick(&edit, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(edit.hotKeyCode(), 0) << "a modifier alone chooses nothing";
    // All three modifiers give 7, the Ctrl and Alt mask of 3 plus 4 for Shift.
    QTest::keyClick(&edit, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(edit.hotKeyCode(), int(Qt::Key_K));
    EXPECT_EQ(edit.hotKeyModifiers(), 7);
    EXPECT_FALSE(edit.text().isEmpty());
    // Backspace without a modifier clears the choice, so code, mask and shown text all go back to
    // empty together.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.hotKeyCode(), 0);
    EXPECT_EQ(edit.hotKeyModifiers(), 0);
    EXPECT_TRUE(edit.text().isEmpty());
    QTest::keyClick(&edit, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(edit.hotKeyCode(), int(Qt::Key_Delete)) << "with a modifier, Delete is a key like any other";
}

} // namespace
