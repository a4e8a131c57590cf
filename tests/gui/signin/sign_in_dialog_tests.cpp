// The sign-in dialog driven like a user would: its controls, the account box's key filter, the
// input messages, and signing in against the bundled game world over loopback, the dialog answering
// while its requests wait.
#include "TestSupport.h"
#include "TestWorld.h"

#include "GameWorld.h"
#include "RawHttpServer.h"
#include "SignInServices.h"

#include "core/QQDigest.h"
#include "gui/signin/SignInDialog.h"
#include "gui/widgets/MessageBox.h"
#include "signin/QQLogin.h"
#include "signin/RememberedUsers.h"
#include "signin/SignInAgain.h"
#include "signin/SignInRequests.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Calls `seen` for each event of one type that reaches an object.
class EventWatch : public QObject {
public:
    // Installs itself as an event filter on `watched`, so `seen` runs before the object handles
    // the event. Qt drops the filter when either of the two objects is destroyed.
    EventWatch(QObject* watched, QEvent::Type type, std::function<void()> seen) : m_type(type), m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            m_seen();
        // False passes the event on, so the watched object still paints or reacts as usual.
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

// What crossed the wire, request by request, with what differs from one sign-in to the next made
// plain: the check's random number, the picture's type and time of day, the code and the digest made
// with it, and the cookies' values (their names and order stay).
QStringList wireForm(const std::vector<tallosim::JournalEntry>& entries)
{
    // Parameters whose values differ between two correct sign-ins. Their names stay in the lines,
    // so a missing or misplaced one still shows up in the comparison.
    const QStringList changing = {QStringLiteral("r"), QStringLiteral("vc_type"), QStringLiteral("verifycode"),
                                  QStringLiteral("p")};
    QStringList lines;
    for (const tallosim::JournalEntry& e : entries) {
        // Takes everything behind the first "?". As an example, "/check?uin=10001&r=0.5" becomes
        // "uin=10001" and "r=…", in the order sent.
        QStringList query = e.target.section(u'?', 1).split(u'&');
        for (QString& item : query) {
            const QString key = item.section(u'=', 0, 0);
            // A part without "=" is a bare value and is hidden whole. A target without a query
            // gives one empty part, which also becomes "…".
            if (!item.contains(u'='))
                item = QStringLiteral("…");
            else if (changing.contains(key))
                item = key + QStringLiteral("=…");
        }
        lines << e.listener + u' ' + e.method + u' ' + e.target.section(u'?', 0, 0) + u'?' + query.join(u'&') + u' ' +
                     e.version;
        for (const auto& [name, value] : e.headers) {
            QString shown = value;
            // "a=1; b=2" turns into "a=…; b=…", so a missing, additional or reordered cookie makes
            // two sign-ins differ while a new value does not.
            if (name.compare(QStringLiteral("Cookie"), Qt::CaseInsensitive) == 0) {
                QStringList names;
                for (const QString& cookie : value.split(QStringLiteral("; ")))
                    names << cookie.section(u'=', 0, 0) + QStringLiteral("=…");
                shown = names.join(QStringLiteral("; "));
            }
            lines << QStringLiteral("  ") + name + QStringLiteral(": ") + shown;
        }
        lines << QStringLiteral("  body: ") + QString::fromUtf8(e.body);
    }
    return lines;
}

// Each test gets its own running world and data folder, so the journal and the remembered users
// start empty. Tests steer the world through faults and read from its journal what the dialog
// sent.
class LoginDialogTest : public ::testing::Test {
protected:
    // The setup stands here and not in a constructor because ASSERT needs a function that can
    // return early.
    void SetUp() override
    {
        tallosim::WorldOptions options;
        options.adminListener = false;
        world = std::make_unique<tallosim::GameWorld>(options);
        QString error;
        ASSERT_TRUE(world->start(&error)) << error.toStdString();
        // Taken from the started world, and openDialog() passes it on to each dialog it makes.
        hosts = worldHosts(*world);
        MessageBox::setSilent(true);
        // Drops messages left by earlier tests, since the list is shared by the whole process.
        MessageBox::takeShown();
    }

    void TearDown() override
    {
        MessageBox::takeShown();
        MessageBox::setSilent(false);
        // The test that takes the world off the network has already called stop(), so it has to
        // bear a second call.
        world->stop();
    }

    // Shows the dialog and waits until it is active, so focus moves as it does for a user.
    static void showActive(SignInDialog& dialog)
    {
        // Being visible is not enough. Until the window is active and one of its widgets has the
        // focus, Tab and typed keys would not act as they do for a user.
        dialog.show();
        dialog.activateWindow();
        SignInDialog* d = &dialog;
        EXPECT_TRUE(processEventsUntil([d] { return QApplication::activeWindow() == d && d->focusWidget() != nullptr; },
                                       "the sign-in dialog to take the focus"));
    }

    // Builds the dialog from the current `hosts`, so a test that points a host elsewhere must do
    // that first. The caller owns the dialog, and letting the pointer go destroys it.
    std::unique_ptr<SignInDialog> openDialog()
    {
        auto dialog = std::make_unique<SignInDialog>(hosts);
        showActive(*dialog);
        return dialog;
    }

    template <typename T> static T* control(SignInDialog& dialog, const char* name)
    {
        // A missing control is reported under its name, but null is still returned, as ASSERT
        // cannot be used in a function that returns a value.
        T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Serves events until the request the dialog sent has come back: the controls that wait for it
    // are back.
    static void waitForAnswer(SignInDialog& dialog)
    {
        // Relies on the dialog disabling both controls as soon as it sends a request. When nothing
        // is under way they are enabled already and this returns at once.
        auto* user = control<QComboBox>(dialog, "QQUser");
        auto* login = control<QPushButton>(dialog, "ButtonLogin");
        ASSERT_TRUE(processEventsUntil([&] { return user->isEnabled() && login->isEnabled(); },
                                       "the dialog's request to come back"));
    }

    // Types the account and tabs out of the box, which runs the account check, and waits for it.
    static void enterAccount(SignInDialog& dialog, const QString& account, bool wait = true)
    {
        // Takes the focus as a click would, so that leaving the box counts as the user leaving it.
        // clearEditText() empties the text but keeps the list of remembered accounts.
        auto* user = control<QComboBox>(dialog, "QQUser");
        user->setFocus(Qt::MouseFocusReason);
        user->clearEditText();
        QTest::keyClicks(user, account);
        QTest::keyClick(user, Qt::Key_Tab);
        // The focus reaches the password field at once, without waiting for the answer to the
        // check. With `wait` false the caller gets to see the dialog while the request is still
        // out.
        ASSERT_EQ(dialog.focusWidget(), control<QLineEdit>(dialog, "QQPASS"));
        if (wait)
            waitForAnswer(dialog);
    }

    // Pass false for `wait` to look at the dialog while the login is on its way. If the input is
    // refused, no request is sent and the wait ends immediately.
    static void clickLogin(SignInDialog& dialog, bool wait = true)
    {
        QTest::mouseClick(control<QPushButton>(dialog, "ButtonLogin"), Qt::LeftButton);
        if (wait)
            waitForAnswer(dialog);
    }

    // Makes the world hold back its answer to the next matching request for the given number of
    // seconds. As `times` is 1, later requests to the same endpoint are answered normally.
    void silence(const char* listener, const char* endpoint, int seconds)
    {
        tallosim::Fault fault;
        fault.listener = QString::fromLatin1(listener);
        fault.endpoint = QString::fromLatin1(endpoint);
        fault.kind = tallosim::FaultKind::Silence;
        fault.seconds = seconds;
        fault.times = 1;
        world->addFault(fault);
    }

    // Covers everything since the world started. Tests that sign in more than once compare the
    // count with one taken earlier.
    std::vector<tallosim::JournalEntry> requests(const char* endpoint) const
    {
        return world->journal().byEndpoint(QString::fromLatin1(endpoint));
    }

    static QString queryValue(const tallosim::JournalEntry& entry, const char* key)
    {
        // Without a "?" indexOf() gives -1 and the whole target is read as the query. A key that
        // is not there gives an empty string.
        const QString target = entry.target;
        return QUrlQuery(target.mid(target.indexOf(u'?') + 1)).queryItemValue(QString::fromLatin1(key));
    }

    // Declared first and therefore destroyed last, so the data folder outlives the world.
    ScopedDataRoot root;
    std::unique_ptr<tallosim::GameWorld> world;
    HostSettings hosts;
};

TEST_F(LoginDialogTest, ControlsAsTheMainWindowAndUserExpectThem)
{
    // Constructed but not shown, so these are the values the controls have before any user or
    // event has touched them.
    SignInDialog dialog(hosts);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("QQTallo - 用户登录"));
    EXPECT_EQ(dialog.size(), QSize(400, 260));
    // Equal limits make the size fixed.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());

    EXPECT_EQ(control<QGroupBox>(dialog, "LoginBox")->title(), QStringLiteral("QQ登录"));
    EXPECT_EQ(control<QGroupBox>(dialog, "LoginBox")->height(), 145);
    EXPECT_EQ(control<QGroupBox>(dialog, "GameBox")->title(), QStringLiteral("登录游戏"));
    EXPECT_EQ(control<QGroupBox>(dialog, "GameBox")->height(), 56);
    EXPECT_TRUE(control<QComboBox>(dialog, "QQUser")->isEditable());
    auto* pass = control<QLineEdit>(dialog, "QQPASS");
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    pass->setText(QStringLiteral("tallo中1"));
    // Seven characters give seven asterisks. The Chinese one counts once, although it takes three
    // bytes in UTF-8.
    EXPECT_EQ(pass->displayText(), QStringLiteral("*******")) << "one * per character, as the dialog masks";
    pass->clear();
    EXPECT_EQ(control<QLabel>(dialog, "RandomImage")->size(), QSize(153, 73));
    EXPECT_EQ(control<QCheckBox>(dialog, "CheckUser")->text(), QStringLiteral("记住帐号"));
    EXPECT_EQ(control<QCheckBox>(dialog, "CheckPass")->text(), QStringLiteral("记住密码"));
    EXPECT_TRUE(control<QCheckBox>(dialog, "CheckTallo")->isChecked());
    EXPECT_TRUE(dialog.startGame());
    EXPECT_TRUE(control<QPushButton>(dialog, "ButtonLogin")->isDefault());
    EXPECT_EQ(control<QPushButton>(dialog, "ButtonLogin")->text(), QStringLiteral("登录"));
    EXPECT_EQ(control<QPushButton>(dialog, "ButtonCancel")->text(), QStringLiteral("取消"));
    EXPECT_TRUE(dialog.loginCookies().isEmpty());

    // The labels name their edits: a label's buddy is the control it stands beside.
    QStringList labelled;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->buddy())
            labelled << label->text() + u'>' + label->buddy()->objectName();
    }
    // Sorted so that the comparison does not depend on the order in which findChildren() returns
    // the labels.
    labelled.sort();
    EXPECT_EQ(labelled, (QStringList{QStringLiteral("QQ密码：>QQPASS"), QStringLiteral("QQ帐号：>QQUser"),
                                     QStringLiteral("随机码：>QQRANDOM")}));

    EXPECT_TRUE(world->journal().entries().empty()) << "nothing is asked before the account box is left";
}

TEST_F(LoginDialogTest, TabOrderStartsWithAccountPasswordCode)
{
    auto dialog = openDialog();
    QStringList order{dialog->focusWidget()->objectName()};
    // The starting widget and seven Tabs make the eight expected names. The account box stays
    // empty, and the controls must stay enabled, since Tab skips a disabled widget.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("QQUser"), QStringLiteral("QQPASS"), QStringLiteral("QQRANDOM"),
                           QStringLiteral("CheckUser"), QStringLiteral("CheckPass"), QStringLiteral("CheckTallo"),
                           QStringLiteral("ButtonLogin"), QStringLiteral("ButtonCancel")}));
}

TEST_F(LoginDialogTest, AccountBoxTakesDigitsAndBackspaceButNotLetters)
{
    auto dialog = openDialog();
    auto* user = control<QComboBox>(*dialog, "QQUser");
    // The digits 1 to 6 get through, while the letters, the space, the dash and the dot are
    // dropped.
    QTest::keyClicks(user, QStringLiteral("1a2B3 4-5.6"));
    QKeyEvent chinese(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("中"));
    QApplication::sendEvent(user, &chinese);
    // Text from an input method arrives in one piece, not as key presses. A commit that contains a
    // non-digit is refused whole: keeping its 7 would have given 1234567.
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("文7"));
    QApplication::sendEvent(user, &composed);
    EXPECT_EQ(user->currentText(), QStringLiteral("123456"));
    QTest::keyClick(user, Qt::Key_Backspace);
    EXPECT_EQ(user->currentText(), QStringLiteral("12345"));
    // From 12345 the cursor moves in front of the 5, and Delete removes it.
    QTest::keyClick(user, Qt::Key_Left);
    QTest::keyClick(user, Qt::Key_Delete);
    EXPECT_EQ(user->currentText(), QStringLiteral("1234")) << "editing keys still work";

    // Pasting is not typing: three letters and five digits arrive and pass as an account number.
    user->clearEditText();
    QApplication::clipboard()->setText(QStringLiteral("abc12345"));
    QTest::keyClick(user, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(user->currentText(), QStringLiteral("abc12345"));
    // Five characters are too few for a password, so the click stops at that message and sends
    // nothing. Being told about the password shows that abc12345 got through the account check.
    control<QLineEdit>(*dialog, "QQPASS")->setText(QStringLiteral("12345"));
    dialog->findChild<QPushButton*>(QStringLiteral("ButtonLogin"))->click();
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("Tallo提醒您:QQ密码格式错误。")) << "the account check passed";
}

// One set of inputs with the message it must bring up and the object name of the control that must
// get the focus.
struct InputCase {
    const char* name;
    const char* account;
    QString password;
    const char* code;
    const char* message;
    const char* focus;
};

TEST_F(LoginDialogTest, InputErrorsAreToldBeforeAnyRequest)
{
    // The rows follow the order of the checks: account, password, code. The password needs six
    // bytes, with a Chinese character counted as two and not as the three of UTF-8. 中文 is
    // therefore 4 bytes and is refused, while 中文字 is 6 and moves on to the code check.
    const std::vector<InputCase> cases = {
        {"four digits", "1234", QStringLiteral("tallo123"), "ABCD", "Tallo提醒您:QQ号码格式错误。", "QQUser"},
        {"empty account", "", QStringLiteral("tallo123"), "ABCD", "Tallo提醒您:QQ号码格式错误。", "QQUser"},
        {"digits broken by a dash", "1234-5678", QStringLiteral("tallo123"), "ABCD", "Tallo提醒您:QQ号码格式错误。",
         "QQUser"},
        {"five-byte password", "10001", QStringLiteral("12345"), "ABCD", "Tallo提醒您:QQ密码格式错误。", "QQPASS"},
        {"two Chinese characters are four bytes", "10001", QStringLiteral("中文"), "ABCD",
         "Tallo提醒您:QQ密码格式错误。", "QQPASS"},
        {"three Chinese characters are six bytes", "10001", QStringLiteral("中文字"), "", "Tallo提醒您:随机码错误。",
         "QQRANDOM"},
        {"three-letter code", "10001", QStringLiteral("tallo123"), "ABC", "Tallo提醒您:随机码错误。", "QQRANDOM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty message list and a new dialog, so nothing carries over
        // from the one before.
        MessageBox::takeShown();
        auto dialog = openDialog();
        // Filled from outside the account box, so no account check runs.
        control<QCheckBox>(*dialog, "CheckTallo")->setFocus();
        control<QComboBox>(*dialog, "QQUser")->setEditText(QString::fromUtf8(c.account));
        control<QLineEdit>(*dialog, "QQPASS")->setText(c.password);
        control<QLineEdit>(*dialog, "QQRANDOM")->setText(QString::fromUtf8(c.code));

        // click() does not move the focus, so the focus checked below was set by the error
        // handling and not by the press.
        control<QPushButton>(*dialog, "ButtonLogin")->click();

        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
        EXPECT_EQ(shown[0].icon, QMessageBox::Information);
        EXPECT_EQ(shown[0].text, QString::fromUtf8(c.message));
        ASSERT_NE(dialog->focusWidget(), nullptr);
        EXPECT_EQ(dialog->focusWidget()->objectName(), QString::fromLatin1(c.focus));
        EXPECT_TRUE(dialog->isVisible());
        // 0 is what a new dialog holds and is also the value of Rejected. It tells something only
        // together with the visible window on the line above.
        EXPECT_EQ(dialog->result(), 0);
        EXPECT_TRUE(world->journal().entries().empty());
    }
    // Input that was turned down must not create the users file.
    EXPECT_FALSE(QFile::exists(RememberedUsers::UsersFilePath()));
}

TEST_F(LoginDialogTest, DemoAccountNeedsNoPictureAndSignsIn)
{
    auto dialog = openDialog();
    // The account check brings the code with its answer, so the field is filled and locked and no
    // picture is fetched.
    enterAccount(*dialog, world->demoAccount());

    auto* code = control<QLineEdit>(*dialog, "QQRANDOM");
    EXPECT_EQ(code->text(), world->pictureCode(world->demoAccount()));
    EXPECT_FALSE(code->isEnabled());
    EXPECT_TRUE(control<QLabel>(*dialog, "RandomImage")->pixmap().isNull());
    ASSERT_EQ(requests("/check").size(), 1u);
    EXPECT_EQ(queryValue(requests("/check")[0], "uin"), world->demoAccount());
    EXPECT_TRUE(requests("/getimage").empty());

    control<QLineEdit>(*dialog, "QQPASS")->setText(world->demoPassword());
    // The box is checked by default. It is cleared so that startGame() has to report the change.
    control<QCheckBox>(*dialog, "CheckTallo")->setChecked(false);
    clickLogin(*dialog);

    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->account(), world->demoAccount());
    EXPECT_FALSE(dialog->startGame());
    EXPECT_TRUE(dialog->loginCookies().contains(QStringLiteral("skey="))) << dialog->loginCookies().toStdString();
    ASSERT_EQ(requests("/login").size(), 1u);
    // The request carries a digest made from password and code, so the same calculation here must
    // give the value that was sent.
    EXPECT_EQ(queryValue(requests("/login")[0], "p"),
              signInDigest(world->demoPassword(), world->pictureCode(world->demoAccount())));

    // Neither box checked: the account is written down, but neither listed nor its password kept.
    const auto saved = RememberedUsers::LoadUserSettings(world->demoAccount());
    EXPECT_TRUE(saved.found);
    EXPECT_FALSE(saved.user);
    EXPECT_FALSE(saved.hasPass);
}

TEST_F(LoginDialogTest, PictureAccountShowsThePictureAndSignsInWithItsCode)
{
    auto dialog = openDialog();
    // This account's check asks for a picture, so the wait covers two requests, /check and then
    // /getimage.
    enterAccount(*dialog, world->codeAccount());

    auto* code = control<QLineEdit>(*dialog, "QQRANDOM");
    EXPECT_TRUE(code->isEnabled());
    EXPECT_TRUE(code->text().isEmpty());
    const QPixmap picture = control<QLabel>(*dialog, "RandomImage")->pixmap();
    EXPECT_FALSE(picture.isNull());
    ASSERT_EQ(requests("/getimage").size(), 1u);
    EXPECT_EQ(queryValue(requests("/getimage")[0], "uin"), world->codeAccount());
    // The picture's request carries the cookies the check answer set.
    EXPECT_TRUE(requests("/getimage")[0].header(QStringLiteral("Cookie")).contains(QStringLiteral("ptvfsession=")));

    const QString expected = world->pictureCode(world->codeAccount());
    // An empty code would let the comparison at the end pass without showing anything.
    ASSERT_FALSE(expected.isEmpty());
    // Typed in lower case, while the request must carry it in upper case, as checked below.
    QTest::keyClicks(code, expected.toLower());
    control<QLineEdit>(*dialog, "QQPASS")->setText(world->codePassword());
    clickLogin(*dialog);

    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(requests("/login").size(), 1u);
    EXPECT_EQ(queryValue(requests("/login")[0], "verifycode"), expected.toUpper());
}

// Nobody at the window: the picture is saved in the data folder and a code written into the code file (from
// the dashboard, or a shell) is taken as if typed. With the password there it signs in at once; without,
// the code waits in its field. A closed dialog leaves neither file behind.
TEST_F(LoginDialogTest, ACodeWrittenIntoTheCodeFileIsTakenAsIfTyped)
{
    const QString account = world->codeAccount();
    const QString picturePath = pictureCodeImagePath(account);
    const QString codePath = pictureCodeTextPath(account);
    // The files must lie in the test's own data folder.
    EXPECT_TRUE(picturePath.startsWith(root.path()));
    // One round has the password at hand and signs in by itself, the other has none and stops with
    // the code filled in. Both leave the two files deleted.
    for (const bool withPassword : {true, false}) {
        SCOPED_TRACE(withPassword ? "with the password" : "without the password");
        auto dialog = openDialog();
        // Each signal adds three strings, so the comparison below checks the values and also that
        // the signal came exactly once.
        QStringList awaited;
        QObject::connect(
            dialog.get(), &SignInDialog::pictureCodeAwaited,
            [&](const QString& qq, const QString& picture, const QString& code) { awaited << qq << picture << code; });
        // A code left from an earlier picture is not this picture's.
        ASSERT_TRUE(writeFileBytes(codePath, "STALE\n"));
        // Remembered with "记住密码", as an account left to play alone is: only the code is missing.
        ASSERT_TRUE(RememberedUsers::SaveUserSettings(account, true, true, world->codePassword()));
        // Counted in each round, as the first round's login stays in the journal.
        const size_t logins = requests("/login").size();
        // Leaving the box loads the remembered password too. That is why the round without a
        // password has to clear the field afterwards.
        enterAccount(*dialog, account);
        if (!withPassword)
            control<QLineEdit>(*dialog, "QQPASS")->clear();
        ASSERT_EQ(awaited, (QStringList{account, picturePath, codePath}));
        EXPECT_TRUE(readFileBytes(picturePath).startsWith("\xff\xd8")) << "the shown picture, as a JPEG";
        // The stale file must be gone as soon as the new picture is ready, or its content would be
        // taken for the new code.
        EXPECT_FALSE(QFileInfo::exists(codePath));

        const QString expected = world->pictureCode(account);
        // Written with a line end, as a shell would do. The dialog strips it, since the field must
        // hold exactly the code.
        ASSERT_TRUE(writeFileBytes(codePath, expected.toUtf8() + "\n"));
        auto* code = control<QLineEdit>(*dialog, "QQRANDOM");
        ASSERT_TRUE(processEventsUntil([&] { return code->text() == expected; }, "the code from the file"));
        EXPECT_FALSE(QFileInfo::exists(codePath)) << "a code is used once";
        EXPECT_FALSE(QFileInfo::exists(picturePath));
        if (withPassword) {
            // Nobody presses the login button here: the code from the file sets off the sign-in.
            ASSERT_TRUE(processEventsUntil([&] { return dialog->result() == QDialog::Accepted; }, "the sign-in"));
            ASSERT_EQ(requests("/login").size(), logins + 1);
            EXPECT_EQ(queryValue(requests("/login").back(), "verifycode"), expected.toUpper());
        } else {
            // Had a sign-in been started after all, this waits for its answer, so that the count
            // below is final.
            waitForAnswer(*dialog);
            EXPECT_EQ(requests("/login").size(), logins) << "no sign-in without the password";
            EXPECT_EQ(dialog->result(), 0);
        }
        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    }

    // Closed while the code is awaited: the picture goes with the dialog.
    auto dialog = openDialog();
    enterAccount(*dialog, account);
    ASSERT_TRUE(QFileInfo::exists(picturePath));
    dialog->reject();
    EXPECT_FALSE(QFileInfo::exists(picturePath));
}

TEST_F(LoginDialogTest, RefusedSignInShowsTheServiceTextAndKeepsTheDialog)
{
    auto dialog = openDialog();
    enterAccount(*dialog, world->demoAccount());
    auto* pass = control<QLineEdit>(*dialog, "QQPASS");
    pass->setText(QStringLiteral("wrong-password"));
    // The wrong password passes the local checks, so the refusal comes from the service.
    clickLogin(*dialog);

    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(shown[0].text, QStringLiteral("Tallo提醒您:您输入的帐号或密码不正确，请重新输入。"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    // The password stays in the field so that the user can correct it, and the button is ready for
    // another try.
    EXPECT_EQ(pass->text(), QStringLiteral("wrong-password"));
    auto* button = control<QPushButton>(*dialog, "ButtonLogin");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("登录"));
    // An account is written down after an accepted sign-in, not after a refused one.
    EXPECT_FALSE(QFile::exists(RememberedUsers::UsersFilePath()));

    // The same dialog signs in once the password is right.
    MessageBox::takeShown();
    pass->setText(world->demoPassword());
    clickLogin(*dialog);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// The dialog sends what the protocol sends on its own, request by request and in the same order, as
// when the requests ran on the dialog's thread: the same lines, the same parameters, the cookies of
// each answer on the next request.
TEST_F(LoginDialogTest, ASignInSendsTheProtocolsRequestsInItsOrder)
{
    const struct {
        const char* name;
        bool picture;
        QStringList endpoints;
    } cases[] = {
        {"no picture", false, {QStringLiteral("/check"), QStringLiteral("/login")}},
        {"picture", true, {QStringLiteral("/check"), QStringLiteral("/getimage"), QStringLiteral("/login")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString account = c.picture ? world->codeAccount() : world->demoAccount();
        const QString password = c.picture ? world->codePassword() : world->demoPassword();

        // Marks the place in the journal, so that entries(start) returns what this dialog sends
        // and nothing from the round before.
        const qint64 start = world->journal().lastSeq();
        auto dialog = openDialog();
        enterAccount(*dialog, account);
        auto* code = control<QLineEdit>(*dialog, "QQRANDOM");
        // Without a picture the dialog has filled the code in itself. With one, it is set here as
        // the user would type it.
        if (c.picture)
            code->setText(world->pictureCode(account));
        // Read before the sign-in, because the checks below need the code that went into the
        // request.
        const QString typedCode = code->text();
        control<QLineEdit>(*dialog, "QQPASS")->setText(password);
        clickLogin(*dialog);
        ASSERT_EQ(dialog->result(), QDialog::Accepted);
        // Copied before the second sign-in adds its own entries to the same journal.
        const std::vector<tallosim::JournalEntry> sent = world->journal().entries(start);

        // The same sign-in by the protocol alone, on this thread.
        const qint64 between = world->journal().lastSeq();
        // Runs the same steps directly, fetching a picture when the check asks for one, to get a
        // reference for the dialog's requests.
        QQLogin login(hosts);
        const QQLogin::CheckResult check = login.CheckAccount(account);
        if (check.needsPicture)
            login.LoadPictureCode(account, check.pictureType);
        ASSERT_TRUE(login.SignIn(account, password, c.picture ? world->pictureCode(account) : check.code).ok);
        const std::vector<tallosim::JournalEntry> alone = world->journal().entries(between);

        QStringList endpoints;
        for (const tallosim::JournalEntry& e : sent)
            endpoints << e.endpoint;
        EXPECT_EQ(endpoints, c.endpoints);
        // Compares listeners, methods, paths, headers and bodies line by line, with the values
        // that change between runs hidden.
        EXPECT_EQ(wireForm(sent), wireForm(alone));

        // The parts that differ from run to run, each as the run's own answers make it.
        ASSERT_EQ(sent.size(), size_t(c.endpoints.size()));
        // Requests are looked up by position from here on, which the size check above makes
        // possible: the check comes first, the picture second if there is one, and the login last.
        const tallosim::JournalEntry& signIn = sent.back();
        EXPECT_EQ(queryValue(signIn, "verifycode"), typedCode.toUpper());
        // wireForm() hides this value, so it is checked against the code and password of this very
        // run.
        EXPECT_EQ(queryValue(signIn, "p"), signInDigest(password, typedCode));
        if (c.picture) {
            const QString answer = QString::fromUtf8(sent[0].answer);
            // The picture type asked for must be one that the check's answer gave in quotes.
            EXPECT_TRUE(answer.contains(u'\'' + queryValue(sent[1], "vc_type") + u'\'')) << answer.toStdString();
            EXPECT_TRUE(signIn.header(QStringLiteral("Cookie"))
                            .startsWith(sent[1].header(QStringLiteral("Cookie")) + QStringLiteral("; verifysession=")))
                << "the check's cookies, then the picture's";
        }
        EXPECT_TRUE(dialog->loginCookies().contains(QStringLiteral("skey="))) << dialog->loginCookies().toStdString();
    }
}

// A silent service holds one of the dialog's requests: the account check, the picture or the login. While
// it waits the dialog goes on ticking and painting, what would send another request waits, and Cancel
// closes the dialog at once. The request given up reports nothing, to the dialog kept or to none.
TEST_F(LoginDialogTest, WhileARequestWaitsTheDialogAnswersAndCancelClosesItAtOnce)
{
    const struct {
        const char* name;
        const char* listener;
        const char* endpoint;
        bool picture;
        bool destroyed; // the dialog is destroyed right after Cancel
    } cases[] = {
        {"account check", "QQLoginHost", "/check", false, false},
        {"picture, the dialog destroyed", "QQCaptchaHost", "/getimage", true, true},
        {"login", "QQLoginHost", "/login", false, false},
        {"login, the dialog destroyed", "QQLoginHost", "/login", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBox::takeShown();
        // A fault that was not used up in an earlier case must not hit this one.
        world->clearFaults();
        // Shorter than the 5 s the client listens to silence: a request not given up would get its answer.
        silence(c.listener, c.endpoint, 4);
        const QString account = c.picture ? world->codeAccount() : world->demoAccount();
        // Compared as a QByteArray to compare the text. Two plain char pointers would compare
        // addresses.
        const bool signingIn = QByteArray(c.endpoint) == "/login";
        const qint64 start = world->journal().lastSeq();

        auto dialog = openDialog();
        auto* user = control<QComboBox>(*dialog, "QQUser");
        auto* login = control<QPushButton>(*dialog, "ButtonLogin");
        auto* cancel = control<QPushButton>(*dialog, "ButtonCancel");
        auto* code = control<QLineEdit>(*dialog, "QQRANDOM");
        auto* picture = control<QLabel>(*dialog, "RandomImage");
        // The silent request has reached the world, which holds its answer back, and the dialog waits for it.
        const auto waiting = [&] {
            for (const tallosim::JournalEntry& e : world->journal().entries(start)) {
                if (e.endpoint == QLatin1String(c.endpoint))
                    return e.status == 0 && !login->isEnabled();
            }
            return false;
        };
        int ticks = 0;
        int paints = 0;
        // Counts the paint events that reach the dialog during the wait. They can arrive there
        // only if the request does not block the dialog's event loop.
        const EventWatch painted(dialog.get(), QEvent::Paint, [&] { paints += waiting() ? 1 : 0; });
        QTimer clock;
        clock.setInterval(10);
        QObject::connect(&clock, &QTimer::timeout, [&] {
            if (waiting()) {
                ++ticks;
                // Asks for a repaint on each tick, since an unchanged dialog would have no reason
                // to paint.
                dialog->update();
            }
        });
        clock.start();

        // For the login cases the account check is answered normally first, and the silence then
        // meets /login. For the others, leaving the account box already runs into it.
        if (signingIn) {
            enterAccount(*dialog, account);
            control<QLineEdit>(*dialog, "QQPASS")->setText(world->demoPassword());
            clickLogin(*dialog, false);
            EXPECT_EQ(login->text(), QStringLiteral("登录中.."));
        } else {
            enterAccount(*dialog, account, false);
        }
        // What could start another request is disabled during the wait, and Cancel stays usable.
        EXPECT_FALSE(login->isEnabled());
        EXPECT_FALSE(user->isEnabled());
        EXPECT_TRUE(cancel->isEnabled());
        ASSERT_TRUE(processEventsUntil([&] { return ticks >= 3 && paints >= 1; },
                                       "the dialog to tick and paint while its request waits"));
        ASSERT_TRUE(waiting()) << "the request is still on its way";

        QTest::mouseClick(cancel, Qt::LeftButton);
        // Checked right after the click with no events processed in between, so closing cannot
        // depend on the answer.
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        // The silent request is the last one in the journal, and its status of 0 shows that the
        // answer was still held back.
        EXPECT_EQ(world->journal().entries(start).back().status, 0) << "closed before the world answered";

        // Kept to compare with later: an answer that still reached the dialog would change the
        // code or the picture.
        const QString codeAtCancel = code->text();
        const bool pictureAtCancel = !picture->pixmap().isNull();
        // The timer's handler uses the dialog and its button, so it has to stop before the dialog
        // may be destroyed below.
        clock.stop();
        if (c.destroyed)
            dialog.reset();
        // Waits until no request thread is left, so that a late result would have arrived before
        // the checks that follow. The condition does not touch the dialog, which may be gone.
        ASSERT_TRUE(processEventsUntil([] { return SignInRequests::threadsLeft() == 0; },
                                       "the given-up request's thread to end"));

        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
        EXPECT_FALSE(QFile::exists(RememberedUsers::UsersFilePath()));
        // A dialog that was kept must look as it did at the moment of Cancel, with its controls
        // ready again and no login cookie taken over.
        if (!c.destroyed) {
            EXPECT_EQ(dialog->result(), QDialog::Rejected);
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(code->text(), codeAtCancel);
            EXPECT_EQ(!picture->pixmap().isNull(), pictureAtCancel);
            EXPECT_FALSE(dialog->loginCookies().contains(QStringLiteral("skey=")));
            EXPECT_TRUE(login->isEnabled());
            EXPECT_EQ(login->text(), QStringLiteral("登录"));
        }
    }
}

// Every sign-in that fails tells the user why, whichever of its requests failed and however: the
// service silent, answering with an error status or a cut answer, or gone from the network. It is
// said when 登录 is pressed: after a failed account check, instead of "随机码错误" (no login is sent
// then), and after a failed login, once its button is back. On a slow network (every answer held
// 300 ms) the button reads "登录中.." and waits while the login is on its way.
TEST_F(LoginDialogTest, EveryFailedSignInSaysWhy)
{
    // Which step goes wrong: the account check, the login, or the connection itself after a good
    // check.
    enum class Broken { CheckFault, LoginFault, WorldGone };
    struct Case {
        const char* name;
        Broken broken;
        tallosim::FaultKind fault;
        // Used with Silence. The 8 seconds are longer than the 5 the client listens, so it gives
        // up before an answer comes.
        int silenceSeconds;
        const char* message; // a prefix when it ends in "…"
    };
    const Case cases[] = {
        {"login silent", Broken::LoginFault, tallosim::FaultKind::Silence, 8, "Tallo提醒您:QQ登录服务没有应答。"},
        {"login answers 500", Broken::LoginFault, tallosim::FaultKind::Status500, 0,
         "Tallo提醒您:QQ登录服务出错（HTTP 500）。"},
        {"login answer cut", Broken::LoginFault, tallosim::FaultKind::CutJson, 0,
         "Tallo提醒您:QQ登录服务的应答无法识别。"},
        {"login answers a web page", Broken::LoginFault, tallosim::FaultKind::HtmlPage, 0,
         "Tallo提醒您:QQ登录服务的应答无法识别。"},
        {"check silent", Broken::CheckFault, tallosim::FaultKind::Silence, 8, "Tallo提醒您:QQ登录服务没有应答。"},
        {"check answers 500", Broken::CheckFault, tallosim::FaultKind::Status500, 0,
         "Tallo提醒您:QQ登录服务出错（HTTP 500）。"},
        {"check answer cut", Broken::CheckFault, tallosim::FaultKind::CutJson, 0,
         "Tallo提醒您:QQ登录服务的应答无法识别。"},
        // Last: the world does not come back.
        {"the world gone before the login", Broken::WorldGone, tallosim::FaultKind::Status500, 0,
         "Tallo提醒您:无法连接QQ登录服务：…"},
    };
    // Delays the answers enough for the waiting state of the button to be seen before they arrive.
    world->setLatency(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBox::takeShown();
        world->clearFaults();
        // The case with the world gone needs no fault, as the whole world is stopped further down.
        if (c.broken != Broken::WorldGone) {
            tallosim::Fault fault;
            fault.listener = QStringLiteral("QQLoginHost");
            fault.endpoint = QString::fromLatin1(c.broken == Broken::CheckFault ? "/check" : "/login");
            fault.kind = c.fault;
            fault.seconds = c.silenceSeconds;
            fault.times = 1;
            world->addFault(fault);
        }
        const size_t loginsBefore = requests("/login").size();
        auto dialog = openDialog();
        // A failed check shows no message at this point. Its reason is kept until the login button
        // is pressed.
        enterAccount(*dialog, world->demoAccount());
        control<QLineEdit>(*dialog, "QQPASS")->setText(world->demoPassword());
        // Stopped after the check has succeeded, so the login is the request that finds nobody
        // there.
        if (c.broken == Broken::WorldGone)
            world->stop();
        auto* login = control<QPushButton>(*dialog, "ButtonLogin");
        clickLogin(*dialog, false);
        // After a failed check the click sends nothing and the message is there at once. In the
        // other cases the click sends a login, which is waited for here.
        if (c.broken != Broken::CheckFault) {
            EXPECT_EQ(login->text(), QStringLiteral("登录中.."));
            EXPECT_FALSE(login->isEnabled());
            EXPECT_TRUE(MessageBox::takeShown().isEmpty()) << "nothing is said before the answer";
            waitForAnswer(*dialog);
        }

        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
        EXPECT_EQ(shown[0].icon, QMessageBox::Information);
        const QString expected = QString::fromUtf8(c.message);
        // The system's own wording of a connection error varies, so the text in its place is not
        // compared. With n characters expected, the prefix has n-1 and the closing 。 makes n, so a
        // longer text holds at least one character of reason.
        if (expected.endsWith(u'…')) {
            EXPECT_TRUE(shown[0].text.startsWith(expected.chopped(1)) && shown[0].text.endsWith(u'。') &&
                        shown[0].text.size() > expected.size())
                << shown[0].text.toStdString();
        } else {
            EXPECT_EQ(shown[0].text, expected);
        }
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), 0);
        EXPECT_TRUE(login->isEnabled());
        EXPECT_EQ(login->text(), QStringLiteral("登录"));
        // A login to the stopped world cannot reach its journal, so the count is compared in the
        // other cases alone.
        if (c.broken != Broken::WorldGone) {
            EXPECT_EQ(requests("/login").size(), loginsBefore + (c.broken == Broken::CheckFault ? 0 : 1))
                << "a failed check sends no login";
        }
    }
    // None of these failures may leave a remembered account.
    EXPECT_FALSE(QFile::exists(RememberedUsers::UsersFilePath()));
}

// A picture that could not be read leaves the code box empty; 登录 then says so, not that the code is wrong,
// and sends nothing. With the picture shown, a code too short is the user's, and the message says that.
TEST_F(LoginDialogTest, APictureThatCouldNotBeReadIsSaidAtSignIn)
{
    for (const bool broken : {true, false}) {
        SCOPED_TRACE(broken ? "picture answered with 500" : "picture shown");
        MessageBox::takeShown();
        world->clearFaults();
        // The fault sits on the picture's own listener, so the account check before it still
        // succeeds in both rounds.
        if (broken) {
            tallosim::Fault fault;
            fault.listener = QStringLiteral("QQCaptchaHost");
            fault.endpoint = QStringLiteral("/getimage");
            fault.kind = tallosim::FaultKind::Status500;
            fault.times = 1;
            world->addFault(fault);
        }
        auto dialog = openDialog();
        enterAccount(*dialog, world->codeAccount());
        // The label holds a picture exactly when the request for it was not broken.
        EXPECT_EQ(control<QLabel>(*dialog, "RandomImage")->pixmap().isNull(), broken);
        control<QLineEdit>(*dialog, "QQPASS")->setText(world->codePassword());
        const size_t logins = requests("/login").size();
        // The code is left empty in both rounds, so the click sends nothing and the two messages
        // differ by the state of the picture alone.
        clickLogin(*dialog);

        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].text, broken ? QStringLiteral("Tallo提醒您:随机码图片读取失败。")
                                        : QStringLiteral("Tallo提醒您:随机码错误。"));
        // Either way the user is led to the code field and no login goes out.
        EXPECT_EQ(dialog->focusWidget(), control<QLineEdit>(*dialog, "QQRANDOM"));
        EXPECT_EQ(requests("/login").size(), logins);
    }
}

// A refusal that comes without the service's words still says that it was refused, and with which code.
TEST_F(LoginDialogTest, ARefusalWithoutWordsSaysItWasRefused)
{
    // Plays a login service with fixed answers. The check hands over a code, so no picture is
    // needed, and anything else gets a refusal whose text field is empty. Its first value, 4, is
    // the code expected in the message.
    RawHttpServer service([](const RawHttpServer::Request& r) -> std::optional<QByteArray> {
        const QList<QByteArray> headers = {"Content-Type: text/html; charset=utf-8"};
        if (r.target.startsWith("/check"))
            return RawHttpServer::answer(200, headers, "ptui_checkVC('0','!ABC');");
        return RawHttpServer::answer(200, headers, "ptuiCB('4','0','','0','');");
    });
    // Changed before openDialog(), which builds the dialog from `hosts`.
    hosts.set(QStringLiteral("QQLoginHost"), service.hostPort());
    auto dialog = openDialog();
    enterAccount(*dialog, QStringLiteral("10001"));
    control<QLineEdit>(*dialog, "QQPASS")->setText(QStringLiteral("secret-password"));
    clickLogin(*dialog);

    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("Tallo提醒您:QQ登录被拒绝（代码 4）。"));
    EXPECT_TRUE(dialog->isVisible());
}

// A service that answers a refused sign-in with a megabyte of text gets a box of sane length: the first
// 200 characters and "…".
TEST_F(LoginDialogTest, AHugeServiceTextIsCutInItsBox)
{
    const QString words = QStringLiteral("帐号或密码不正确");
    // The phrase has 8 characters of 3 bytes, 24 in all. 1048576 / 24 gives 43690, and one more
    // makes 43691 copies or 1048584 bytes, just over a megabyte.
    const QByteArray message = words.toUtf8().repeated(1024 * 1024 / words.toUtf8().size() + 1);
    RawHttpServer service(refuseEverySignIn(message));
    hosts.set(QStringLiteral("QQLoginHost"), service.hostPort());
    auto dialog = openDialog();
    enterAccount(*dialog, QStringLiteral("10001"));
    control<QLineEdit>(*dialog, "QQPASS")->setText(QStringLiteral("secret-password"));
    clickLogin(*dialog);

    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    // 200 / 8 + 1 gives 26 copies or 208 characters, of which the first 200 are kept. The cut
    // counts characters of the service's text, without the greeting in front of it.
    EXPECT_EQ(shown[0].text,
              QStringLiteral("Tallo提醒您:") + QString(words.repeated(200 / words.size() + 1)).left(200) + u'…');
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(LoginDialogTest, ARememberedDigestSignsInLikeTheTypedPassword)
{
    {
        // The first dialog is destroyed at the end of this block, so the second one can know the
        // account from the file alone.
        auto first = openDialog();
        enterAccount(*first, world->demoAccount());
        control<QLineEdit>(*first, "QQPASS")->setText(world->demoPassword());
        control<QCheckBox>(*first, "CheckUser")->setChecked(true);
        control<QCheckBox>(*first, "CheckPass")->setChecked(true);
        clickLogin(*first);
        ASSERT_EQ(first->result(), QDialog::Accepted);
    }
    // The digest is enough to sign in, so it must not stand in the file in readable form.
    EXPECT_FALSE(
        readFileBytes(RememberedUsers::UsersFilePath()).contains(tripleMd5Hex(world->demoPassword()).toLatin1()));

    auto second = openDialog();
    auto* user = control<QComboBox>(*second, "QQUser");
    EXPECT_EQ(user->count(), 1);
    EXPECT_EQ(user->itemText(0), world->demoAccount());
    // The account is offered in the list but not filled in.
    EXPECT_TRUE(user->currentText().isEmpty());
    enterAccount(*second, world->demoAccount());
    // The field now holds the digest in place of the password, and the sign-in has to recognise it
    // as one.
    EXPECT_EQ(control<QLineEdit>(*second, "QQPASS")->text(), tripleMd5Hex(world->demoPassword()));
    EXPECT_TRUE(control<QCheckBox>(*second, "CheckUser")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*second, "CheckPass")->isChecked());
    clickLogin(*second);

    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(second->result(), QDialog::Accepted);
    const auto logins = requests("/login");
    ASSERT_EQ(logins.size(), 2u);
    // Equal values mean that the remembered digest was used as it stands. Hashing it again as if
    // it were a typed password would have given another result.
    EXPECT_EQ(queryValue(logins[1], "p"), queryValue(logins[0], "p"));
    EXPECT_EQ(RememberedUsers::LoadUserSettings(world->demoAccount()).digest, tripleMd5Hex(world->demoPassword()));
}

TEST_F(LoginDialogTest, AnUnlistedAccountStillBringsItsSettings)
{
    // Written in lower case to show that the form of the letters does not matter at sign-in.
    const QString digest = tripleMd5Hex(world->demoPassword()).toLower();
    // A hand-written users file with user="0", so the account is not listed, and passsave="1", so
    // its password is kept. The digest stands in it as plain hex, which loading has to accept.
    ASSERT_TRUE(writeFileBytes(RememberedUsers::UsersFilePath(),
                               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<users>\r\n  <u" +
                                   world->demoAccount().toLatin1() + " qq=\"" + world->demoAccount().toLatin1() +
                                   "\" user=\"0\" pass=\"" + digest.toLatin1() +
                                   "\" passsave=\"1\" />\r\n</users>\r\n"));
    auto dialog = openDialog();
    auto* checkUser = control<QCheckBox>(*dialog, "CheckUser");
    // Checked by hand first, so that finding it cleared later shows that the account's settings
    // were applied.
    checkUser->setChecked(true);
    EXPECT_EQ(control<QComboBox>(*dialog, "QQUser")->count(), 0);

    enterAccount(*dialog, world->demoAccount());
    EXPECT_EQ(control<QLineEdit>(*dialog, "QQPASS")->text(), digest);
    EXPECT_FALSE(checkUser->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*dialog, "CheckPass")->isChecked());

    clickLogin(*dialog);
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << "a lower-case digest signs in too";
}

// The window prefills the dialog before it opens it; either way the check runs at once and Enter then
// signs in, the login button having the focus again after it waited for the check.
TEST_F(LoginDialogTest, PrefilledDemoAccountSignsInWithEnter)
{
    for (const bool beforeShown : {true, false}) {
        SCOPED_TRACE(beforeShown ? "prefilled, then shown" : "shown, then prefilled");
        // Counted in each round, so that exactly one new check can be expected whichever way the
        // account was filled in.
        const size_t checks = requests("/check").size();
        std::unique_ptr<SignInDialog> dialog;
        if (beforeShown) {
            dialog = std::make_unique<SignInDialog>(hosts);
            // Filled in while the dialog is still hidden, so no user leaves the account box to
            // start the check.
            dialog->prefill(world->demoAccount(), world->demoPassword());
            showActive(*dialog);
        } else {
            dialog = openDialog();
            dialog->prefill(world->demoAccount(), world->demoPassword());
        }
        waitForAnswer(*dialog);
        EXPECT_EQ(dialog->account(), world->demoAccount());
        EXPECT_FALSE(control<QLineEdit>(*dialog, "QQRANDOM")->isEnabled());
        EXPECT_EQ(requests("/check").size(), checks + 1);
        // The button was disabled during the check, and a disabled widget loses the focus. The
        // dialog has to give it back, or Return would not go to the button.
        ASSERT_EQ(dialog->focusWidget(), control<QPushButton>(*dialog, "ButtonLogin"));

        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        waitForAnswer(*dialog);
        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        // Still one check after the sign-in: pressing Return must not set off another.
        EXPECT_EQ(requests("/check").size(), checks + 1) << "signing in does not leave the account box again";
    }
}

} // namespace
