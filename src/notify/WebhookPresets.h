#pragma once

#include <QString>
#include <QStringList>

// A service's own request: {key}, {chat} and {server} are the channel's, the rest the message's.
struct WebhookPreset {
    const char* name;
    const char* server; // empty: the user names the server (a service one runs oneself)
    const char* url;
    const char* contentType;
    const char* header; // one line or empty
    const char* body;
};

namespace Webhook {

// The preset of that name (any letter case), or null.
const WebhookPreset* findPreset(const QString& name);
// The presets, in the order the dialog offers them.
QStringList presetNames();
// Whether the preset needs a chat (Telegram) or a server of the user's own (Gotify).
bool presetNeedsChat(const QString& preset);
bool presetNeedsServer(const QString& preset);
// The preset's service address when the channel names none.
QString presetDefaultServer(const QString& preset);

} // namespace Webhook
