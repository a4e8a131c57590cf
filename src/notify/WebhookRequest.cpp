#include "notify/WebhookRequest.h"

#include "net/HttpClient.h"
#include "notify/WebhookPresets.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

namespace {

enum class Escape { Url, Json, Form, Header, None };

QString jsonEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                out += QString::asprintf("\\u%04x", c.unicode());
            else
                out += c;
        }
    }
    return out;
}

QString escaped(const QString& value, Escape escape)
{
    switch (escape) {
    case Escape::Url:
        return QString::fromLatin1(queryText(value));
    case Escape::Form:
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    case Escape::Json:
        return jsonEscaped(value);
    case Escape::Header: {
        QString line = value;
        for (QChar& c : line) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = QLatin1Char(' ');
        }
        return line;
    }
    case Escape::None:
        break;
    }
    return value;
}

// One pass over the template: a value put in is never read for placeholders again, so a message
// holding "{key}" stays text.
QString fill(const QString& text, const QHash<QString, QString>& values, Escape escape)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{([a-z]+)\\}"));
    QString out;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const auto found = values.constFind(match.captured(1));
        if (found == values.cend())
            continue;
        out += text.mid(from, match.capturedStart() - from);
        out += escaped(*found, escape);
        from = match.capturedEnd();
    }
    out += text.mid(from);
    return out;
}

Escape bodyEscape(const QString& contentType)
{
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type == QLatin1String("application/json") || type.endsWith(QLatin1String("+json")))
        return Escape::Json;
    if (type == QLatin1String("application/x-www-form-urlencoded"))
        return Escape::Form;
    return Escape::None;
}

} // namespace

namespace Webhook {

WebhookTemplate templateOf(const ChannelSettings& channel)
{
    if (channel.preset.isEmpty())
        return {channel.url, channel.method, channel.contentType, channel.headers, channel.body};
    const WebhookPreset* preset = Webhook::findPreset(channel.preset);
    if (!preset)
        return {};
    QString server = channel.server.trimmed().isEmpty() ? QLatin1String(preset->server) : channel.server.trimmed();
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    // The key and chat are checked to be URL-safe (NotifyFile::isUsable), so they go into the address as
    // they are; the message's own placeholders stay for build().
    const QHash<QString, QString> own{{QStringLiteral("key"), channel.key.trimmed()},
                                      {QStringLiteral("chat"), channel.chat.trimmed()},
                                      {QStringLiteral("server"), server}};
    const QString contentType = QLatin1String(preset->contentType);
    WebhookTemplate made;
    made.url = fill(QLatin1String(preset->url), own, Escape::None);
    made.method = QStringLiteral("POST");
    made.contentType = contentType;
    if (*preset->header)
        made.headers.append(fill(QLatin1String(preset->header), own, Escape::Header));
    made.body = fill(QString::fromUtf8(preset->body), own, bodyEscape(contentType));
    return made;
}

QString fullText(const Message& message)
{
    QString text = message.text;
    QStringList about;
    if (!message.account.isEmpty())
        about.append(QStringLiteral("账号 %1").arg(message.account));
    if (!message.state.isEmpty())
        about.append(QStringLiteral("状态 %1").arg(message.state));
    if (!about.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + about.join(QStringLiteral("，"));
    if (!message.link.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + message.link;
    return text;
}

WebhookRequest build(const WebhookTemplate& webhook, const Message& message)
{
    const QHash<QString, QString> values{
        {QStringLiteral("title"), message.title},     {QStringLiteral("text"), message.text},
        {QStringLiteral("account"), message.account}, {QStringLiteral("state"), message.state},
        {QStringLiteral("link"), message.link},       {QStringLiteral("message"), fullText(message)},
    };
    WebhookRequest request;
    request.method = webhook.method.trimmed().toUpper().toLatin1();
    request.url = fill(webhook.url.trimmed(), values, Escape::Url).toUtf8();
    const bool withBody = request.method != "GET";
    if (withBody) {
        request.body = fill(webhook.body, values, bodyEscape(webhook.contentType)).toUtf8();
        request.headerLines.append("Content-Type: " + escaped(webhook.contentType.trimmed(), Escape::Header).toUtf8());
    }
    for (const QString& line : webhook.headers)
        request.headerLines.append(fill(line, values, Escape::Header).toUtf8());
    request.headerLines.append(QByteArrayLiteral("User-Agent: Tallo"));
    // curl would otherwise wait for "100 Continue" before a larger body, which few of these services
    // send.
    request.headerLines.append(QByteArrayLiteral("Expect:"));
    return request;
}

QString hostOf(const QString& url)
{
    const QUrl parsed(url.trimmed());
    if (parsed.host().isEmpty())
        return QStringLiteral("?");
    return parsed.port() > 0 ? QStringLiteral("%1:%2").arg(parsed.host()).arg(parsed.port()) : parsed.host();
}

} // namespace Webhook
