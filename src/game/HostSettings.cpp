#include "game/HostSettings.h"

#include <QFile>
#include <QSaveFile>

#include <pugixml.hpp>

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
        bool ok = false;
        const int port = value.mid(colon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535 || value.mid(colon + 1).startsWith(QLatin1Char('+')))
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

struct ByteWriter : pugi::xml_writer {
    QByteArray bytes;
    void write(const void* data, size_t size) override
    {
        bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }
};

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

bool HostSettings::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (!parsed) {
        setError(error, QStringLiteral("%1 is not XML: %2 (at byte %3)")
                            .arg(path, QString::fromUtf8(parsed.description()))
                            .arg(parsed.offset));
        return false;
    }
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
    for (const pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const QString name = QString::fromUtf8(child.name());
        if (!names().contains(name))
            continue;
        const QString value = QString::fromUtf8(child.child_value()).trimmed();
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
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child("Hosts");
    for (const QString& name : names())
        root.append_child(name.toUtf8().constData()).text().set(value(name).toUtf8().constData());
    ByteWriter writer;
    doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(writer.bytes) != writer.bytes.size() || !file.commit()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}
