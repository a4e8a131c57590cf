#pragma once

#include <QByteArray>
#include <QString>

// MD5 digests in upper-case hex and the QQ password digest.

QString md5Hex(const QByteArray& bytes);
// Two hex digits per byte, at most 64 bytes; stops at the first pair that is not hex (rest stays 0).
QByteArray hexToBytes(const QByteArray& hex);
// Hex of MD5(MD5(MD5(GBK bytes of the password))), each inner digest taken as its raw bytes.
QString tripleMd5Hex(const QString& password);
// The "p" value of the QQ login: a password field of exactly 32 GBK bytes is taken as a stored digest.
QString signInDigest(const QString& passwordField, const QString& pictureCode);
// MD5 of a file's whole content; the digest of no data when it cannot be read.
QString fileMd5Hex(const QString& path);
