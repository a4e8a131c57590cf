#include "gui/signin/SignInDialog.h"

#include "core/GbkText.h"
#include "core/ShownText.h"
#include "gui/widgets/MessageBox.h"
#include "signin/RememberedUsers.h"
#include "signin/SignInAgain.h"
#include "signin/SignInRequests.h"
#include "ui_SignInDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>

namespace {

bool allDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

SignInDialog::SignInDialog(const HostSettings& hosts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_requests(new SignInRequests(hosts, this)), m_ui(std::make_unique<Ui::SignInDialog>())
{
    m_ui->setupUi(this);
    // The form names one family and no pixel size: the fallbacks and the size are set here.
    QFont shownFont = font();
    shownFont.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC")});
    shownFont.setPixelSize(12);
    setFont(shownFont);

    m_ui->QQUser->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);

    // Keys may reach the combo box or its line edit first, depending on who holds the focus.
    m_ui->QQUser->installEventFilter(this);
    m_ui->QQUser->lineEdit()->installEventFilter(this);
    connect(m_ui->ButtonLogin, &QPushButton::clicked, this, &SignInDialog::onLoginClicked);
    connect(m_ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_requests, &SignInRequests::accountChecked, this, &SignInDialog::onAccountChecked);
    connect(m_requests, &SignInRequests::signedIn, this, &SignInDialog::onSignedIn);
    m_codeFileTimer = new QTimer(this);
    m_codeFileTimer->setInterval(CodeFileLookMs);
    connect(m_codeFileTimer, &QTimer::timeout, this, &SignInDialog::lookAtCodeFile);

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    m_ui->QQUser->setFocus();

    loadUserList();
}

SignInDialog::~SignInDialog()
{
    m_requests->abandon();
    // The children outlive this part of the object: their last focus events must not reach it.
    m_ui->QQUser->lineEdit()->removeEventFilter(this);
    m_ui->QQUser->removeEventFilter(this);
}

QString SignInDialog::account() const
{
    return m_ui->QQUser->currentText();
}

QString SignInDialog::loginCookies() const
{
    return m_requests->loginCookies();
}

bool SignInDialog::startGame() const
{
    return m_ui->CheckTallo->isChecked();
}

void SignInDialog::prefill(const QString& account, const QString& password)
{
    // Leaving the account box later would run the check again and clear the given password, so
    // the focus leaves it first, while it is still empty.
    m_ui->ButtonLogin->setFocus();
    m_ui->QQUser->setEditText(account);
    if (QQLogin::isQQNumber(account))
        loadUserSettings(account);
    if (!password.isEmpty())
        m_ui->QQPASS->setText(password);
    checkAccount();
}

void SignInDialog::done(int result)
{
    if (m_requests->busy()) {
        m_requests->abandon();
        requestEnded();
        m_ui->ButtonLogin->setText(QStringLiteral("登录"));
    }
    withdrawCodeFile();
    QDialog::done(result);
}

void SignInDialog::loadUserList()
{
    m_ui->QQUser->clear();
    m_ui->QQUser->addItems(RememberedUsers::LoadUserList());
    // Qt selects the first item of a filled combo box; the account box starts empty.
    m_ui->QQUser->setCurrentIndex(-1);
    m_ui->QQUser->clearEditText();
}

void SignInDialog::loadUserSettings(const QString& account)
{
    m_ui->QQPASS->clear();
    const RememberedUsers::UserSettings settings = RememberedUsers::LoadUserSettings(account);
    if (!settings.found)
        return;
    if (settings.hasPass)
        m_ui->QQPASS->setText(settings.digest);
    if (settings.hasUser)
        m_ui->CheckUser->setChecked(settings.user);
    if (settings.hasPassSave)
        m_ui->CheckPass->setChecked(settings.passSave);
}

void SignInDialog::saveUserSettings()
{
    QString error;
    if (!RememberedUsers::SaveUserSettings(m_signingInAccount, m_ui->CheckUser->isChecked(),
                                           m_ui->CheckPass->isChecked(), m_signingInPassword, &error))
        message(QStringLiteral("Tallo提醒您:") + error);
}

bool SignInDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->QQUser || watched == m_ui->QQUser->lineEdit()) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (dropsAccountKey(static_cast<QKeyEvent*>(event)))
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
            if (watched == m_ui->QQUser && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                onAccountLeft();
            break;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool SignInDialog::dropsAccountKey(const QKeyEvent* key) const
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

void SignInDialog::onAccountLeft()
{
    // The account box waits while a request runs; the focus it loses meanwhile is not the user's.
    if (m_requests->busy())
        return;
    const QString qq = account();
    if (!QQLogin::isQQNumber(qq))
        return;
    loadUserSettings(qq);
    checkAccount();
}

void SignInDialog::checkAccount()
{
    if (m_requests->busy())
        return;
    m_ui->QQRANDOM->clear();
    m_ui->QQRANDOM->setEnabled(true);
    m_ui->RandomImage->clear();
    m_checkFailure.clear();
    withdrawCodeFile();
    m_requests->checkAccount(account());
    requestStarted();
}

void SignInDialog::onAccountChecked(const QQLogin::CheckResult& check, const QByteArray& picture)
{
    requestEnded();
    if (!check.answered) {
        m_checkFailure = check.failure;
        return;
    }
    if (!check.needsPicture) {
        m_ui->QQRANDOM->setText(check.code);
        m_ui->QQRANDOM->setEnabled(false);
        return;
    }
    const QImage image = QImage::fromData(picture);
    if (image.isNull())
        m_checkFailure = QStringLiteral("随机码图片读取失败。");
    else
        m_ui->RandomImage->setPixmap(QPixmap::fromImage(image));
    offerCodeFile(account(), picture);
}

void SignInDialog::offerCodeFile(const QString& account, const QByteArray& picture)
{
    const QString picturePath = pictureCodeImagePath(account);
    const QString codePath = pictureCodeTextPath(account);
    if (picture.isEmpty() || !QQLogin::isQQNumber(account))
        return;
    // A code left from an earlier picture belongs to that picture.
    QFile::remove(codePath);
    QSaveFile file(picturePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(picture) != picture.size() || !file.commit())
        return; // the dialog still shows it; only the way from afar is missing
    m_codeAccount = account;
    m_codeFileTimer->start();
    emit pictureCodeAwaited(account, picturePath, codePath);
}

void SignInDialog::lookAtCodeFile()
{
    if (m_codeAccount.isEmpty() || m_requests->busy())
        return;
    const QString codePath = pictureCodeTextPath(m_codeAccount);
    QFile file(codePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A file still being written may be empty for a moment: only a line with something on it counts.
    const QString code = QString::fromUtf8(file.readLine(256)).trimmed();
    file.close();
    if (code.isEmpty())
        return;
    const QString account = m_codeAccount;
    withdrawCodeFile();
    m_ui->QQRANDOM->setText(code);
    emit pictureCodeTaken(account);
    // Signed in at once when the password is there (remembered, or typed before the code came); otherwise
    // the code waits in its field for the password.
    if (this->account() == account && toGbk(m_ui->QQPASS->text()).size() >= 6)
        onLoginClicked();
}

void SignInDialog::withdrawCodeFile()
{
    m_codeFileTimer->stop();
    if (m_codeAccount.isEmpty())
        return;
    // Used once, or no longer asked for: neither the code nor the picture stays behind.
    QFile::remove(pictureCodeTextPath(m_codeAccount));
    QFile::remove(pictureCodeImagePath(m_codeAccount));
    m_codeAccount.clear();
}

void SignInDialog::onLoginClicked()
{
    if (m_requests->busy())
        return;
    setResult(0);
    if (!QQLogin::isQQNumber(account())) {
        message(QStringLiteral("Tallo提醒您:QQ号码格式错误。"));
        m_ui->QQUser->setFocus();
        return;
    }
    if (toGbk(m_ui->QQPASS->text()).size() < 6) {
        message(QStringLiteral("Tallo提醒您:QQ密码格式错误。"));
        m_ui->QQPASS->setFocus();
        return;
    }
    if (toGbk(m_ui->QQRANDOM->text()).size() < 4) {
        // Without a code because the check failed, the user learns why rather than that the code is wrong.
        message(QStringLiteral("Tallo提醒您:") +
                (m_checkFailure.isEmpty() ? QStringLiteral("随机码错误。") : m_checkFailure));
        m_ui->QQRANDOM->setFocus();
        return;
    }
    signIn();
}

void SignInDialog::signIn()
{
    m_signingInAccount = account();
    m_signingInPassword = m_ui->QQPASS->text();
    m_ui->ButtonLogin->setText(QStringLiteral("登录中.."));
    m_requests->signIn(m_signingInAccount, m_signingInPassword, m_ui->QQRANDOM->text());
    requestStarted();
}

void SignInDialog::onSignedIn(const QQLogin::SignInResult& result)
{
    requestEnded();
    m_ui->ButtonLogin->setText(QStringLiteral("登录"));
    if (!result.ok) {
        // Every failure says why: the service's own text when it gave one, else what went wrong.
        if (!result.message.trimmed().isEmpty())
            message(QStringLiteral("Tallo提醒您:") + cutShownText(result.message));
        else if (!result.failure.isEmpty())
            message(QStringLiteral("Tallo提醒您:") + cutShownText(result.failure));
        return;
    }
    saveUserSettings();
    accept();
}

void SignInDialog::requestStarted()
{
    // What would start another request waits. A control that loses the focus by it hands it on to the
    // next one; it gets it back at the end unless the user has put it elsewhere meanwhile.
    m_focusBefore = focusWidget();
    m_ui->QQUser->setEnabled(false);
    m_ui->ButtonLogin->setEnabled(false);
    m_focusMoved = focusWidget();
}

void SignInDialog::requestEnded()
{
    m_ui->QQUser->setEnabled(true);
    m_ui->ButtonLogin->setEnabled(true);
    if (m_focusBefore && m_focusBefore != m_focusMoved && focusWidget() == m_focusMoved)
        m_focusBefore->setFocus();
    m_focusBefore = nullptr;
    m_focusMoved = nullptr;
}

void SignInDialog::message(const QString& text)
{
    MessageBox::information(this, QStringLiteral("提示"), text);
}
