#pragma once

#include "net/HostSettings.h"
#include "signin/QQLogin.h"

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QKeyEvent;
class QTimer;
class SignInRequests;

namespace Ui {
class SignInDialog;
}

// The modal sign-in dialog: remembered accounts, the account check with its picture code, and the
// QQ sign-in. On the OK result the caller reads account(), loginCookies() and startGame().
// Its requests run on threads of their own: while one runs the dialog paints and moves, the account
// box and the login button wait, and closing the dialog gives the request up.
class SignInDialog : public QDialog {
    Q_OBJECT
public:
    explicit SignInDialog(const HostSettings& hosts, QWidget* parent = nullptr);
    ~SignInDialog() override;

    QString account() const;
    QString loginCookies() const;
    bool startGame() const;
    // Fills account and password (the demo's account) and runs the account check at once.
    void prefill(const QString& account, const QString& password);
    // Closing the dialog, whatever its result, gives up the request in flight.
    void done(int result) override;

    // How often the code file of a shown picture is looked at.
    static constexpr int CodeFileLookMs = 1000;

signals:
    // A picture code is asked for: the picture is saved at `picture` and a code written into `codeFile`
    // (someone away from the window, through the dashboard or a shell) is taken as if typed.
    void pictureCodeAwaited(const QString& account, const QString& picture, const QString& codeFile);
    // The code came from that file and the dialog signs in with it (when the password is there).
    void pictureCodeTaken(const QString& account);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onLoginClicked();

private:
    void loadUserList();
    void loadUserSettings(const QString& account);
    void saveUserSettings();
    void onAccountLeft();
    bool dropsAccountKey(const QKeyEvent* key) const; // true: the key is dropped
    void checkAccount();
    void onAccountChecked(const QQLogin::CheckResult& check, const QByteArray& picture);
    void signIn();
    void onSignedIn(const QQLogin::SignInResult& result);
    void requestStarted();
    void requestEnded();
    void message(const QString& text);
    void offerCodeFile(const QString& account, const QByteArray& picture);
    void lookAtCodeFile();
    void withdrawCodeFile();

    SignInRequests* m_requests = nullptr;
    // The account and password of the login on its way: what is remembered when it is accepted.
    QString m_signingInAccount;
    QString m_signingInPassword;
    // Why the last account check brought no code or picture; told when the user then signs in without one.
    QString m_checkFailure;
    // Where the focus was when a request began, and where waiting controls moved it.
    QPointer<QWidget> m_focusBefore;
    QPointer<QWidget> m_focusMoved;

    std::unique_ptr<Ui::SignInDialog> m_ui;
    // The account whose picture is shown and whose code file is looked at (empty: none).
    QString m_codeAccount;
    QTimer* m_codeFileTimer = nullptr;
};
