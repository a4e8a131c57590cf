// The sign-in dialog driven like a user would: its controls, the account box's key filter, the
// input messages, and signing in against the bundled game world over loopback.
#include "TestSupport.h"

#include "GameWorld.h"
#include "RawHttpServer.h"
#include "SignInServices.h"

#include "core/QQDigest.h"
#include "gui/signin/SignInDialog.h"
#include "gui/widgets/MessageBox.h"
#include "signin/RememberedUsers.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

class LoginDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tallosim::WorldOptions options;
        options.adminListener = false;
        world = std::make_unique<tallosim::GameWorld>(options);
        QString error;
        ASSERT_TRUE(world->start(&error)) << error.toStdString();
        for (const QString& name : tallosim::GameWorld::hostSettings())
            hosts.set(name, world->host(name));
        MessageBox::setSilent(true);
        MessageBox::takeShown();
    }

    void TearDown() override
    {
        MessageBox::takeShown();
        MessageBox::setSilent(false);
        world->stop();
    }

    // A dialog shown and active, so focus moves as it does for a user.
    std::unique_ptr<SignInDialog> openDialog()
    {
        auto dialog = std::make_unique<SignInDialog>(hosts);
        dialog->show();
        dialog->activateWindow();
        SignInDialog* d = dialog.get();
        EXPECT_TRUE(ProcessEventsUntil([d] { return QApplication::activeWindow() == d && d->focusWidget() != nullptr; },
                                       "the sign-in dialog to take the focus"));
        return dialog;
    }

    template <typename T> static T* control(SignInDialog& dialog, const char* name)
    {
        T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Types the account and tabs out of the box, which runs the account check.
    static void enterAccount(SignInDialog& dialog, const QString& account)
    {
        auto* user = control<QComboBox>(dialog, "QQUser");
        user->setFocus(Qt::MouseFocusReason);
        user->clearEditText();
        QTest::keyClicks(user, account);
        QTest::keyClick(user, Qt::Key_Tab);
        ASSERT_EQ(dialog.focusWidget(), control<QLineEdit>(dialog, "QQPASS"));
    }

    static void clickLogin(SignInDialog& dialog)
    {
        QTest::mouseClick(control<QPushButton>(dialog, "ButtonLogin"), Qt::LeftButton);
    }

    std::vector<tallosim::JournalEntry> requests(const char* endpoint) const
    {
        return world->journal().byEndpoint(QString::fromLatin1(endpoint));
    }

    static QString queryValue(const tallosim::JournalEntry& entry, const char* key)
    {
        const QString target = entry.target;
        return QUrlQuery(target.mid(target.indexOf(u'?') + 1)).queryItemValue(QString::fromLatin1(key));
    }

    ScopedDataRoot root;
    std::unique_ptr<tallosim::GameWorld> world;
    HostSettings hosts;
};

TEST_F(LoginDialogTest, ControlsAsTheMainWindowAndUserExpectThem)
{
    SignInDialog dialog(hosts);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("QQTallo - 用户登录"));
    EXPECT_EQ(dialog.size(), QSize(400, 260));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());

    EXPECT_EQ(control<QGroupBox>(dialog, "LoginBox")->title(), QStringLiteral("QQ登录"));
    EXPECT_EQ(control<QGroupBox>(dialog, "LoginBox")->height(), 145);
    EXPECT_EQ(control<QGroupBox>(dialog, "GameBox")->title(), QStringLiteral("登录游戏"));
    EXPECT_EQ(control<QGroupBox>(dialog, "GameBox")->height(), 56);
    EXPECT_TRUE(control<QComboBox>(dialog, "QQUser")->isEditable());
    EXPECT_EQ(control<QLineEdit>(dialog, "QQPASS")->echoMode(), QLineEdit::Password);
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
    labelled.sort();
    EXPECT_EQ(labelled, (QStringList{QStringLiteral("QQ密码：>QQPASS"), QStringLiteral("QQ帐号：>QQUser"),
                                     QStringLiteral("随机码：>QQRANDOM")}));

    EXPECT_TRUE(world->journal().entries().empty()) << "nothing is asked before the account box is left";
}

TEST_F(LoginDialogTest, TabOrderStartsWithAccountPasswordCode)
{
    auto dialog = openDialog();
    QStringList order{dialog->focusWidget()->objectName()};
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
    QTest::keyClicks(user, QStringLiteral("1a2B3 4-5.6"));
    QKeyEvent chinese(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("中"));
    QApplication::sendEvent(user, &chinese);
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("文7"));
    QApplication::sendEvent(user, &composed);
    EXPECT_EQ(user->currentText(), QStringLiteral("123456"));
    QTest::keyClick(user, Qt::Key_Backspace);
    EXPECT_EQ(user->currentText(), QStringLiteral("12345"));
    QTest::keyClick(user, Qt::Key_Left);
    QTest::keyClick(user, Qt::Key_Delete);
    EXPECT_EQ(user->currentText(), QStringLiteral("1234")) << "editing keys still work";

    // Pasting is not typing: three letters and five digits arrive and pass as an account number.
    user->clearEditText();
    QApplication::clipboard()->setText(QStringLiteral("abc12345"));
    QTest::keyClick(user, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(user->currentText(), QStringLiteral("abc12345"));
    control<QLineEdit>(*dialog, "QQPASS")->setText(QStringLiteral("12345"));
    dialog->findChild<QPushButton*>(QStringLiteral("ButtonLogin"))->click();
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("Tallo提醒您:QQ密码格式错误。")) << "the account check passed";
}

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
        MessageBox::takeShown();
        auto dialog = openDialog();
        // Filled from outside the account box, so no account check runs.
        control<QCheckBox>(*dialog, "CheckTallo")->setFocus();
        control<QComboBox>(*dialog, "QQUser")->setEditText(QString::fromUtf8(c.account));
        control<QLineEdit>(*dialog, "QQPASS")->setText(c.password);
        control<QLineEdit>(*dialog, "QQRANDOM")->setText(QString::fromUtf8(c.code));

        control<QPushButton>(*dialog, "ButtonLogin")->click();

        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
        EXPECT_EQ(shown[0].icon, QMessageBox::Information);
        EXPECT_EQ(shown[0].text, QString::fromUtf8(c.message));
        ASSERT_NE(dialog->focusWidget(), nullptr);
        EXPECT_EQ(dialog->focusWidget()->objectName(), QString::fromLatin1(c.focus));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), 0);
        EXPECT_TRUE(world->journal().entries().empty());
    }
    EXPECT_FALSE(QFile::exists(RememberedUsers::UsersFilePath()));
}

TEST_F(LoginDialogTest, DemoAccountNeedsNoPictureAndSignsIn)
{
    auto dialog = openDialog();
    enterAccount(*dialog, world->demoAccount());

    auto* code = control<QLineEdit>(*dialog, "QQRANDOM");
    EXPECT_EQ(code->text(), world->pictureCode(world->demoAccount()));
    EXPECT_FALSE(code->isEnabled());
    EXPECT_TRUE(control<QLabel>(*dialog, "RandomImage")->pixmap().isNull());
    ASSERT_EQ(requests("/check").size(), 1u);
    EXPECT_EQ(queryValue(requests("/check")[0], "uin"), world->demoAccount());
    EXPECT_TRUE(requests("/getimage").empty());

    control<QLineEdit>(*dialog, "QQPASS")->setText(world->demoPassword());
    control<QCheckBox>(*dialog, "CheckTallo")->setChecked(false);
    clickLogin(*dialog);

    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->account(), world->demoAccount());
    EXPECT_FALSE(dialog->startGame());
    EXPECT_TRUE(dialog->loginCookies().contains(QStringLiteral("skey="))) << dialog->loginCookies().toStdString();
    ASSERT_EQ(requests("/login").size(), 1u);
    EXPECT_EQ(queryValue(requests("/login")[0], "p"),
              SignInDigest(world->demoPassword(), world->pictureCode(world->demoAccount())));

    // Neither box checked: the account is written down, but neither listed nor its password kept.
    const auto saved = RememberedUsers::LoadUserSettings(world->demoAccount());
    EXPECT_TRUE(saved.found);
    EXPECT_FALSE(saved.user);
    EXPECT_FALSE(saved.hasPass);
}

TEST_F(LoginDialogTest, PictureAccountShowsThePictureAndSignsInWithItsCode)
{
    auto dialog = openDialog();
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
    ASSERT_FALSE(expected.isEmpty());
    QTest::keyClicks(code, expected.toLower());
    control<QLineEdit>(*dialog, "QQPASS")->setText(world->codePassword());
    clickLogin(*dialog);

    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(requests("/login").size(), 1u);
    EXPECT_EQ(queryValue(requests("/login")[0], "verifycode"), expected.toUpper());
}

TEST_F(LoginDialogTest, RefusedSignInShowsTheServiceTextAndKeepsTheDialog)
{
    auto dialog = openDialog();
    enterAccount(*dialog, world->demoAccount());
    auto* pass = control<QLineEdit>(*dialog, "QQPASS");
    pass->setText(QStringLiteral("wrong-password"));
    clickLogin(*dialog);

    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(shown[0].text, QStringLiteral("Tallo提醒您:您输入的帐号或密码不正确，请重新输入。"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_EQ(pass->text(), QStringLiteral("wrong-password"));
    auto* button = control<QPushButton>(*dialog, "ButtonLogin");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("登录"));
    EXPECT_FALSE(QFile::exists(RememberedUsers::UsersFilePath()));

    // The same dialog signs in once the password is right.
    MessageBox::takeShown();
    pass->setText(world->demoPassword());
    clickLogin(*dialog);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// A service that answers a refused sign-in with a megabyte of text gets a box of sane length: the first
// 200 characters and "…".
TEST_F(LoginDialogTest, AHugeServiceTextIsCutInItsBox)
{
    const QString words = QStringLiteral("帐号或密码不正确");
    const QByteArray message = words.toUtf8().repeated(1024 * 1024 / words.toUtf8().size() + 1);
    RawHttpServer service(RefuseEverySignIn(message));
    hosts.set(QStringLiteral("QQLoginHost"), service.hostPort());
    auto dialog = openDialog();
    enterAccount(*dialog, QStringLiteral("10001"));
    control<QLineEdit>(*dialog, "QQPASS")->setText(QStringLiteral("secret-password"));
    clickLogin(*dialog);

    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text,
              QStringLiteral("Tallo提醒您:") + QString(words.repeated(200 / words.size() + 1)).left(200) + u'…');
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(LoginDialogTest, ARememberedDigestSignsInLikeTheTypedPassword)
{
    {
        auto first = openDialog();
        enterAccount(*first, world->demoAccount());
        control<QLineEdit>(*first, "QQPASS")->setText(world->demoPassword());
        control<QCheckBox>(*first, "CheckUser")->setChecked(true);
        control<QCheckBox>(*first, "CheckPass")->setChecked(true);
        clickLogin(*first);
        ASSERT_EQ(first->result(), QDialog::Accepted);
    }
    EXPECT_FALSE(
        ReadFileBytes(RememberedUsers::UsersFilePath()).contains(TripleMd5Hex(world->demoPassword()).toLatin1()));

    auto second = openDialog();
    auto* user = control<QComboBox>(*second, "QQUser");
    EXPECT_EQ(user->count(), 1);
    EXPECT_EQ(user->itemText(0), world->demoAccount());
    EXPECT_TRUE(user->currentText().isEmpty());
    enterAccount(*second, world->demoAccount());
    EXPECT_EQ(control<QLineEdit>(*second, "QQPASS")->text(), TripleMd5Hex(world->demoPassword()));
    EXPECT_TRUE(control<QCheckBox>(*second, "CheckUser")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*second, "CheckPass")->isChecked());
    clickLogin(*second);

    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(second->result(), QDialog::Accepted);
    const auto logins = requests("/login");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(queryValue(logins[1], "p"), queryValue(logins[0], "p"));
    EXPECT_EQ(RememberedUsers::LoadUserSettings(world->demoAccount()).digest, TripleMd5Hex(world->demoPassword()));
}

TEST_F(LoginDialogTest, AnUnlistedAccountStillBringsItsSettings)
{
    const QString digest = TripleMd5Hex(world->demoPassword()).toLower();
    ASSERT_TRUE(WriteFileBytes(RememberedUsers::UsersFilePath(),
                               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<users>\r\n  <u" +
                                   world->demoAccount().toLatin1() + " qq=\"" + world->demoAccount().toLatin1() +
                                   "\" user=\"0\" pass=\"" + digest.toLatin1() +
                                   "\" passsave=\"1\" />\r\n</users>\r\n"));
    auto dialog = openDialog();
    auto* checkUser = control<QCheckBox>(*dialog, "CheckUser");
    checkUser->setChecked(true);
    EXPECT_EQ(control<QComboBox>(*dialog, "QQUser")->count(), 0);

    enterAccount(*dialog, world->demoAccount());
    EXPECT_EQ(control<QLineEdit>(*dialog, "QQPASS")->text(), digest);
    EXPECT_FALSE(checkUser->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*dialog, "CheckPass")->isChecked());

    clickLogin(*dialog);
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << "a lower-case digest signs in too";
}

TEST_F(LoginDialogTest, PrefilledDemoAccountSignsInWithOneClick)
{
    auto dialog = openDialog();
    dialog->prefill(world->demoAccount(), world->demoPassword());
    EXPECT_EQ(dialog->account(), world->demoAccount());
    EXPECT_FALSE(control<QLineEdit>(*dialog, "QQRANDOM")->isEnabled());
    EXPECT_EQ(requests("/check").size(), 1u);

    clickLogin(*dialog);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(requests("/check").size(), 1u) << "clicking does not leave the account box again";
}

} // namespace
