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
    const QByteArray input = Fuzz::bytes(data, size);
    const QString path = RememberedUsers::UsersFilePath();
    Fuzz::writeFile(path, input);

    const QStringList listed = RememberedUsers::LoadUserList();
    for (const QString& account : listed) {
        Fuzz::check(!account.isEmpty(), "an empty account listed");
        RememberedUsers::LoadUserSettings(account);
    }
    const RememberedUsers::UserSettings before = RememberedUsers::LoadUserSettings(Account);
    Fuzz::check(before.found || (!before.hasPass && !before.hasUser && !before.hasPassSave && before.digest.isEmpty()),
                "settings of an account the file does not have");

    QString error;
    if (RememberedUsers::SaveUserSettings(Account, true, true, Digest, &error)) {
        const RememberedUsers::UserSettings after = RememberedUsers::LoadUserSettings(Account);
        Fuzz::check(after.found && after.hasUser && after.user, "a saved account is not remembered");
        Fuzz::check(after.hasPass && after.digest == Digest, "a saved digest does not read back", after.digest);
        Fuzz::check(after.hasPassSave && after.passSave, "a saved digest is not marked as saved");
        Fuzz::check(RememberedUsers::LoadUserList().contains(Account), "a saved account is not listed");
        Fuzz::check(!readFile(path).contains(Digest.toLatin1()), "the digest was written in the clear");
    } else {
        Fuzz::check(!error.isEmpty(), "a save refused without a reason");
        Fuzz::check(readFile(path) == input, "a refused file was changed");
    }

    // Whatever text sits in a "pass" attribute.
    DataProtection::unprotect(QString::fromUtf8(input));
    const QString sealed = DataProtection::protect(input, &error);
    Fuzz::check(!sealed.isEmpty(), "a value could not be protected", error);
    const std::optional<QByteArray> opened = DataProtection::unprotect(sealed, &error);
    Fuzz::check(opened && *opened == input, "a protected value does not unprotect to itself", error);
    return 0;
}
