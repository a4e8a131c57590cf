#include "net/HostSettings.h"

#include "core/XmlFile.h"

#include <string>

namespace {

// host or host:port; a value from a file ends up in every URL, so nothing that could change a
// URL's path, query or user part (or break a header line) is accepted.
bool isHostValue(const QString& value)
{
    if (value.isEmpty() || value.size() > 255)
        return false;
    QString host = value;
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        // One to five digits and nothing else: toInt alone also takes a sign and blanks around the
        // number, and a blank in the value would break the URL and the Host line it goes into.
        const QString port = value.mid(colon + 1);
        if (port.isEmpty() || port.size() > 5)
            return false;
        for (const QChar c : port) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const int number = port.toInt();
        if (number < 1 || number > 65535)
            return false;
        host = value.left(colon);
    }
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                             c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!allowed)
            return false;
    }
    return true;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

const QStringList& HostSettings::names()
{
    static const QStringList all = {
        QStringLiteral("QzoneGameHost"),     QStringLiteral("PengyouGameHost"), QStringLiteral("QzoneApiHost"),
        QStringLiteral("PengyouApiHost"),    QStringLiteral("QzoneFriendHost"), QStringLiteral("PengyouFriendHost"),
        QStringLiteral("GameResourceHost"),  QStringLiteral("QQLoginHost"),     QStringLiteral("QQCaptchaHost"),
        QStringLiteral("QzoneOpenInfoHost"), QStringLiteral("QQAppImageHost"),  QStringLiteral("QzoneImageCacheHost"),
        QStringLiteral("UpdateHost"),
    };
    return all;
}

HostSettings HostSettings::defaults()
{
    HostSettings hosts;
    // The QQ web sign-in, picture code, Qzone and image hosts are Tencent's long-standing public
    // names; the game's own servers are its Qzone/Pengyou application hosts. Any of them can be
    // replaced through hosts.xml. The update server is this program's own.
    hosts.set(QStringLiteral("QzoneGameHost"), QStringLiteral("skyscraper.qzoneapp.com"));
    hosts.set(QStringLiteral("PengyouGameHost"), QStringLiteral("skyscraper.pengyou.qzoneapp.com"));
    hosts.set(QStringLiteral("QzoneApiHost"), QStringLiteral("api.skyscraper.qzoneapp.com"));
    hosts.set(QStringLiteral("PengyouApiHost"), QStringLiteral("api.skyscraper.pengyou.qzoneapp.com"));
    hosts.set(QStringLiteral("QzoneFriendHost"), QStringLiteral("friend.skyscraper.qzoneapp.com"));
    hosts.set(QStringLiteral("PengyouFriendHost"), QStringLiteral("friend.skyscraper.pengyou.qzoneapp.com"));
    hosts.set(QStringLiteral("GameResourceHost"), QStringLiteral("res.skyscraper.qzoneapp.com"));
    hosts.set(QStringLiteral("QQLoginHost"), QStringLiteral("ptlogin2.qq.com"));
    hosts.set(QStringLiteral("QQCaptchaHost"), QStringLiteral("captcha.qq.com"));
    hosts.set(QStringLiteral("QzoneOpenInfoHost"), QStringLiteral("appsupport.qq.com"));
    hosts.set(QStringLiteral("QQAppImageHost"), QStringLiteral("appimg.qq.com"));
    hosts.set(QStringLiteral("QzoneImageCacheHost"), QStringLiteral("imgcache.qq.com"));
    hosts.set(QStringLiteral("UpdateHost"), QStringLiteral("update.tallo.example.org"));
    return hosts;
}

bool HostSettings::isNamed(const QString& host, int port) const
{
    for (const QString& value : m_values) {
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        bool ok = true;
        const int named = colon < 0 ? 80 : value.mid(colon + 1).toInt(&ok);
        if (ok && named == port && (colon < 0 ? value : value.left(colon)).compare(host, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool HostSettings::load(const QString& path, QString* error)
{
    pugi::xml_document doc;
    if (XmlFile::load(doc, path, pugi::parse_default, error) != XmlFile::LoadResult::Loaded)
        return false;
    const pugi::xml_node root = doc.document_element();
    if (std::string(root.name()) != "Hosts") {
        setError(error, QStringLiteral("%1 has no \"Hosts\" root element").arg(path));
        return false;
    }
    // All or nothing: a file with one bad value changes no setting.
    QMap<QString, QString> values = m_values;
    const HostSettings builtIn = defaults();
    for (const QString& name : names()) {
        if (!values.contains(name))
            values.insert(name, builtIn.value(name));
    }
    for (const QString& name : names()) {
        const pugi::xml_node element = XmlFile::child(root, name.toUtf8().constData());
        if (!element)
            continue;
        const QString value = XmlFile::text(element).trimmed();
        if (!isHostValue(value)) {
            setError(error, QStringLiteral("%1: %2 is not a host or host:port").arg(path, name));
            return false;
        }
        values.insert(name, value);
    }
    m_values = values;
    return true;
}

bool HostSettings::save(const QString& path, QString* error) const
{
    pugi::xml_document doc;
    pugi::xml_node root = XmlFile::newDocument(doc, "Hosts");
    for (const QString& name : names())
        root.append_child(name.toUtf8().constData()).text().set(value(name).toUtf8().constData());
    QString reason;
    if (!XmlFile::save(doc, path, XmlFile::LineEnds::Lf, &reason)) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, reason));
        return false;
    }
    return true;
}
