// The remembered accounts file as found on disk, and the protected password digests in it. Reading
// lists and looks up accounts whatever the file holds; saving an account either refuses the file
// (and leaves it alone) or makes the account read back exactly as saved. The input is also tried
// as a protected value itself, and protected and unprotected again.
#include "FuzzSupport.h"

#include "platform/DataProtection.h"
#include "signin/RememberedUsers.h"

#include <QFile>

namespace {

const QString Account = QStringLiteral("10001");
const QString Digest = QStringLiteral("0123456789ABCDEF0123456789abcdef");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = Fuzz::Bytes(data, size);
    const QString path = RememberedUsers::UsersFilePath();
    Fuzz::WriteFile(path, input);

    const QStringList listed = RememberedUsers::LoadUserList();
    for (const QString& account : listed) {
        Fuzz::Check(!account.isEmpty(), "an empty account listed");
        RememberedUsers::LoadUserSettings(account);
    }
    const RememberedUsers::UserSettings before = RememberedUsers::LoadUserSettings(Account);
    Fuzz::Check(before.found || (!before.hasPass && !before.hasUser && !before.hasPassSave && before.digest.isEmpty()),
                "settings of an account the file does not have");

    QString error;
    if (RememberedUsers::SaveUserSettings(Account, true, true, Digest, &error)) {
        const RememberedUsers::UserSettings after = RememberedUsers::LoadUserSettings(Account);
        Fuzz::Check(after.found && after.hasUser && after.user, "a saved account is not remembered");
        Fuzz::Check(after.hasPass && after.digest == Digest, "a saved digest does not read back", after.digest);
        Fuzz::Check(after.hasPassSave && after.passSave, "a saved digest is not marked as saved");
        Fuzz::Check(RememberedUsers::LoadUserList().contains(Account), "a saved account is not listed");
        Fuzz::Check(!readFile(path).contains(Digest.toLatin1()), "the digest was written in the clear");
    } else {
        Fuzz::Check(!error.isEmpty(), "a save refused without a reason");
        Fuzz::Check(readFile(path) == input, "a refused file was changed");
    }

    // Whatever text sits in a "pass" attribute.
    DataProtection::unprotect(QString::fromUtf8(input));
    const QString sealed = DataProtection::protect(input, &error);
    Fuzz::Check(!sealed.isEmpty(), "a value could not be protected", error);
    const std::optional<QByteArray> opened = DataProtection::unprotect(sealed, &error);
    Fuzz::Check(opened && *opened == input, "a protected value does not unprotect to itself", error);
    return 0;
}
