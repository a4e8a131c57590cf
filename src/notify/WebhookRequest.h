#pragma once

#include "notify/Message.h"
#include "notify/NotifySettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A webhook's request before its placeholders are filled: a preset's, or the user's own.
struct WebhookTemplate {
    QString url;
    QString method;
    QString contentType;
    QStringList headers;
    QString body;
};

// The request as it is sent.
struct WebhookRequest {
    QByteArray method;
    QByteArray url;
    QList<QByteArray> headerLines;
    QByteArray body;
};

namespace Webhook {

// The presets, in the order the dialog offers them.
QStringList presetNames();
// Whether the preset needs a chat (Telegram) or a server of the user's own (Gotify).
bool presetNeedsChat(const QString& preset);
bool presetNeedsServer(const QString& preset);
// The preset's service address when the channel names none.
QString presetDefaultServer(const QString& preset);

// The channel's template: its preset's, filled with key, chat and server, or its own request.
// Empty url when the preset is unknown.
WebhookTemplate templateOf(const ChannelSettings& channel);

// Placeholders filled with the escaping each place needs: percent-encoding in the URL, and in the
// body JSON string escaping for application/json, percent-encoding for a form, the text as it is
// for anything else; header values lose line breaks. {message} is the text with account, state and
// link, for services with a single field.
WebhookRequest build(const WebhookTemplate& webhook, const Message& message);

// The text of {message}.
QString fullText(const Message& message);

// "host" or "host:port" of an address, all a log line may show of it.
QString hostOf(const QString& url);

} // namespace Webhook
