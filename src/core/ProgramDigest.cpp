#include "core/ProgramDigest.h"

#include "core/QQDigest.h"
#include "core/XmlFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <mutex>

namespace {

// What identifies one version of the file without reading it.
struct Stamp {
    QString path;
    // Stays -1 when the path is not an existing file, which md5Hex uses as its test.
    qint64 size = -1;
    qint64 modifiedMs = -1;

    QString key() const { return path + u'\n' + QString::number(size) + u'\n' + QString::number(modifiedMs); }
};

Stamp stampOf(const QString& file)
{
    const QFileInfo info(file);
    Stamp stamp;
    stamp.path = info.absoluteFilePath();
    if (info.isFile()) {
        stamp.size = info.size();
        stamp.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    }
    return stamp;
}

// Accepts upper-case hex only, the form FileMd5Hex gives; a lower-case digest in the cache counts
// as damaged and leads to a new hashing.
bool isDigest(const QString& text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

QString readCache(const QString& cacheFile, const Stamp& stamp)
{
    pugi::xml_document doc;
    if (XmlFile::load(doc, cacheFile) != XmlFile::LoadResult::Loaded)
        return {};
    const pugi::xml_node root = doc.document_element();
    const auto value = [&](const char* name) { return XmlFile::text(XmlFile::child(root, name)); };
    const QString digest = value("Md5");
    // All three stamp values must match as text. An empty result means there is no usable cache,
    // whatever the cause.
    if (value("File") != stamp.path || value("Size") != QString::number(stamp.size) ||
        value("Modified") != QString::number(stamp.modifiedMs) || !isDigest(digest))
        return {};
    return digest;
}

void writeCache(const QString& cacheFile, const Stamp& stamp, const QString& digest)
{
    pugi::xml_document doc;
    pugi::xml_node root = XmlFile::newDocument(doc, "ProgramDigest");
    const auto add = [&](const char* name, const QString& text) {
        root.append_child(name).text().set(text.toUtf8().constData());
    };
    add("File", stamp.path);
    add("Size", QString::number(stamp.size));
    add("Modified", QString::number(stamp.modifiedMs));
    add("Md5", digest);
    // A cache that cannot be written only costs the next start the hashing.
    XmlFile::save(doc, cacheFile);
}

std::mutex memoMutex;
QHash<QString, QString>& memo()
{
    static QHash<QString, QString> digests;
    return digests;
}

} // namespace

namespace ProgramDigest {

QString cacheFileName()
{
    return QStringLiteral("program-digest.xml");
}

QString md5Hex(const QString& file, const QString& cacheFolder)
{
    const Stamp stamp = stampOf(file);
    if (stamp.size < 0)
        return fileMd5Hex(file);
    {
        std::lock_guard lock(memoMutex);
        const auto known = memo().constFind(stamp.key());
        if (known != memo().constEnd())
            return *known;
    }
    const QString cacheFile = cacheFolder.isEmpty() ? QString() : cacheFolder + u'/' + cacheFileName();
    QString digest = cacheFile.isEmpty() ? QString() : readCache(cacheFile, stamp);
    if (digest.isEmpty()) {
        digest = fileMd5Hex(file);
        // Only a file that stayed the same while it was read is worth remembering.
        if (stampOf(file).key() != stamp.key())
            return digest;
        if (!cacheFile.isEmpty())
            writeCache(cacheFile, stamp, digest);
    }
    std::lock_guard lock(memoMutex);
    memo().insert(stamp.key(), digest);
    return digest;
}

} // namespace ProgramDigest
