#pragma once

#include "game/HostSettings.h"
#include "signin/QQLogin.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// The modal sign-in dialog: remembered accounts, the account check with its picture code, and the
// QQ sign-in. On the OK result the caller reads account(), loginCookies() and startGame().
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
    bool signIn();
    void message(const QString& text);

    QQLogin m_login;

    QComboBox* m_qqUser = nullptr;
    QLineEdit* m_qqPass = nullptr;
    QLineEdit* m_qqRandom = nullptr;
    QLabel* m_randomImage = nullptr;
    QCheckBox* m_checkUser = nullptr;
    QCheckBox* m_checkPass = nullptr;
    QCheckBox* m_checkTallo = nullptr;
    QPushButton* m_buttonLogin = nullptr;
    QPushButton* m_buttonCancel = nullptr;
};
