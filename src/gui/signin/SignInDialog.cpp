#include "gui/signin/SignInDialog.h"

#include "core/GbkText.h"
#include "core/ShownText.h"
#include "gui/widgets/MessageBox.h"
#include "signin/RememberedUsers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace {

bool allDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QLabel* addLabel(QWidget* parent, const QString& text, QWidget* buddy, int x, int y)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, 60, 22);
    label->setBuddy(buddy);
    return label;
}

} // namespace

SignInDialog::SignInDialog(const HostSettings& hosts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_login(hosts)
{
    setWindowTitle(QStringLiteral("QQTallo - 用户登录"));
    setFixedSize(400, 260);
    QFont font(QStringLiteral("SimSun"));
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    setFont(font);

    m_loginBox = new QGroupBox(QStringLiteral("QQ登录"), this);
    m_loginBox->setObjectName(QStringLiteral("LoginBox"));
    m_loginBox->setGeometry(8, 6, 384, 145);

    m_qqUser = new QComboBox(m_loginBox);
    m_qqUser->setObjectName(QStringLiteral("QQUser"));
    m_qqUser->setEditable(true);
    m_qqUser->setInsertPolicy(QComboBox::NoInsert);
    m_qqUser->setGeometry(80, 22, 130, 22);
    m_qqUser->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    addLabel(m_loginBox, QStringLiteral("QQ帐号："), m_qqUser, 16, 22);

    m_qqPass = new QLineEdit(m_loginBox);
    m_qqPass->setObjectName(QStringLiteral("QQPASS"));
    m_qqPass->setEchoMode(QLineEdit::Password);
    m_qqPass->setGeometry(80, 52, 130, 22);
    addLabel(m_loginBox, QStringLiteral("QQ密码："), m_qqPass, 16, 52);

    m_qqRandom = new QLineEdit(m_loginBox);
    m_qqRandom->setObjectName(QStringLiteral("QQRANDOM"));
    m_qqRandom->setGeometry(80, 82, 130, 22);
    addLabel(m_loginBox, QStringLiteral("随机码："), m_qqRandom, 16, 82);

    m_randomImage = new QLabel(m_loginBox);
    m_randomImage->setObjectName(QStringLiteral("RandomImage"));
    m_randomImage->setGeometry(222, 22, 153, 73);
    m_randomImage->setAlignment(Qt::AlignCenter);

    m_checkUser = new QCheckBox(QStringLiteral("记住帐号"), m_loginBox);
    m_checkUser->setObjectName(QStringLiteral("CheckUser"));
    m_checkUser->setGeometry(80, 114, 80, 20);
    m_checkPass = new QCheckBox(QStringLiteral("记住密码"), m_loginBox);
    m_checkPass->setObjectName(QStringLiteral("CheckPass"));
    m_checkPass->setGeometry(170, 114, 80, 20);

    m_gameBox = new QGroupBox(QStringLiteral("登录游戏"), this);
    m_gameBox->setObjectName(QStringLiteral("GameBox"));
    m_gameBox->setGeometry(8, 157, 384, 56);
    m_checkTallo = new QCheckBox(QStringLiteral("QQ摩天大楼"), m_gameBox);
    m_checkTallo->setObjectName(QStringLiteral("CheckTallo"));
    m_checkTallo->setGeometry(16, 24, 120, 20);
    m_checkTallo->setChecked(true);

    m_buttonLogin = new QPushButton(QStringLiteral("登录"), this);
    m_buttonLogin->setObjectName(QStringLiteral("ButtonLogin"));
    m_buttonLogin->setGeometry(230, 224, 75, 25);
    m_buttonLogin->setDefault(true);
    m_buttonCancel = new QPushButton(QStringLiteral("取消"), this);
    m_buttonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    m_buttonCancel->setGeometry(315, 224, 75, 25);

    setTabOrder(m_qqUser, m_qqPass);
    setTabOrder(m_qqPass, m_qqRandom);
    setTabOrder(m_qqRandom, m_checkUser);
    setTabOrder(m_checkUser, m_checkPass);
    setTabOrder(m_checkPass, m_checkTallo);
    setTabOrder(m_checkTallo, m_buttonLogin);
    setTabOrder(m_buttonLogin, m_buttonCancel);

    // Keys may reach the combo box or its line edit first, depending on who holds the focus.
    m_qqUser->installEventFilter(this);
    m_qqUser->lineEdit()->installEventFilter(this);
    connect(m_buttonLogin, &QPushButton::clicked, this, &SignInDialog::ButtonLoginClick);
    connect(m_buttonCancel, &QPushButton::clicked, this, &QDialog::reject);

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    m_qqUser->setFocus();

    FormCreate();
}

SignInDialog::~SignInDialog()
{
    // The children outlive this part of the object: their last focus events must not reach it.
    m_qqUser->lineEdit()->removeEventFilter(this);
    m_qqUser->removeEventFilter(this);
}

QString SignInDialog::account() const
{
    return m_qqUser->currentText();
}

QString SignInDialog::LoginCookies() const
{
    return m_login.LoginCookies;
}

bool SignInDialog::startGame() const
{
    return m_checkTallo->isChecked();
}

void SignInDialog::prefill(const QString& account, const QString& password)
{
    // Leaving the account box later would run the check again and clear the given password, so
    // the focus leaves it first, while it is still empty.
    m_buttonLogin->setFocus();
    m_qqUser->setEditText(account);
    if (QQLogin::IsQQNumber(account))
        LoadUserSettings(account);
    if (!password.isEmpty())
        m_qqPass->setText(password);
    CheckAccount();
}

void SignInDialog::FormCreate()
{
    m_login.LoginCookies.clear();
    LoadUserList();
}

void SignInDialog::LoadUserList()
{
    m_qqUser->clear();
    m_qqUser->addItems(RememberedUsers::LoadUserList());
    // Qt selects the first item of a filled combo box; the account box starts empty.
    m_qqUser->setCurrentIndex(-1);
    m_qqUser->clearEditText();
}

void SignInDialog::LoadUserSettings(const QString& account)
{
    m_qqPass->clear();
    const RememberedUsers::UserSettings settings = RememberedUsers::LoadUserSettings(account);
    if (!settings.found)
        return;
    if (settings.hasPass)
        m_qqPass->setText(settings.digest);
    if (settings.hasUser)
        m_checkUser->setChecked(settings.user);
    if (settings.hasPassSave)
        m_checkPass->setChecked(settings.passSave);
}

void SignInDialog::SaveUserSettings()
{
    QString error;
    if (!RememberedUsers::SaveUserSettings(account(), m_checkUser->isChecked(), m_checkPass->isChecked(),
                                           m_qqPass->text(), &error))
        message(QStringLiteral("Tallo提醒您:") + error);
}

bool SignInDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_qqUser || watched == m_qqUser->lineEdit()) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (QQUserKeyPress(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::InputMethod:
            // Text composed with an input method is typing too.
            if (!allDigits(static_cast<QInputMethodEvent*>(event)->commitString()))
                return true;
            break;
        case QEvent::FocusOut: {
            // Opening the drop-down list or switching to another window is not leaving the box;
            // both the combo box and its line edit see the same focus change, which counts once.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (watched == m_qqUser && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                QQUserExit();
            break;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool SignInDialog::QQUserKeyPress(const QKeyEvent* key) const
{
    // Only character keys are filtered: editing and navigation keys and shortcuts (paste among
    // them) are not typing.
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))
        return false;
    if (key->key() == Qt::Key_Backspace)
        return false;
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    return !allDigits(text);
}

void SignInDialog::QQUserExit()
{
    const QString qq = account();
    if (!QQLogin::IsQQNumber(qq))
        return;
    LoadUserSettings(qq);
    CheckAccount();
}

void SignInDialog::CheckAccount()
{
    m_qqRandom->clear();
    m_qqRandom->setEnabled(true);
    m_randomImage->clear();

    const QString qq = account();
    const QQLogin::CheckResult check = m_login.CheckAccount(qq);
    if (!check.answered)
        return;
    if (!check.needsPicture) {
        m_qqRandom->setText(check.code);
        m_qqRandom->setEnabled(false);
        return;
    }
    const QImage picture = QImage::fromData(m_login.LoadPictureCode(qq, check.pictureType));
    if (!picture.isNull())
        m_randomImage->setPixmap(QPixmap::fromImage(picture));
}

void SignInDialog::ButtonLoginClick()
{
    setResult(0);
    if (!QQLogin::IsQQNumber(account())) {
        message(QStringLiteral("Tallo提醒您:QQ号码格式错误。"));
        m_qqUser->setFocus();
        return;
    }
    if (ToGbk(m_qqPass->text()).size() < 6) {
        message(QStringLiteral("Tallo提醒您:QQ密码格式错误。"));
        m_qqPass->setFocus();
        return;
    }
    if (ToGbk(m_qqRandom->text()).size() < 4) {
        message(QStringLiteral("Tallo提醒您:随机码错误。"));
        m_qqRandom->setFocus();
        return;
    }
    if (SignIn()) {
        SaveUserSettings();
        accept();
    }
}

bool SignInDialog::SignIn()
{
    m_buttonLogin->setEnabled(false);
    m_buttonLogin->setText(QStringLiteral("登录中.."));
    // The request blocks this thread: paint the busy caption before it starts.
    m_buttonLogin->repaint();

    const QQLogin::SignInResult result = m_login.SignIn(account(), m_qqPass->text(), m_qqRandom->text());

    m_buttonLogin->setEnabled(true);
    m_buttonLogin->setText(QStringLiteral("登录"));
    if (!result.ok && !result.message.isEmpty())
        message(QStringLiteral("Tallo提醒您:") + CutShownText(result.message));
    return result.ok;
}

void SignInDialog::message(const QString& text)
{
    MessageBox::information(this, QStringLiteral("提示"), text);
}
