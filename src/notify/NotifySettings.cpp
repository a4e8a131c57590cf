#include "notify/NotifySettings.h"

#include "core/XmlFile.h"
#include "net/MailSender.h"
#include "notify/WebhookRequest.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <stdexcept>

namespace {

struct EventName {
    MessageEvent event;
    const char* name;
};

const EventName EventNames[] = {
    {MessageEvent::PictureCodeWanted, "PictureCodeWanted"},
    {MessageEvent::SignInRefused, "SignInRefused"},
    {MessageEvent::PlayStopped, "PlayStopped"},
    {MessageEvent::NetworkGone, "NetworkGone"},
    {MessageEvent::NetworkBack, "NetworkBack"},
    {MessageEvent::UpdateRequired, "UpdateRequired"},
    {MessageEvent::DailySummary, "DailySummary"},
};

// What the reader refuses a file for; caught in load() and turned into its one sentence.
struct Refusal : std::runtime_error {
    explicit Refusal(const QString& why) : std::runtime_error(why.toStdString()) {}
};

bool sameName(const char* a, const char* b)
{
    return qstricmp(a, b) == 0;
}

QString attributeText(const pugi::xml_attribute& attribute)
{
    return QString::fromUtf8(attribute.value());
}

// Every attribute of the element must be one of `known`.
void checkAttributes(const pugi::xml_node& node, std::initializer_list<const char*> known)
{
    for (const pugi::xml_attribute a : node.attributes()) {
        bool found = false;
        for (const char* name : known)
            found = found || sameName(a.name(), name);
        if (!found)
            throw Refusal(
                QStringLiteral("<%1> 不认识属性 %2").arg(QString::fromUtf8(node.name()), QString::fromUtf8(a.name())));
    }
}

int number(const pugi::xml_node& node, const char* name, int fallback, int low, int high)
{
    const pugi::xml_attribute a = XmlFile::attribute(node, name);
    if (!a)
        return fallback;
    bool ok = false;
    const int value = attributeText(a).trimmed().toInt(&ok);
    if (!ok || value < low || value > high)
        throw Refusal(QStringLiteral("<%1> 的 %2=\"%3\" 不是 %4 到 %5 之间的数")
                          .arg(QString::fromUtf8(node.name()), QString::fromUtf8(name), attributeText(a))
                          .arg(low)
                          .arg(high));
    return value;
}

bool flag(const pugi::xml_node& node, const char* name)
{
    const QString value = attributeText(XmlFile::attribute(node, name)).trimmed().toLower();
    if (value == QLatin1String("1") || value == QLatin1String("true"))
        return true;
    if (value == QLatin1String("0") || value == QLatin1String("false"))
        return false;
    throw Refusal(
        QStringLiteral("<%1> 的 %2 只能是 1 或 0").arg(QString::fromUtf8(node.name()), QString::fromUtf8(name)));
}

QString string(const pugi::xml_node& node, const char* name)
{
    return attributeText(XmlFile::attribute(node, name));
}

void readRules(const pugi::xml_node& node, MessageRules& rules)
{
    checkAttributes(node, {"networkGoneMinutes", "summaryHour", "dashboardUrl"});
    rules.networkGoneMinutes = number(node, "networkGoneMinutes", rules.networkGoneMinutes, 1, 24 * 60);
    rules.summaryHour = number(node, "summaryHour", rules.summaryHour, 0, 23);
    rules.dashboardUrl = string(node, "dashboardUrl").trimmed();
    if (!rules.dashboardUrl.isEmpty()) {
        const QUrl url(rules.dashboardUrl, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            throw Refusal(QStringLiteral("dashboardUrl 不是 http 或 https 地址"));
    }
    for (const pugi::xml_node event : node.children()) {
        if (event.type() != pugi::node_element)
            continue;
        if (!sameName(event.name(), "Event"))
            throw Refusal(QStringLiteral("<Rules> 里不认识 <%1>").arg(QString::fromUtf8(event.name())));
        checkAttributes(event, {"name", "on"});
        const std::optional<MessageEvent> which = NotifyFile::eventFromName(string(event, "name"));
        if (!which)
            throw Refusal(QStringLiteral("不认识的事件 \"%1\"").arg(string(event, "name")));
        rules.enabled.removeAll(*which);
        if (flag(event, "on"))
            rules.enabled.append(*which);
    }
}

QStringList childTexts(const pugi::xml_node& node, const char* name)
{
    QStringList texts;
    for (const pugi::xml_node part : node.children()) {
        if (part.type() == pugi::node_element && sameName(part.name(), name))
            texts.append(XmlFile::text(part));
    }
    return texts;
}

void onlyChildren(const pugi::xml_node& node, std::initializer_list<const char*> known)
{
    for (const pugi::xml_node part : node.children()) {
        if (part.type() != pugi::node_element)
            continue;
        bool found = false;
        for (const char* name : known)
            found = found || sameName(part.name(), name);
        if (!found)
            throw Refusal(QStringLiteral("<%1> 里不认识 <%2>")
                              .arg(QString::fromUtf8(node.name()), QString::fromUtf8(part.name())));
        checkAttributes(part, {});
    }
}

ChannelSettings readWebhook(const pugi::xml_node& node)
{
    checkAttributes(node, {"name", "preset", "key", "chat", "server", "url", "method", "contentType"});
    onlyChildren(node, {"Header", "Body"});
    ChannelSettings channel;
    channel.kind = ChannelSettings::Kind::Webhook;
    channel.name = string(node, "name");
    channel.preset = string(node, "preset").trimmed();
    channel.key = string(node, "key").trimmed();
    channel.chat = string(node, "chat").trimmed();
    channel.server = string(node, "server").trimmed();
    channel.url = string(node, "url").trimmed();
    if (XmlFile::attribute(node, "method"))
        channel.method = string(node, "method").trimmed().toUpper();
    if (XmlFile::attribute(node, "contentType"))
        channel.contentType = string(node, "contentType").trimmed();
    channel.headers = childTexts(node, "Header");
    const QStringList bodies = childTexts(node, "Body");
    if (bodies.size() > 1)
        throw Refusal(QStringLiteral("<Webhook> 只能有一个 <Body>"));
    channel.body = bodies.value(0);
    return channel;
}

ChannelSettings readMail(const pugi::xml_node& node)
{
    checkAttributes(node, {"name", "host", "port", "security", "from", "user", "password"});
    onlyChildren(node, {"To"});
    ChannelSettings channel;
    channel.kind = ChannelSettings::Kind::Mail;
    channel.name = string(node, "name");
    channel.host = string(node, "host").trimmed();
    channel.port = number(node, "port", 587, 1, 65535);
    const QString security = string(node, "security").trimmed().toLower();
    if (security == QLatin1String("none"))
        channel.security = ChannelSettings::Security::None;
    else if (security == QLatin1String("starttls") || security.isEmpty())
        channel.security = ChannelSettings::Security::StartTls;
    else if (security == QLatin1String("tls"))
        channel.security = ChannelSettings::Security::Tls;
    else
        throw Refusal(QStringLiteral("<Mail> 的 security 只能是 none、starttls 或 tls"));
    channel.from = string(node, "from").trimmed();
    channel.user = string(node, "user");
    channel.password = string(node, "password").trimmed();
    for (const QString& to : childTexts(node, "To"))
        channel.to.append(to.trimmed());
    return channel;
}

const char* securityName(ChannelSettings::Security security)
{
    switch (security) {
    case ChannelSettings::Security::None:
        return "none";
    case ChannelSettings::Security::Tls:
        return "tls";
    case ChannelSettings::Security::StartTls:
        break;
    }
    return "starttls";
}

void setText(pugi::xml_node& node, const char* name, const QString& value)
{
    if (!value.isEmpty())
        node.append_attribute(name) = value.toUtf8().constData();
}

} // namespace

namespace NotifyFile {

QString path(const QString& dataRoot)
{
    return dataRoot + QStringLiteral("/tallo/notify.xml");
}

QString eventName(MessageEvent event)
{
    for (const EventName& known : EventNames) {
        if (known.event == event)
            return QLatin1String(known.name);
    }
    return QStringLiteral("Test");
}

std::optional<MessageEvent> eventFromName(const QString& name)
{
    for (const EventName& known : EventNames) {
        if (name.trimmed().compare(QLatin1String(known.name), Qt::CaseInsensitive) == 0)
            return known.event;
    }
    return std::nullopt;
}

bool isUsable(const ChannelSettings& channel, QString* why)
{
    const auto refuse = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (channel.kind == ChannelSettings::Kind::Mail) {
        if (channel.host.isEmpty() || channel.host.contains(QRegularExpression(QStringLiteral("[\\s/@]"))))
            return refuse(QStringLiteral("邮件服务器地址无效"));
        if (!MailSender::isAddress(channel.from))
            return refuse(QStringLiteral("发件人不是邮件地址"));
        if (channel.to.isEmpty())
            return refuse(QStringLiteral("没有收件人"));
        for (const QString& to : channel.to) {
            if (!MailSender::isAddress(to))
                return refuse(QStringLiteral("收件人 \"%1\" 不是邮件地址").arg(to));
        }
        if (!channel.user.isEmpty() && channel.password.isEmpty())
            return refuse(QStringLiteral("有用户名却没有密码"));
        return true;
    }
    if (!channel.preset.isEmpty()) {
        if (!Webhook::presetNames().contains(channel.preset, Qt::CaseInsensitive))
            return refuse(QStringLiteral("不认识的预设 \"%1\"").arg(channel.preset));
        // The key goes into the service's address as it is, so it may hold nothing that changes the
        // address's form.
        const bool discord = channel.preset.compare(QLatin1String("Discord"), Qt::CaseInsensitive) == 0;
        static const QRegularExpression keyForm(QStringLiteral("^[A-Za-z0-9_.~:-]+$"));
        static const QRegularExpression discordForm(QStringLiteral("^[0-9]+/[A-Za-z0-9_.~-]+$"));
        if (channel.key.isEmpty() || !(discord ? discordForm : keyForm).match(channel.key).hasMatch())
            return refuse(discord ? QStringLiteral("Discord 的密钥应为 \"ID/TOKEN\"")
                                  : QStringLiteral("密钥为空或含有不允许的字符"));
        static const QRegularExpression chatForm(QStringLiteral("^[A-Za-z0-9_@-]+$"));
        if (Webhook::presetNeedsChat(channel.preset) && !chatForm.match(channel.chat).hasMatch())
            return refuse(QStringLiteral("Telegram 需要 chat（对话 ID）"));
        if (Webhook::presetNeedsServer(channel.preset) && channel.server.isEmpty())
            return refuse(QStringLiteral("%1 需要服务器地址").arg(channel.preset));
        if (!channel.server.isEmpty()) {
            const QUrl server(channel.server, QUrl::StrictMode);
            if (!server.isValid() || server.host().isEmpty() || !server.query().isEmpty() ||
                (server.scheme() != QLatin1String("http") && server.scheme() != QLatin1String("https")))
                return refuse(QStringLiteral("服务器地址不是 http 或 https 地址"));
        }
        return true;
    }
    const QUrl url(channel.url);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return refuse(QStringLiteral("网址不是 http 或 https 地址"));
    if (channel.method != QLatin1String("GET") && channel.method != QLatin1String("POST") &&
        channel.method != QLatin1String("PUT"))
        return refuse(QStringLiteral("方法只能是 GET、POST 或 PUT"));
    static const QRegularExpression contentType(
        QStringLiteral("^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+( *;.*)?$"));
    if (channel.method != QLatin1String("GET") && !contentType.match(channel.contentType).hasMatch())
        return refuse(QStringLiteral("内容类型无效"));
    static const QRegularExpression header(QStringLiteral("^[A-Za-z0-9!#$%&'*+.^_`|~-]+: ?[^\\r\\n]*$"));
    for (const QString& line : channel.headers) {
        if (!header.match(line).hasMatch())
            return refuse(QStringLiteral("请求头 \"%1\" 不是 \"名称: 值\" 的形式").arg(line));
    }
    return true;
}

std::optional<NotifySettings> load(const QString& path, QString* error)
{
    NotifySettings settings;
    pugi::xml_document doc;
    QString reason;
    switch (XmlFile::load(doc, path, pugi::parse_default, &reason)) {
    case XmlFile::LoadResult::Missing:
        return settings;
    case XmlFile::LoadResult::Loaded:
        break;
    case XmlFile::LoadResult::Unreadable:
    case XmlFile::LoadResult::NotXml:
        if (error)
            *error = reason;
        return std::nullopt;
    }
    const QString shown = QDir::toNativeSeparators(path);
    try {
        const pugi::xml_node root = doc.document_element();
        if (!sameName(root.name(), "Notify"))
            throw Refusal(QStringLiteral("根元素应为 <Notify>"));
        checkAttributes(root, {});
        bool rulesSeen = false;
        for (const pugi::xml_node node : root.children()) {
            if (node.type() != pugi::node_element)
                continue;
            if (sameName(node.name(), "Rules")) {
                if (rulesSeen)
                    throw Refusal(QStringLiteral("只能有一个 <Rules>"));
                rulesSeen = true;
                readRules(node, settings.rules);
                continue;
            }
            ChannelSettings channel;
            if (sameName(node.name(), "Webhook"))
                channel = readWebhook(node);
            else if (sameName(node.name(), "Mail"))
                channel = readMail(node);
            else
                throw Refusal(QStringLiteral("不认识 <%1>").arg(QString::fromUtf8(node.name())));
            QString why;
            if (!NotifyFile::isUsable(channel, &why))
                throw Refusal(QStringLiteral("第 %1 个渠道：%2").arg(settings.channels.size() + 1).arg(why));
            settings.channels.append(channel);
        }
    } catch (const Refusal& refusal) {
        if (error)
            *error = QStringLiteral("%1 无法使用：%2").arg(shown, QString::fromStdString(refusal.what()));
        return std::nullopt;
    }
    return settings;
}

bool save(const NotifySettings& settings, const QString& path, QString* error)
{
    pugi::xml_document doc;
    pugi::xml_node root = XmlFile::newDocument(doc, "Notify");
    pugi::xml_node rules = root.append_child("Rules");
    rules.append_attribute("networkGoneMinutes") = settings.rules.networkGoneMinutes;
    rules.append_attribute("summaryHour") = settings.rules.summaryHour;
    setText(rules, "dashboardUrl", settings.rules.dashboardUrl);
    for (const EventName& known : EventNames) {
        pugi::xml_node event = rules.append_child("Event");
        event.append_attribute("name") = known.name;
        event.append_attribute("on") = settings.rules.enabled.contains(known.event) ? 1 : 0;
    }
    for (const ChannelSettings& channel : settings.channels) {
        if (channel.kind == ChannelSettings::Kind::Mail) {
            pugi::xml_node mail = root.append_child("Mail");
            setText(mail, "name", channel.name);
            setText(mail, "host", channel.host);
            mail.append_attribute("port") = channel.port;
            mail.append_attribute("security") = securityName(channel.security);
            setText(mail, "from", channel.from);
            setText(mail, "user", channel.user);
            setText(mail, "password", channel.password);
            for (const QString& to : channel.to)
                mail.append_child("To").text().set(to.toUtf8().constData());
            continue;
        }
        pugi::xml_node webhook = root.append_child("Webhook");
        setText(webhook, "name", channel.name);
        if (!channel.preset.isEmpty()) {
            setText(webhook, "preset", channel.preset);
            setText(webhook, "key", channel.key);
            setText(webhook, "chat", channel.chat);
            setText(webhook, "server", channel.server);
            continue;
        }
        setText(webhook, "url", channel.url);
        setText(webhook, "method", channel.method);
        setText(webhook, "contentType", channel.contentType);
        for (const QString& line : channel.headers)
            webhook.append_child("Header").text().set(line.toUtf8().constData());
        if (!channel.body.isEmpty())
            webhook.append_child("Body").text().set(channel.body.toUtf8().constData());
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("无法创建 %1").arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
        return false;
    }
    QString reason;
    if (!XmlFile::saveOwnerOnly(doc, path, &reason)) {
        if (error)
            *error = QStringLiteral("无法保存 %1：%2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    return true;
}

} // namespace NotifyFile
