// The protected digest and its key file; the remembered-users file: its exact form, the flags it
// keeps, what is read back, and what is refused.
#include "TestSupport.h"

#include "core/GbkText.h"
#include "core/QQDigest.h"
#include "platform/DataProtection.h"
#include "platform/DataRoot.h"
#include "signin/RememberedUsers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include <sodium.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks how password digests are sealed with a key file and kept per account in an XML file,
// using real files in temporary folders. Saving a password runs from SaveUserSettings through the
// digest and DataProtection::protect into user.xml, and LoadUserSettings comes back through
// unprotect. protect makes the key when there is none, while unprotect must fail instead. Key and
// user file share the data folder, so a test can spoil the key and watch a save fail. Where
// ScopedDataRoot is used, it must come before the first path is asked for, since it decides which
// files are touched.
mode_t fileMode(const QString& path)
{
    // lstat does not follow links, so a link in place of the file shows its own mode. A failure
    // gives 0, which cannot equal the 0600 the tests expect.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

void setMode(const QString& path, mode_t mode)
{
    // ASSERT only leaves this helper: the test is marked failed, but its next line still runs.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// ---- DataProtection ----

TEST(DataProtection, RoundTripWithAFreshNonceAndAPrivateKeyFile)
{
    ScopedDataRoot root;
    const QByteArray secret = "0123456789ABCDEF0123456789ABCDEF";
    QString error;
    const QString first = DataProtection::protect(secret, &error);
    ASSERT_FALSE(first.isEmpty()) << error.toStdString();
    const QString second = DataProtection::protect(secret);

    EXPECT_NE(first, second) << "every value gets its own nonce";
    EXPECT_FALSE(first.contains(QString::fromLatin1(secret)));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+=*$")).match(first).hasMatch())
        << first.toStdString();

    // Both texts open although they differ, so the nonce must travel inside the value.
    EXPECT_EQ(DataProtection::unprotect(first), secret);
    EXPECT_EQ(DataProtection::unprotect(second), secret);

    const QString keyFile = DataProtection::keyFilePath();
    EXPECT_EQ(QFileInfo(keyFile).absolutePath(), QDir(root.path()).absolutePath());
    EXPECT_EQ(fileMode(keyFile), 0600u);
    EXPECT_EQ(QFileInfo(keyFile).size(), qint64(crypto_secretbox_KEYBYTES));
}

TEST(DataProtection, UnprotectWithoutKeyFileFailsAndCreatesNone)
{
    // Declared outside the inner block so that it outlives the data root it was sealed under.
    QString value;
    {
        ScopedDataRoot other; // sealed under another data root, then looked at in a fresh one
        value = DataProtection::protect("digest");
        ASSERT_FALSE(value.isEmpty());
    }
    ScopedDataRoot root;
    const QString keyFile = DataProtection::keyFilePath();
    QString error;
    EXPECT_FALSE(DataProtection::unprotect(value, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    // unprotect must not make a key: a new one could not open the value anyway and would only hide
    // that the right key is gone.
    EXPECT_FALSE(QFile::exists(keyFile));
}

// Without --data-dir the key goes to the user's own folder, never beside the program; a key an
// earlier version left beside the program moves there once and keeps opening what it sealed.
TEST(DataProtection, TheKeyLivesInTheUsersFolderAndAnOldKeyMovesThereOnce)
{
    QTemporaryDir xdg;
    const QByteArray savedXdg = qgetenv("XDG_DATA_HOME");
    const QByteArray savedRoot = qgetenv("TALLO_DATA_DIR");
    qputenv("XDG_DATA_HOME", QFile::encodeName(xdg.path()));
    qunsetenv("TALLO_DATA_DIR");
    DataRoot::setOverride({});
    const QString legacy = DataProtection::legacyKeyFilePath();
    const auto restore = qScopeGuard([&] {
        QFile::remove(legacy);
        savedXdg.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", savedXdg);
        if (!savedRoot.isNull())
            qputenv("TALLO_DATA_DIR", savedRoot);
    });

    const QString keyFile = DataProtection::keyFilePath();
    EXPECT_EQ(QFileInfo(keyFile).absolutePath(), QDir(xdg.filePath(QStringLiteral("tallo"))).absolutePath());
    ASSERT_NE(QFileInfo(legacy).absolutePath(), QFileInfo(keyFile).absolutePath())
        << "the program's folder is writable here, so the old place differs from the new one";

    // An old key beside the program, and a value sealed with it.
    QByteArray oldKey(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(oldKey.data(), size_t(oldKey.size()));
    ASSERT_TRUE(writeFileBytes(legacy, oldKey));
    setMode(legacy, 0600);
    QString error;
    const QString sealed = DataProtection::protect("digest", &error);
    ASSERT_FALSE(sealed.isEmpty()) << error.toStdString();

    EXPECT_FALSE(QFile::exists(legacy)) << "moved, not copied";
    EXPECT_EQ(readFileBytes(keyFile), oldKey) << "the same key, so values sealed with it still open";
    EXPECT_EQ(fileMode(keyFile), 0600u);
    EXPECT_EQ(DataProtection::unprotect(sealed), QByteArray("digest"));

    // A later stray key beside the program never replaces the user's key.
    QByteArray stray(crypto_secretbox_KEYBYTES, 'x');
    ASSERT_TRUE(writeFileBytes(legacy, stray));
    setMode(legacy, 0600);
    EXPECT_EQ(DataProtection::unprotect(sealed), QByteArray("digest"));
    EXPECT_EQ(readFileBytes(keyFile), oldKey);

    // With a data folder given, the key lives inside it.
    ScopedDataRoot root;
    EXPECT_EQ(QFileInfo(DataProtection::keyFilePath()).absolutePath(), QDir(root.path()).absolutePath());
}

// Changes a protected value the way a damaged or edited file would.
struct TamperCase {
    const char* name;
    std::function<QString(const QString&)> change;
};

TEST(DataProtection, ChangedOrForeignValuesFailCleanly)
{
    ScopedDataRoot root;
    // A value holding '+' or '/', so that its url-safe form really differs.
    QString good;
    // Each call seals with a new nonce and so gives new text; the loop stops at the first one
    // holding either character. The limit of 100 keeps it from running forever, and the ASSERT
    // reports if it was reached in vain.
    for (int i = 0; i < 100 && !good.contains(u'+') && !good.contains(u'/'); ++i)
        good = DataProtection::protect("0123456789ABCDEF0123456789ABCDEF");
    ASSERT_TRUE(good.contains(u'+') || good.contains(u'/')) << good.toStdString();
    const QByteArray raw = QByteArray::fromBase64(good.toLatin1());

    const auto reencode = [](QByteArray bytes) { return QString::fromLatin1(bytes.toBase64()); };
    // Each entry must be refused with an error text. The stray-character case matters because Qt's
    // default base64 decoding skips characters it does not know, so a lenient decoder would still
    // recover the sealed bytes from it.
    const std::vector<TamperCase> cases = {
        {"empty", [](const QString&) { return QString(); }},
        {"not base64", [](const QString&) { return QStringLiteral("这不是密文"); }},
        {"base64 with a stray character", [](const QString& v) -> QString { return v.left(10) + u'*' + v.mid(10); }},
        {"one sealed byte flipped",
         [&](const QString&) {
             QByteArray b = raw;
             // Flips the lowest bit of the last byte; the authentication tag covers every sealed
             // byte, so even one bit must be noticed.
             b[b.size() - 1] = static_cast<char>(b[b.size() - 1] ^ 0x01);
             return reencode(b);
         }},
        {"nonce byte flipped",
         [&](const QString&) {
             QByteArray b = raw;
             // A different nonce derives a different key stream, so the tag no longer matches.
             b[0] = static_cast<char>(b[0] ^ 0x80);
             return reencode(b);
         }},
        {"cut short of nonce and tag",
         [&](const QString&) {
             // 24 nonce bytes and 16 tag bytes make 40, so 39 bytes are one too few for even an
             // empty secret.
             return reencode(raw.left(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES - 1));
         }},
        {"last byte cut", [&](const QString&) { return reencode(raw.left(raw.size() - 1)); }},
        {"url-safe base64 of the same bytes",
         [&](const QString&) {
             // These are the same bytes with - and _ in place of + and / and no trailing =, so the
             // refusal is about the spelling alone.
             return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString changed = c.change(good);
        ASSERT_NE(changed, good);
        QString error;
        EXPECT_FALSE(DataProtection::unprotect(changed, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_TRUE(DataProtection::unprotect(good).has_value()) << "the key itself was not harmed";

    // A new key: what the old one sealed no longer opens.
    ASSERT_TRUE(QFile::remove(DataProtection::keyFilePath()));
    // With the file gone, this protect makes the new key. Without it, unprotect below would fail
    // for want of any key and prove less.
    ASSERT_FALSE(DataProtection::protect("x").isEmpty());
    EXPECT_FALSE(DataProtection::unprotect(good).has_value());
}

// Programs started together each make their first protected value at the same moment: every one
// must end up with the one key that stays in the file, and no half-made key file may be seen. The
// same holds when they all find an empty key file that a crash left behind.
TEST(DataProtection, FirstUsesAtTheSameMomentShareOneKey)
{
    struct Case {
        const char* name;
        bool emptyKeyFile;
    };
    const Case cases[] = {{"no key file yet", false}, {"an empty key file", true}};
    constexpr int Rounds = 25;
    constexpr int Users = 8;
    for (const auto& c : cases) {
        for (int round = 0; round < Rounds; ++round) {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            ScopedDataRoot root;
            const QString keyFile = DataProtection::keyFilePath();
            if (c.emptyKeyFile) {
                ASSERT_TRUE(writeFileBytes(keyFile, QByteArray()));
                setMode(keyFile, 0600);
            }
            std::vector<QString> sealed(Users);
            std::vector<QString> errors(Users);
            std::latch start(Users);
            std::vector<std::thread> users;
            for (int i = 0; i < Users; ++i) {
                users.emplace_back([&, i] {
                    start.arrive_and_wait();
                    sealed[size_t(i)] = DataProtection::protect(QByteArray::number(i), &errors[size_t(i)]);
                });
            }
            withinLimit("the threads making the first key", [&] {
                for (std::thread& t : users)
                    t.join();
            });
            for (int i = 0; i < Users; ++i) {
                ASSERT_FALSE(sealed[size_t(i)].isEmpty()) << "user " << i << ": " << errors[size_t(i)].toStdString();
                EXPECT_EQ(DataProtection::unprotect(sealed[size_t(i)]), QByteArray::number(i)) << "user " << i;
            }
            EXPECT_EQ(QFileInfo(keyFile).size(), qint64(crypto_secretbox_KEYBYTES));
            EXPECT_EQ(fileMode(keyFile), 0600u);
            EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
                      QStringList{QFileInfo(keyFile).fileName()})
                << "no temporary key file is left behind";
        }
    }
}

// A program ended between creating the key file and filling it left it empty: nothing can have
// been sealed with it, so it is replaced and passwords can be remembered again.
TEST(DataProtection, AnEmptyKeyFileIsReplacedByANewKey)
{
    ScopedDataRoot root;
    const QString keyFile = DataProtection::keyFilePath();
    ASSERT_TRUE(writeFileBytes(keyFile, QByteArray()));
    setMode(keyFile, 0600);

    QString error;
    EXPECT_FALSE(
        DataProtection::unprotect(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), &error)
            .has_value());
    EXPECT_EQ(QFileInfo(keyFile).size(), 0) << "unsealing never makes a key";

    ASSERT_TRUE(
        RememberedUsers::SaveUserSettings(QStringLiteral("10001"), true, true, QStringLiteral("secret1"), &error))
        << error.toStdString();
    EXPECT_EQ(QFileInfo(keyFile).size(), qint64(crypto_secretbox_KEYBYTES));
    EXPECT_EQ(fileMode(keyFile), 0600u);
    EXPECT_EQ(RememberedUsers::LoadUserSettings(QStringLiteral("10001")).digest,
              tripleMd5Hex(QStringLiteral("secret1")));
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(keyFile).fileName()});
}

struct KeyFileCase {
    const char* name;
    std::function<void(const QString& keyFile)> spoil;
};

TEST(DataProtection, KeyFileOthersMayReachIsRefused)
{
    const std::vector<KeyFileCase> cases = {
        {"readable by all (0644)", [](const QString& k) { setMode(k, 0644); }},
        {"readable by the group (0640)", [](const QString& k) { setMode(k, 0640); }},
        {"writable by others (0602)", [](const QString& k) { setMode(k, 0602); }},
        {"a symbolic link to a private key",
         [](const QString& k) {
             const QString target = k + QStringLiteral(".real");
             ASSERT_TRUE(QFile::rename(k, target));
             ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(k).constData()), 0);
         }},
        {"a key of the wrong length",
         [](const QString& k) {
             ASSERT_TRUE(writeFileBytes(k, QByteArray(16, 'k')));
             setMode(k, 0600);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDataRoot root;
        const QString value = DataProtection::protect("digest");
        ASSERT_FALSE(value.isEmpty());
        const QString keyFile = DataProtection::keyFilePath();
        c.spoil(keyFile);
        const QByteArray keyBefore = readFileBytes(keyFile);

        QString error;
        EXPECT_FALSE(DataProtection::unprotect(value, &error).has_value());
        EXPECT_TRUE(error.contains(keyFile)) << error.toStdString();
        error.clear();
        EXPECT_TRUE(DataProtection::protect("digest", &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readFileBytes(keyFile), keyBefore) << "a refused key file is left alone";
    }
}

// ---- RememberedUsers ----

QString usersFile()
{
    return RememberedUsers::UsersFilePath();
}

void writeUsersFile(const QByteArray& xml)
{
    ASSERT_TRUE(writeFileBytes(usersFile(), xml));
}

TEST(RememberedUsers, FirstSaveCreatesTheReadableFile)
{
    ScopedDataRoot root;
    EXPECT_EQ(usersFile(), root.file(QStringLiteral("mq/user.xml")));
    QString error;
    ASSERT_TRUE(
        RememberedUsers::SaveUserSettings(QStringLiteral("10001"), true, true, QStringLiteral("secret1"), &error))
        << error.toStdString();

    const QByteArray bytes = readFileBytes(usersFile());
    const QRegularExpression form(QStringLiteral("^<\\?xml version=\"1.0\" encoding=\"utf-8\"\\?>\r\n"
                                                 "<users>\r\n"
                                                 "\\s+<u10001 qq=\"10001\" user=\"1\" pass=\"([A-Za-z0-9+/=]+)\" "
                                                 "passsave=\"1\" />\r\n"
                                                 "</users>\r\n$"));
    const auto match = form.match(QString::fromUtf8(bytes));
    ASSERT_TRUE(match.hasMatch()) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains(tripleMd5Hex(QStringLiteral("secret1")).toLatin1())) << "never in the clear";
    EXPECT_EQ(DataProtection::unprotect(match.captured(1)), tripleMd5Hex(QStringLiteral("secret1")).toLatin1());

    const auto loaded = RememberedUsers::LoadUserSettings(QStringLiteral("10001"));
    EXPECT_TRUE(loaded.found);
    EXPECT_EQ(loaded.digest, tripleMd5Hex(QStringLiteral("secret1")));
    EXPECT_TRUE(loaded.user && loaded.passSave);
    EXPECT_EQ(RememberedUsers::LoadUserList(), QStringList{QStringLiteral("10001")});
}

TEST(RememberedUsers, AThirtyTwoByteFieldIsStoredAsTheDigestItself)
{
    ScopedDataRoot root;
    const QString remembered = QStringLiteral("0123456789abcdef0123456789ABCDEF");
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(QStringLiteral("10001"), true, true, remembered));
    EXPECT_EQ(RememberedUsers::LoadUserSettings(QStringLiteral("10001")).digest, remembered);

    // 16 Chinese characters are 32 GBK bytes: the field counts as a digest by its byte length.
    const QString wide = QString(16, QChar(0x4E2D));
    ASSERT_EQ(toGbk(wide).size(), 32);
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(QStringLiteral("10002"), true, true, wide));
    EXPECT_EQ(RememberedUsers::LoadUserSettings(QStringLiteral("10002")).digest, wide);
}

TEST(RememberedUsers, UncheckingThePasswordEmptiesItButKeepsTheAccount)
{
    ScopedDataRoot root;
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(QStringLiteral("10001"), true, true, QStringLiteral("secret1")));
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(QStringLiteral("10001"), true, false, QStringLiteral("secret1")));

    const QByteArray bytes = readFileBytes(usersFile());
    EXPECT_TRUE(bytes.contains("<u10001 qq=\"10001\" user=\"1\" pass=\"\" passsave=\"0\" />\r\n"))
        << bytes.toStdString();
    EXPECT_EQ(bytes.count("<u10001"), 1);

    const auto loaded = RememberedUsers::LoadUserSettings(QStringLiteral("10001"));
    EXPECT_TRUE(loaded.found && loaded.hasPass && loaded.hasPassSave);
    EXPECT_TRUE(loaded.digest.isEmpty());
    EXPECT_FALSE(loaded.passSave);
    EXPECT_TRUE(loaded.user);

    // Forgetting the account as well keeps the element, now unlisted.
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(QStringLiteral("10001"), false, false, QString()));
    EXPECT_TRUE(readFileBytes(usersFile()).contains("<u10001 qq=\"10001\" user=\"0\" pass=\"\" passsave=\"0\" />"));
    EXPECT_TRUE(RememberedUsers::LoadUserList().isEmpty());
}

TEST(RememberedUsers, NeverCheckedPasswordAddsNoPassAttributes)
{
    ScopedDataRoot root;
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(QStringLiteral("10001"), false, false, QStringLiteral("secret1")));
    EXPECT_TRUE(readFileBytes(usersFile()).contains("<u10001 qq=\"10001\" user=\"0\" />\r\n"));
    const auto loaded = RememberedUsers::LoadUserSettings(QStringLiteral("10001"));
    EXPECT_TRUE(loaded.found && loaded.hasUser);
    EXPECT_FALSE(loaded.hasPass || loaded.hasPassSave);
}

// A file written by hand (and by older builds): LF line ends, other cases, a plain digest.
const QByteArray kHandWritten = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<users>\n"
                                "  <u20001 qq=\"20001\" user=\"1\" pass=\"\" passsave=\"0\"/>\n"
                                "  <u20002 qq=\"20002\" user=\"0\" pass=\"0123456789abcdef0123456789abcdef\" "
                                "passsave=\"1\"/>\n"
                                "  <!-- kept -->\n"
                                "  <U20003 QQ=\"20003\" USER=\"1\" PassSave=\"1\"/>\n"
                                "  <u20004 qq=\"20004\"/>\n"
                                "  <u20005 qq=\"20005\" user=\"1\" pass=\"bm90IGEgc2VhbGVkIHZhbHVl\"/>\n"
                                "</users>\n";

TEST(RememberedUsers, ListAndSettingsFromAnExistingFile)
{
    ScopedDataRoot root;
    writeUsersFile(kHandWritten);

    // The list takes user="1" in file order. 20003 counts in spite of its capitals, 20002 has
    // user="0" and 20004 has no user attribute at all.
    EXPECT_EQ(RememberedUsers::LoadUserList(),
              (QStringList{QStringLiteral("20001"), QStringLiteral("20003"), QStringLiteral("20005")}));

    // The has fields tell a missing attribute from one that is empty or "0", which would otherwise
    // read the same.
    struct Expect {
        const char* account;
        bool found, hasPass;
        const char* digest;
        bool hasUser, user, hasPassSave, passSave;
    };
    // 20002 is off the list but its plain digest still loads. 20001 and 20003 both give an empty
    // digest, yet only the first has a pass attribute.
    const std::vector<Expect> cases = {
        {"20001", true, true, "", true, true, true, false},
        {"20002", true, true, "0123456789abcdef0123456789abcdef", true, false, true, true},
        {"20003", true, false, "", true, true, true, true},
        {"20004", true, false, "", false, false, false, false},
        {"20005", true, true, "", true, true, false, false}, // a value that does not unprotect gives no digest
        {"20006", false, false, "", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        const auto s = RememberedUsers::LoadUserSettings(QString::fromLatin1(c.account));
        EXPECT_EQ(s.found, c.found);
        EXPECT_EQ(s.hasPass, c.hasPass);
        EXPECT_EQ(s.digest, QString::fromLatin1(c.digest));
        EXPECT_EQ(s.hasUser, c.hasUser);
        EXPECT_EQ(s.user, c.user);
        EXPECT_EQ(s.hasPassSave, c.hasPassSave);
        EXPECT_EQ(s.passSave, c.passSave);
    }
}

TEST(RememberedUsers, SavingIntoAnExistingFileChangesOnlyItsAccount)
{
    ScopedDataRoot root;
    writeUsersFile(kHandWritten);
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(QStringLiteral("20003"), false, true, QStringLiteral("secret1")));
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(QStringLiteral("30001"), true, false, QStringLiteral("secret1")));

    const QByteArray bytes = readFileBytes(usersFile());
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "every line ends in CR LF";
    // The existing element keeps its spelling; missing attributes are added after the existing ones.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("<U20003 QQ=\"20003\" USER=\"0\" PassSave=\"1\" pass=\"[A-Za-z0-9+/=]+\" />"))
            .match(QString::fromUtf8(bytes))
            .hasMatch())
        << bytes.toStdString();
    EXPECT_TRUE(
        bytes.contains("<u20002 qq=\"20002\" user=\"0\" pass=\"0123456789abcdef0123456789abcdef\" passsave=\"1\" />"));
    EXPECT_TRUE(bytes.contains("<!-- kept -->"));
    EXPECT_TRUE(bytes.contains("<u30001 qq=\"30001\" user=\"1\" />\r\n</users>")) << "a new account goes last";
    EXPECT_EQ(RememberedUsers::LoadUserList(),
              (QStringList{QStringLiteral("20001"), QStringLiteral("20005"), QStringLiteral("30001")}));
    EXPECT_EQ(RememberedUsers::LoadUserSettings(QStringLiteral("20003")).digest,
              tripleMd5Hex(QStringLiteral("secret1")));
}

// The element is found by its name, so whatever its "qq" says, saving puts the account's own
// number there (first, where a new element has it) and the list shows that number.
TEST(RememberedUsers, SavingWritesTheAccountNumberOverAWrongQqAttribute)
{
    struct Case {
        const char* name;
        const char* element;
        const char* saved;
    };
    const Case cases[] = {
        {"sign and leading zeros", "<u10001 qq=\"+0001\" user=\"1\"/>", "<u10001 qq=\"10001\" user=\"1\" />"},
        {"another account", "<u10001 qq=\"10002\" user=\"1\"/>", "<u10001 qq=\"10001\" user=\"1\" />"},
        {"blanks around it", "<u10001 qq=\" 10001 \" user=\"1\"/>", "<u10001 qq=\"10001\" user=\"1\" />"},
        {"empty", "<u10001 qq=\"\" user=\"0\"/>", "<u10001 qq=\"10001\" user=\"1\" />"},
        {"other letter case", "<U10001 user=\"1\" QQ=\"1OOO1\"/>", "<U10001 user=\"1\" QQ=\"10001\" />"},
        {"missing", "<u10001 user=\"1\" passsave=\"0\"/>", "<u10001 qq=\"10001\" user=\"1\" passsave=\"0\" />"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDataRoot root;
        writeUsersFile(QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<users>\n  ") + c.element +
                       "\n  <u20001 qq=\"20001\" user=\"1\"/>\n</users>\n");
        ASSERT_TRUE(RememberedUsers::SaveUserSettings(QStringLiteral("10001"), true, false, QString()));
        const QByteArray bytes = readFileBytes(usersFile());
        EXPECT_TRUE(bytes.contains(c.saved)) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains("<u20001 qq=\"20001\" user=\"1\" />")) << "other accounts keep theirs";
        EXPECT_EQ(RememberedUsers::LoadUserList(), (QStringList{QStringLiteral("10001"), QStringLiteral("20001")}));
    }
}

TEST(RememberedUsers, AccountsThatCannotNameAnElementAreRefused)
{
    ScopedDataRoot root;
    // The empty text and "1234" are too short, and the long one has 22 digits. "abc12345" passes
    // IsQQNumber, which searches for a run, but here the whole text must be digits, because it
    // becomes part of the element's name.
    const char* cases[] = {"", "1234", "abc12345", "12345 6", "12345/../x", "1234567890123456789012", "u10001"};
    for (const char* account : cases) {
        SCOPED_TRACE(account);
        QString error;
        EXPECT_FALSE(RememberedUsers::SaveUserSettings(QString::fromUtf8(account), true, true,
                                                       QStringLiteral("secret1"), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(RememberedUsers::LoadUserSettings(QString::fromUtf8(account)).found);
    }
    // Full-width digits are digits to Unicode, not to an element name.
    EXPECT_FALSE(RememberedUsers::SaveUserSettings(QStringLiteral("１２３４５６"), true, false, QString()));
    EXPECT_FALSE(QFile::exists(usersFile()));
}

TEST(RememberedUsers, AnUnreadableFileIsNeitherListedNorReplaced)
{
    ScopedDataRoot root;
    const QByteArray broken = "<users><u10001 qq=\"10001\" user=\"1\"";
    writeUsersFile(broken);
    EXPECT_TRUE(RememberedUsers::LoadUserList().isEmpty());
    EXPECT_FALSE(RememberedUsers::LoadUserSettings(QStringLiteral("10001")).found);
    QString error;
    EXPECT_FALSE(
        RememberedUsers::SaveUserSettings(QStringLiteral("10001"), true, true, QStringLiteral("secret1"), &error));
    EXPECT_TRUE(error.contains(usersFile())) << error.toStdString();
    EXPECT_EQ(readFileBytes(usersFile()), broken);
}

TEST(RememberedUsers, ADigestThatCannotBeProtectedIsNotStored)
{
    ScopedDataRoot root;
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(QStringLiteral("10001"), true, true, QStringLiteral("secret1")));
    setMode(DataProtection::keyFilePath(), 0644);

    QString error;
    EXPECT_FALSE(
        RememberedUsers::SaveUserSettings(QStringLiteral("10001"), true, true, QStringLiteral("secret2"), &error));
    EXPECT_FALSE(error.isEmpty());
    const QByteArray bytes = readFileBytes(usersFile());
    EXPECT_TRUE(bytes.contains("<u10001 qq=\"10001\" user=\"1\" pass=\"\" passsave=\"0\" />")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains(tripleMd5Hex(QStringLiteral("secret2")).toLatin1()));
}

} // namespace
