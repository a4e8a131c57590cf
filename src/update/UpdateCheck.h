#pragma once

#include "net/HostSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// What the update server says about the current build, compared with the running program.
struct UpdateCheckResult {
    enum Outcome {
        Current,    // the published file is this one, of this version
        NotCurrent, // a newer version is published: the program must be updated
        OtherBuild, // the published file differs but is no newer version (another build of this one, an
                    // older one, or a version text that is no version number): nothing to update to
        Failed,     // no usable descriptor
    } outcome = Failed;
    QString FileVer, FileUrl, FileMd5, FileOther;
};

// Each program has a descriptor of its own on the update server, naming its own file: the window
// program's and the one of the program without a window.
inline const QString WindowDescriptorPath = QStringLiteral("/mq/tallo.xml");
inline const QString HeadlessDescriptorPath = QStringLiteral("/mq/tallo-headless.xml");

// Fetches the descriptor at `descriptorPath` from UpdateHost and compares it with the program file. Any
// failure to get a usable descriptor (no connection, an error status, not XML, a missing element) is
// Failed.
UpdateCheckResult fetchUpdateDescriptor(const HostSettings& hosts, const QString& programFile,
                                        const QString& descriptorPath = WindowDescriptorPath);

// A descriptor's body: root element with the children FileVer, FileUrl, FileMd5 and FileOther (names
// in any letter case), compared with the program's MD5 (hex, any letter case) and this build's
// version. Failed when the body is not XML or lacks one of the four.
UpdateCheckResult readUpdateDescriptor(const QByteArray& body, const QString& programMd5);

// Compares two version texts of dot-separated whole numbers ("1.0.0", "1.2"; missing parts count as
// 0): negative, zero or positive as a is older than, the same as or newer than b. Nullopt when
// either is not such a text.
std::optional<int> compareVersions(const QString& a, const QString& b);

// The address of a path on the update server ("http://" + UpdateHost + path).
QString updateAddress(const HostSettings& hosts, const QString& path);

// The name a download is saved under: the text after the last "/" or "\" of FileUrl, so the
// file can only land in the program folder. Empty when that name is not a usable file name.
QString updateFileName(const QString& fileUrl);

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
        WrongDigest,  // the file arrived but is not the one the descriptor names; the old file is untouched
    } outcome = Failed;
    QString filePath; // where the file is (or would have been) saved
    QString error;    // why it did not succeed, for the user
};

// The update server's time limits: the descriptor is small and has a few seconds in all; a download
// fails after a stretch of silence or when the whole file is not in within its deadline (it shows
// its progress meanwhile).
constexpr int UpdateDescriptorDeadlineMs = 30000;
constexpr int UpdateDownloadSilenceMs = 30000;
constexpr int UpdateDownloadDeadlineMs = 10 * 60 * 1000;

// Bounds on a download. A program file comes nowhere near them; a runaway server or a decompression
// bomb (a small gzip body of one byte repeated, which inflates about a thousand times) soon does.
struct UpdateDownloadLimits {
    qint64 maxReceivedBytes = qint64(512) << 20; // on the wire; also keeps sizes within the progress bar's int
    qint64 maxFileBytes = qint64(512) << 20;     // the saved file, inflated
    qint64 maxInflateRatio = 100;                // saved bytes per received byte of a compressed body
    qint64 ratioFreeBytes = qint64(1) << 20;     // a file this small is not held to the ratio
    int deadlineMs = UpdateDownloadDeadlineMs;   // for the whole transfer
};

// GETs "/mq/" + FileUrl from UpdateHost into `folder` (the program folder) under
// updateFileName(fileUrl). The body goes to a temporary file as it arrives (inflated on the way
// when it is sent compressed), which replaces the old file only when the transfer really completed
// within the limits; otherwise it is removed. Blocking; run it off the UI thread.
UpdateDownloadResult downloadUpdate(const HostSettings& hosts, const QString& fileUrl, const QString& folder,
                                    const UpdateDownloadEvents& events = {}, const UpdateDownloadLimits& limits = {});

// Replaces the running program's own file with "/mq/" + FileUrl from UpdateHost, but only with a download
// whose MD5 is `expectedMd5` (the descriptor's FileMd5, any letter case); the new file keeps the old one's
// permissions, its run bit among them. Otherwise (a failed transfer, another file, a FileMd5 that is no
// digest) the program file stays exactly as it was. Blocking; run it off the UI thread.
UpdateDownloadResult replaceProgramFile(const HostSettings& hosts, const QString& fileUrl, const QString& programFile,
                                        const QString& expectedMd5, const UpdateDownloadEvents& events = {},
                                        const UpdateDownloadLimits& limits = {});
