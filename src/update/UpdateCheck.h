#pragma once

#include "game/HostSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>

// What the update server says about the current build, compared with the running program.
struct UpdateCheckResult {
    enum Outcome { Current, NotCurrent, Failed } outcome = Failed;
    QString FileVer, FileUrl, FileMd5, FileOther;
};

// Fetches "/mq/tallo.xml" from UpdateHost and compares it with the program file. Any failure to
// get a usable descriptor (no connection, an error status, not XML, a missing element) is Failed.
UpdateCheckResult FetchUpdateDescriptor(const HostSettings& hosts, const QString& programFile);

// A descriptor's body: root element with the children FileVer, FileUrl, FileMd5 and FileOther (names
// in any letter case), compared with the program's MD5 (hex, any letter case) and this build's
// version. Failed when the body is not XML or lacks one of the four.
UpdateCheckResult ReadUpdateDescriptor(const QByteArray& body, const QString& programMd5);

// The address of a path on the update server ("http://" + UpdateHost + path).
QString UpdateAddress(const HostSettings& hosts, const QString& path);

// The name a download is saved under: the text after the last "/" or "\" of FileUrl, so the
// file can only land in the program folder. Empty when that name is not a usable file name.
QString UpdateFileName(const QString& fileUrl);

// Progress of a download, reported on the downloading thread.
struct UpdateDownloadEvents {
    std::function<void(qint64 total)> begin;    // headers of a good answer arrived; 0 when the size is unknown
    std::function<void(qint64 bytes)> progress; // bytes received so far
    std::function<void()> end;                  // the whole file arrived and replaced the old one
};

struct UpdateDownloadResult {
    enum Outcome {
        Done,         // the file is complete and in place
        CannotCreate, // the target file could not be created or replaced; the old file is untouched
        Failed,       // the transfer failed or was cut; the old file is untouched
    } outcome = Failed;
    QString filePath; // where the file is (or would have been) saved
    QString error;    // why it did not succeed, for the user
};

// GETs "/mq/" + FileUrl from UpdateHost into `folder` (the program folder) under
// UpdateFileName(fileUrl). The new content goes to a temporary file that replaces the old one
// only when the transfer really completed. Blocking; run it off the UI thread.
UpdateDownloadResult DownloadUpdate(const HostSettings& hosts, const QString& fileUrl, const QString& folder,
                                    const UpdateDownloadEvents& events = {});
