#pragma once

#include <QString>
#include <QStringList>

// The remembered accounts, "mq/user.xml" under the data root: document element "users", one child
// "u" + account per account with the attributes "qq", "user", "pass" (the password digest,
// protected for the current user) and "passsave". Names are looked up without regard to case.
namespace RememberedUsers {

QString UsersFilePath();

// The accounts whose "user" is "1", in file order.
QStringList LoadUserList();

struct UserSettings {
    bool found = false; // the file has the account's element
    bool hasPass = false;
    QString digest; // unprotected; empty when "pass" is empty or cannot be unprotected
    bool hasUser = false;
    bool user = false;
    bool hasPassSave = false;
    bool passSave = false;
};
UserSettings LoadUserSettings(const QString& account);

// After a successful sign-in. rememberPass stores the digest of passwordField (the field itself when
// it is exactly 32 bytes, a remembered digest); otherwise "pass" is emptied and "passsave" set to "0".
// Returns false with the reason when the account cannot name an element, the existing file cannot be
// read (it is then left as it is), the digest cannot be protected (the rest is still saved, without
// a digest) or the file cannot be written.
bool SaveUserSettings(const QString& account, bool rememberUser, bool rememberPass, const QString& passwordField,
                      QString* error = nullptr);

// Only plain account numbers name an element; anything else is refused by the functions above.
bool isElementAccount(const QString& account);

} // namespace RememberedUsers
