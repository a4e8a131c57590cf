#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Protects short secrets (the remembered password digest) for the current user: libsodium's
// secretbox under a random key kept in a per-user key file in the data root. A protected value is
// the base64 text of nonce + sealed bytes, so it can sit in an XML attribute.
//
// The key file is created once with mode 0600, and appears whole or not at all (written beside it,
// then linked into place), so programs starting together all use one key. An empty key file, which
// only a program ended while making one leaves, held no key and is replaced. A key file that group or
// others may read or change, that another user owns, or that is a symbolic link is refused, and
// nothing is protected or unprotected with it.
class DataProtection {
public:
    // "<user folder>/tallo-<uid>.key" (DataRoot::userPath): the key never sits beside what it
    // protects, so copying the program folder with its remembered users does not copy the key.
    static QString keyFilePath();
    // Where earlier versions kept the key: beside the program. A key found there is moved to
    // keyFilePath() the first time it is needed, so remembered passwords stay readable.
    static QString legacyKeyFilePath();

    // Creates the key file when it is missing. Empty text (and the reason) on failure.
    static QString protect(const QByteArray& secret, QString* error = nullptr);

    // Nothing (and the reason) when the text is not a value protected with this user's key: bad
    // base64, too short, changed, sealed under another key, or no usable key file.
    static std::optional<QByteArray> unprotect(const QString& text, QString* error = nullptr);
};
