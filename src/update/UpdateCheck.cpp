#include "update/UpdateCheck.h"

#include "core/ProgramDigest.h"
#include "core/XmlFile.h"
#include "net/CallError.h"
#include "net/HttpClient.h"
#include "net/Inflater.h"
#include "platform/DataRoot.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <pugixml.hpp>

#include <algorithm>
#include <optional>

namespace {

// The descriptor is a few hundred bytes; anything near this is not a descriptor.
constexpr qint64 DescriptorCap = 1 << 20;

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// The update server's client: plain http, no cookies, no redirect followed (a file that has moved is
// not the file named), 10 s to connect. Time limits and the answer cap are each request's own.
constexpr int UpdateConnectMs = 10000;

void prepareUpdateClient(HttpClient& client, int silenceMs, int deadlineMs, qint64 maxAnswerBytes)
{
    client.setFollowRedirects(false);
    client.setConnectTimeoutMs(UpdateConnectMs);
    client.setSilenceMs(silenceMs);
    client.setDeadlineMs(deadlineMs);
    client.setMaxAnswerBytes(maxAnswerBytes);
}

// --- descriptor ---

bool fetchDescriptor(const HostSettings& hosts, const QString& descriptorPath, QByteArray& body)
{
    try {
        HttpClient client(HttpClient::Cookies::Ignore);
        // Once connected, the descriptor has its deadline and no other time limit: silence within it
        // is no failure.
        prepareUpdateClient(client, UpdateDescriptorDeadlineMs, UpdateDescriptorDeadlineMs, DescriptorCap);
        body = client.get(updateAddress(hosts, descriptorPath).toUtf8());
        return client.status() >= 200 && client.status() < 300;
    } catch (const CallError&) {
        return false;
    }
}

// Element names are matched without regard to letter case; the value is the element's own text.
bool childText(const pugi::xml_node& parent, const char* name, QString& value)
{
    const pugi::xml_node element = XmlFile::child(parent, name);
    if (!element)
        return false;
    value = XmlFile::text(element);
    return true;
}

// --- download ---

struct Download {
    const UpdateDownloadEvents* events = nullptr;
    const UpdateDownloadLimits* limits = nullptr;
    QSaveFile* file = nullptr;
    QCryptographicHash* digest = nullptr; // of the saved bytes
    qint64 contentLength = -1;            // -1: not given
    QByteArray encoding;                  // Content-Encoding, lower case
    bool began = false;
    std::optional<Inflater> inflater; // set when the body arrives compressed
    Inflater::Sink save;              // where the inflater puts what it inflates
    qint64 received = 0;
    bool writeFailed = false;
    QString failure; // why the transfer was stopped, when it was stopped on purpose
};

QString tooLarge(qint64 limit)
{
    return QStringLiteral("下载的文件超过 %1 字节的上限，已放弃。").arg(limit);
}

QString inflateFailure(const Inflater& inflater, const Download& d)
{
    switch (inflater.error()) {
    case Inflater::Error::TooLarge:
        return tooLarge(d.limits->maxFileBytes);
    case Inflater::Error::RatioTooHigh:
        return QStringLiteral("下载的文件解压后超过压缩大小的 %1 倍，不是程序文件，已放弃。")
            .arg(d.limits->maxInflateRatio);
    case Inflater::Error::SinkFailed:
        return QStringLiteral("无法写入文件：") + d.file->errorString();
    default:
        return QStringLiteral("下载的文件无法解压（") + QString::fromLatin1(inflater.errorText()) +
               QStringLiteral("）。");
    }
}

// A failing event ends the transfer, as a failed download and not as an exception out of it.
bool report(const std::function<void(qint64)>& event, qint64 value)
{
    if (!event)
        return true;
    try {
        event(value);
        return true;
    } catch (...) {
        return false;
    }
}

// Nullopt with ok for a body sent as it is; false for an encoding the program cannot undo (brotli,
// compress, or several encodings stacked): such a body is never taken for the file.
std::optional<Inflater::Formats> decoderFor(const QByteArray& encoding, bool& ok)
{
    ok = true;
    if (encoding.isEmpty() || encoding == "identity")
        return std::nullopt;
    if (encoding == "gzip" || encoding == "x-gzip")
        return Inflater::Formats::GzipOrZlib;
    // Servers send raw deflate as "deflate" as often as the zlib stream the name stands for.
    if (encoding == "deflate")
        return Inflater::Formats::AnyDeflate;
    ok = false;
    return std::nullopt;
}

// The head of the good answer (the client passes on no other): the body that follows is the file.
bool beginFile(Download& d, const HttpClient::AnswerHead& head)
{
    d.contentLength = head.contentLength;
    d.encoding = head.contentEncoding;
    bool decodable = false;
    const std::optional<Inflater::Formats> compressed = decoderFor(d.encoding, decodable);
    if (!decodable) {
        d.failure = QStringLiteral("下载的文件使用了无法解码的编码：") + QString::fromLatin1(d.encoding);
        return false;
    }
    if (compressed) {
        const UpdateDownloadLimits& limits = *d.limits;
        d.inflater.emplace(*compressed,
                           Inflater::Limits{limits.maxFileBytes, limits.maxInflateRatio, limits.ratioFreeBytes});
    }
    d.began = true;
    return report(d.events->begin, qMax<qint64>(d.contentLength, 0));
}

// A piece of the body, within the cap on what may be received (the client holds it).
bool takePiece(Download& d, const char* data, qsizetype size)
{
    d.received += size;
    // Straight into the temporary file, inflated on the way: the body is never held whole, so a
    // large file or a bomb costs no more memory than one piece.
    if (d.inflater) {
        if (!d.inflater->write(data, size, d.save)) {
            d.failure = inflateFailure(*d.inflater, d);
            return false;
        }
    } else {
        if (d.received > d.limits->maxFileBytes) {
            d.failure = tooLarge(d.limits->maxFileBytes);
            return false;
        }
        d.digest->addData(QByteArrayView(data, size));
        if (d.file->write(data, size) != size) {
            d.writeFailed = true;
            return false;
        }
    }
    return report(d.events->progress, d.received);
}

} // namespace

QString updateAddress(const HostSettings& hosts, const QString& path)
{
    return QStringLiteral("http://") + hosts.value(QStringLiteral("UpdateHost")) + path;
}

UpdateCheckResult fetchUpdateDescriptor(const HostSettings& hosts, const QString& programFile,
                                        const QString& descriptorPath)
{
    QByteArray body;
    if (!fetchDescriptor(hosts, descriptorPath, body))
        return {};
    return readUpdateDescriptor(body, ProgramDigest::md5Hex(programFile, DataRoot::path()));
}

UpdateCheckResult readUpdateDescriptor(const QByteArray& body, const QString& programMd5)
{
    UpdateCheckResult result;
    pugi::xml_document doc;
    if (!doc.load_buffer(body.constData(), size_t(body.size())))
        return result;
    const pugi::xml_node root = doc.document_element();
    if (!root)
        return result;
    if (!childText(root, "FileVer", result.FileVer) || !childText(root, "FileUrl", result.FileUrl) ||
        !childText(root, "FileMd5", result.FileMd5) || !childText(root, "FileOther", result.FileOther))
        return result;

    const QString ownVersion = QStringLiteral(TALLO_VERSION_TEXT);
    if (programMd5.toLower() == result.FileMd5.toLower() && result.FileVer == ownVersion) {
        result.outcome = UpdateCheckResult::Current;
        return result;
    }
    // Only a newer version is an update: the same version with another digest is another build of
    // this program (one built here, or stripped by a package), which is no reason to stop it.
    const std::optional<int> order = compareVersions(result.FileVer, ownVersion);
    result.outcome = order && *order > 0 ? UpdateCheckResult::NotCurrent : UpdateCheckResult::OtherBuild;
    return result;
}

std::optional<int> compareVersions(const QString& a, const QString& b)
{
    const auto parts = [](const QString& text) -> std::optional<QList<qulonglong>> {
        if (text.isEmpty() || text.size() > 64)
            return std::nullopt;
        QList<qulonglong> numbers;
        for (const QString& part : text.split(u'.')) {
            bool ok = false;
            // Digits only: no sign, no blank, no "0x".
            const bool digits = !part.isEmpty() &&
                                std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
            const qulonglong n = digits ? part.toULongLong(&ok) : 0;
            if (!digits || !ok)
                return std::nullopt;
            numbers.append(n);
        }
        return numbers;
    };
    const auto x = parts(a);
    const auto y = parts(b);
    if (!x || !y)
        return std::nullopt;
    for (qsizetype i = 0; i < qMax(x->size(), y->size()); ++i) {
        const qulonglong p = i < x->size() ? x->at(i) : 0;
        const qulonglong q = i < y->size() ? y->at(i) : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

QString updateFileName(const QString& fileUrl)
{
    const qsizetype cut = qMax(fileUrl.lastIndexOf(u'/'), fileUrl.lastIndexOf(u'\\'));
    return safeFileName(fileUrl.mid(cut + 1));
}

namespace {

// The transfer itself, into `target` (replaced only when the whole file arrived and, with
// `expectedMd5` set, its digest is that one; the replacement keeps the old file's permissions).
UpdateDownloadResult downloadInto(const HostSettings& hosts, const QString& fileUrl, UpdateDownloadResult result,
                                  const QString& expectedMd5, const UpdateDownloadEvents& events,
                                  const UpdateDownloadLimits& limits)
{
    if (QFileInfo(result.filePath).isDir()) {
        result.outcome = UpdateDownloadResult::CannotCreate;
        result.error = QStringLiteral("无法创建文件：") + result.filePath;
        return result;
    }
    const QFileInfo old(result.filePath);
    const bool replacing = old.exists();
    const QFileDevice::Permissions oldPermissions = old.permissions();

    QSaveFile file(result.filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        result.outcome = UpdateDownloadResult::CannotCreate;
        result.error = QStringLiteral("无法创建文件：") + result.filePath + QStringLiteral("（") + file.errorString() +
                       QStringLiteral("）");
        return result;
    }

    result.outcome = UpdateDownloadResult::Failed;
    result.error = QStringLiteral("下载失败。");
    if (hasControlCharacter(fileUrl)) {
        file.cancelWriting();
        return result;
    }
    QCryptographicHash digest(QCryptographicHash::Md5);
    Download d;
    d.events = &events;
    d.limits = &limits;
    d.file = &file;
    d.digest = &digest;
    d.save = [&file, &digest](const char* data, qsizetype size) {
        digest.addData(QByteArrayView(data, size));
        return file.write(data, size) == size;
    };
    HttpClient::AnswerSink sink;
    sink.head = [&d](const HttpClient::AnswerHead& head) { return beginFile(d, head); };
    sink.body = [&d](const char* data, qsizetype size) { return takePiece(d, data, size); };
    bool transferred = false;
    try {
        HttpClient client(HttpClient::Cookies::Ignore);
        // A program file can be large: silence fails it soon, the whole transfer only after a
        // generous deadline, which still ends a server that sends a byte now and then for ever.
        prepareUpdateClient(client, UpdateDownloadSilenceMs, limits.deadlineMs, limits.maxReceivedBytes);
        // The decoding is ours (the client passes the body on as sent), so the server may send the
        // file compressed.
        client.setHeaderLines({QByteArrayLiteral("Accept-Encoding: gzip, deflate")});
        try {
            client.getStreamed(updateAddress(hosts, QStringLiteral("/mq/") + fileUrl).toUtf8(), sink);
            transferred = true;
        } catch (const CallError&) {
            if (client.answerTooLarge())
                d.failure = tooLarge(limits.maxReceivedBytes);
        }
    } catch (const CallError&) {
        // No client could be made: the download failed.
    }

    // The client notices most cut transfers itself; the length check also covers a server that
    // closes early without saying how much it meant to send in a way curl checks. A compressed body
    // counts only when its stream ended exactly with it. An empty file is no program file either:
    // it would only take the place of one.
    bool complete = transferred && d.began && !d.writeFailed && (d.contentLength < 0 || d.received == d.contentLength);
    if (complete && d.inflater && !d.inflater->finish()) {
        d.failure = inflateFailure(*d.inflater, d);
        complete = false;
    }
    const qint64 saved = d.inflater ? d.inflater->inflatedBytes() : d.received;
    if (!complete || saved == 0) {
        file.cancelWriting();
        if (!d.failure.isEmpty())
            result.error = d.failure;
        return result;
    }
    if (!expectedMd5.isEmpty()) {
        const QString got = QString::fromLatin1(digest.result().toHex());
        if (got != expectedMd5.toLower()) {
            file.cancelWriting();
            result.outcome = UpdateDownloadResult::WrongDigest;
            result.error = QStringLiteral("下载的文件与更新源公布的MD5不符，未替换程序。");
            return result;
        }
    }
    // The new file takes the old one's place with its permissions, so a program stays a program.
    if (replacing && !file.setPermissions(oldPermissions)) {
        file.cancelWriting();
        result.outcome = UpdateDownloadResult::CannotCreate;
        result.error = QStringLiteral("无法设置文件权限：") + result.filePath;
        return result;
    }
    if (!file.commit()) {
        result.outcome = UpdateDownloadResult::CannotCreate;
        result.error = QStringLiteral("无法保存文件：") + result.filePath + QStringLiteral("（") + file.errorString() +
                       QStringLiteral("）");
        return result;
    }
    result.outcome = UpdateDownloadResult::Done;
    result.error.clear();
    if (events.end)
        events.end();
    return result;
}

} // namespace

UpdateDownloadResult downloadUpdate(const HostSettings& hosts, const QString& fileUrl, const QString& folder,
                                    const UpdateDownloadEvents& events, const UpdateDownloadLimits& limits)
{
    UpdateDownloadResult result;
    const QString name = updateFileName(fileUrl);
    if (name.isEmpty()) {
        result.outcome = UpdateDownloadResult::CannotCreate;
        result.error = QStringLiteral("软件文件名无效：") + fileUrl;
        return result;
    }
    // Joined by hand: QDir::filePath takes a name beginning with ":" for a resource path and drops the folder.
    result.filePath = QDir::cleanPath(folder) + u'/' + name;
    return downloadInto(hosts, fileUrl, result, QString(), events, limits);
}

UpdateDownloadResult replaceProgramFile(const HostSettings& hosts, const QString& fileUrl, const QString& programFile,
                                        const QString& expectedMd5, const UpdateDownloadEvents& events,
                                        const UpdateDownloadLimits& limits)
{
    UpdateDownloadResult result;
    result.filePath = programFile;
    static const QRegularExpression md5(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    if (!md5.match(expectedMd5).hasMatch()) {
        result.outcome = UpdateDownloadResult::WrongDigest;
        result.error = QStringLiteral("更新源公布的MD5无效，未下载。");
        return result;
    }
    return downloadInto(hosts, fileUrl, result, expectedMd5, events, limits);
}
