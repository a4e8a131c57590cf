#include "platform/DataProtection.h"

#include "platform/DataRoot.h"

#include <QDir>
#include <QFile>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory whichever way the caller leaves.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

bool sodiumReady(QString* error)
{
    static const bool ready = sodium_init() >= 0;
    if (!ready && error)
        *error = QStringLiteral("加密库初始化失败");
    return ready;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool readAll(int fd, unsigned char* out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Empty: a key file with nothing in it, which no key was ever read from (see removeEmptyKey).
enum class KeyState { Loaded, Missing, Empty, Refused };

KeyState loadKey(const QByteArray& path, Key& key, QString* error)
{
    const Fd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return KeyState::Missing;
        setError(error, QStringLiteral("无法打开密钥文件 %1：%2").arg(QString::fromLocal8Bit(path), errnoText()));
        return KeyState::Refused;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        setError(error, QStringLiteral("无法读取密钥文件 %1：%2").arg(QString::fromLocal8Bit(path), errnoText()));
        return KeyState::Refused;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("密钥文件 %1 不属于当前用户").arg(QString::fromLocal8Bit(path)));
        return KeyState::Refused;
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        setError(error, QStringLiteral("密钥文件 %1 的权限过宽（应为 0600）").arg(QString::fromLocal8Bit(path)));
        return KeyState::Refused;
    }
    if (st.st_size == 0)
        return KeyState::Empty;
    if (st.st_size != static_cast<off_t>(key.size()) || !readAll(fd.get(), key.data(), key.size())) {
        setError(error, QStringLiteral("密钥文件 %1 已损坏").arg(QString::fromLocal8Bit(path)));
        return KeyState::Refused;
    }
    return KeyState::Loaded;
}

// The folder's entry for a new file survives a power cut only once the folder itself is synced.
void syncFolder(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.left(slash) : QByteArray(".");
    const Fd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// Writes the key to a temporary file beside `path` and links it into place, so the key file appears
// whole or not at all: a program starting at the same moment never reads a half-written key, and one
// ended half-way leaves no key file (at most a stray temporary one). link() never replaces an
// existing file, so when two programs race exactly one key wins. Loaded when this key is in place,
// Missing when another key was there first (read that one), Refused on failure.
KeyState installKey(const QByteArray& path, const Key& key, QString* error)
{
    QByteArray temporary = path + ".XXXXXX";
    const int raw = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (raw < 0) {
        setError(error, QStringLiteral("无法创建密钥文件 %1：%2").arg(QString::fromLocal8Bit(path), errnoText()));
        return KeyState::Refused;
    }
    const Fd fd(raw);
    // The umask may have taken the owner's bits away; the file must stay usable by its owner.
    const bool written =
        ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), key.data(), key.size()) && ::fsync(fd.get()) == 0;
    const bool linked = written && ::link(temporary.constData(), path.constData()) == 0;
    const int reason = errno;
    ::unlink(temporary.constData());
    if (linked) {
        syncFolder(path);
        return KeyState::Loaded;
    }
    if (written && reason == EEXIST)
        return KeyState::Missing;
    errno = reason;
    setError(error, QStringLiteral("无法写入密钥文件 %1：%2").arg(QString::fromLocal8Bit(path), errnoText()));
    return KeyState::Refused;
}

KeyState createKey(const QByteArray& path, Key& key, QString* error)
{
    randombytes_buf(key.data(), key.size());
    return installKey(path, key, error);
}

// An empty key file was left by a program that ended between creating the file and writing the key
// (earlier versions made it that way); no key was ever read from it, so nothing was sealed with it,
// and it is removed to let a new key take its place. Several programs may find it at once: each takes
// a lock on that very file and removes it only while the name still leads to it and it is still
// empty, so exactly one removes it and none removes a key another has linked there since.
void removeEmptyKey(const QByteArray& path)
{
    const Fd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX) != 0)
        return;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0 || ::lstat(path.constData(), &named) != 0)
        return;
    if (held.st_dev == named.st_dev && held.st_ino == named.st_ino && S_ISREG(held.st_mode) &&
        held.st_uid == ::geteuid() && held.st_size == 0)
        ::unlink(path.constData());
}

// Moves a key left beside the program into the user's folder, once: only a key that passes every
// check moves, and never over a key already in the new place.
void moveLegacyKey(const QByteArray& from, const QByteArray& to)
{
    if (from == to)
        return;
    KeyHolder holder;
    if (loadKey(from, holder.key, nullptr) != KeyState::Loaded)
        return;
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return;
    }
    if (errno != EXDEV)
        return; // EEXIST: the new place already has a key; the old one is left alone
    // Another file system: the same key is installed in the new place, then the old one forgotten.
    if (installKey(to, holder.key, nullptr) == KeyState::Loaded)
        ::unlink(from.constData());
}

KeyState loadUserKey(Key& key, QString* error)
{
    const QByteArray path = QFile::encodeName(DataProtection::keyFilePath());
    KeyState state = loadKey(path, key, error);
    if (state == KeyState::Empty) {
        removeEmptyKey(path);
        state = loadKey(path, key, error);
    }
    if (state == KeyState::Missing) {
        moveLegacyKey(QFile::encodeName(DataProtection::legacyKeyFilePath()), path);
        state = loadKey(path, key, error);
    }
    return state;
}

} // namespace

QString DataProtection::keyFilePath()
{
    return DataRoot::userPath() + QStringLiteral("/tallo-%1.key").arg(::geteuid());
}

QString DataProtection::legacyKeyFilePath()
{
    return DataRoot::path() + QStringLiteral("/tallo-%1.key").arg(::geteuid());
}

QString DataProtection::protect(const QByteArray& secret, QString* error)
{
    if (!sodiumReady(error))
        return {};
    const QString keyPath = keyFilePath();
    const QByteArray path = QFile::encodeName(keyPath);
    KeyHolder holder;
    KeyState state = loadUserKey(holder.key, error);
    if (state == KeyState::Missing) {
        QDir().mkpath(DataRoot::userPath());
        state = createKey(path, holder.key, error);
        if (state == KeyState::Missing)
            state = loadKey(path, holder.key, error);
    }
    if (state != KeyState::Loaded) {
        if (state == KeyState::Missing || state == KeyState::Empty)
            setError(error, QStringLiteral("密钥文件 %1 不可用").arg(keyPath));
        return {};
    }

    const auto secretSize = static_cast<size_t>(secret.size());
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secretSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(secret.constData()), secretSize, nonce,
                          holder.key.data());

    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string text(sodium_base64_encoded_len(sealed.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), nonce, sealed.size(), variant);
    return QString::fromLatin1(text.c_str());
}

std::optional<QByteArray> DataProtection::unprotect(const QString& text, QString* error)
{
    if (!sodiumReady(error))
        return std::nullopt;
    const QByteArray encoded = text.toLatin1();
    if (text.isEmpty() || QString::fromLatin1(encoded) != text) {
        setError(error, QStringLiteral("受保护的值格式错误"));
        return std::nullopt;
    }
    std::string sealed(static_cast<size_t>(encoded.size()), '\0');
    size_t sealedSize = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(), encoded.constData(),
                          static_cast<size_t>(encoded.size()), nullptr, &sealedSize, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        sealedSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        setError(error, QStringLiteral("受保护的值格式错误"));
        return std::nullopt;
    }

    KeyHolder holder;
    const KeyState state = loadUserKey(holder.key, error);
    if (state != KeyState::Loaded) {
        if (state == KeyState::Missing || state == KeyState::Empty)
            setError(error, QStringLiteral("密钥文件 %1 不存在").arg(keyFilePath()));
        return std::nullopt;
    }

    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const size_t cipherSize = sealedSize - crypto_secretbox_NONCEBYTES;
    QByteArray plain(static_cast<qsizetype>(cipherSize - crypto_secretbox_MACBYTES), '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   cipherSize, nonce, holder.key.data()) != 0) {
        setError(error, QStringLiteral("受保护的值无法解开（已被改动或不属于当前用户）"));
        return std::nullopt;
    }
    return plain;
}
