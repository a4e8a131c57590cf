#pragma once

#include <QString>

// The MD5 of the program's own file, which the update check compares with the update server's and
// the bundled world publishes. The program file is large and its digest is wanted before the window
// shows, so it is taken once: a process keeps what it computed, and a small file in the data folder
// keeps it for the next start, tied to the file's path, size and modification time. A file that was
// replaced (another size or time, as after an update download) is read and hashed anew.
namespace ProgramDigest {

// Upper-case hex, as fileMd5Hex; the digest of no data when the file cannot be read. cacheFolder
// empty: nothing is read from or written to disk.
QString md5Hex(const QString& file, const QString& cacheFolder);

// The cache file's name inside its folder.
QString cacheFileName();

} // namespace ProgramDigest
