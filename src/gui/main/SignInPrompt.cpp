#include "gui/main/SignInPrompt.h"

#include "gui/signin/SignInDialog.h"
#include "state/ShownState.h"

#include <QSystemTrayIcon>

SignInPrompt::SignInPrompt(HostSettings hosts, ShownState& state, QSystemTrayIcon* tray, QWidget* window)
    : QObject(window), m_hosts(std::move(hosts)), m_state(state), m_tray(tray), m_window(window)
{}

void SignInPrompt::pictureNeeded(const QString& account, const QByteArray& jpeg)
{
    {
        std::lock_guard lock(m_mutex);
        m_answer.reset();
    }
    // The worker goes on to wait at its pause points; the dialog opens on the UI thread. The dialog
    // asks for its own picture: a new check makes the worker's picture stale anyway.
    const bool picture = !jpeg.isEmpty();
    QMetaObject::invokeMethod(
        this, [this, account, picture] { ask(account, picture); }, Qt::QueuedConnection);
}

std::optional<PictureCodeSource::Answer> SignInPrompt::takeAnswer()
{
    std::lock_guard lock(m_mutex);
    std::optional<Answer> answer = std::move(m_answer);
    m_answer.reset();
    return answer;
}

void SignInPrompt::ask(const QString& account, bool picture)
{
    // The log has said that the sign-in ended; the tray says it to someone who is not looking at the log.
    m_state.appendLog(picture ? QStringLiteral("[系统]重新登录QQ需要输入验证码，请在登录窗口中输入。")
                              : QStringLiteral("[系统]没有记住的QQ密码，请在登录窗口中重新登录。"));
    if (m_tray && m_tray->isVisible())
        m_tray->showMessage(QStringLiteral("Tallo提示"),
                            picture ? QStringLiteral("QQ登录已失效，重新登录需要输入验证码。")
                                    : QStringLiteral("QQ登录已失效，没有记住的密码，请重新登录。"),
                            QSystemTrayIcon::Warning, 30000);
    if (m_window) {
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    SignInDialog dialog(m_hosts, m_window);
    dialog.prefill(account, QString());
    emit dialogOpened();
    Answer answer;
    if (dialog.exec() == QDialog::Accepted && dialog.account() == account && !dialog.loginCookies().isEmpty())
        answer.cookies = dialog.loginCookies();
    else
        answer.failure = QStringLiteral("没有在登录窗口中登录");
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}
