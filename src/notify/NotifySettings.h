#pragma once

#include "notify/Message.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One place a message goes to: a webhook (a preset filled with the user's key, or a request of the
// user's own) or a mail.
struct ChannelSettings {
    enum class Kind { Webhook, Mail };
    Kind kind = Kind::Webhook;
    QString name; // the user's name for it; the log and the dialog fall back to the preset or host

    // Webhook: a preset ("Bark", ...) with its key, the chat of a Telegram preset, and the server
    // (empty for the service's own; a self-hosted Gotify, ntfy or Bark names its own); or, without a
    // preset, the whole request.
    QString preset;
    QString key;
    QString chat;
    QString server;
    QString url;
    QString method = QStringLiteral("POST");
    QString contentType = QStringLiteral("application/json");
    QStringList headers; // "Name: value" lines, placeholders allowed in the value
    QString body;        // the template, with {title} {text} {account} {state} {link} {message}

    // Mail.
    QString host;
    int port = 587;
    enum class Security { None, StartTls, Tls };
    Security security = Security::StartTls;
    QString from;
    QStringList to;
    QString user;
    QString password; // protected with DataProtection, never the password itself

    bool operator==(const ChannelSettings& other) const = default;
};

struct NotifySettings {
    QList<ChannelSettings> channels;
    MessageRules rules;
};

namespace NotifyFile {

// "DATA/tallo/notify.xml": the data folder's channels and rules, beside its accounts' folders.
QString path(const QString& dataRoot);

// A missing file is no channel and the default rules. A file that cannot be read, is not XML, or
// holds anything this reader does not know or cannot use (an unknown element, preset or event, a
// missing key, a bad number) is refused as a whole with a sentence naming the file and the fault, so
// that nothing is sent to a channel half understood.
std::optional<NotifySettings> load(const QString& path, QString* error = nullptr);

// Written owner-only (0600): webhook addresses carry keys.
bool save(const NotifySettings& settings, const QString& path, QString* error = nullptr);

// The event's name in the file ("PictureCodeWanted", ...), and back.
QString eventName(MessageEvent event);
std::optional<MessageEvent> eventFromName(const QString& name);

// Whether the channel can be used as it is, and why not (a sentence for the dialog and the reader).
bool isUsable(const ChannelSettings& channel, QString* why = nullptr);

} // namespace NotifyFile
