#include "notify/WebhookPresets.h"

namespace {

// Each service's own request, as its public documentation gives it. {key}, {chat} and {server} are the
// channel's; the rest is the message's.
const WebhookPreset Presets[] = {
    {"ServerChan", "https://sctapi.ftqq.com", "{server}/{key}.send", "application/x-www-form-urlencoded", "",
     "title={title}&desp={message}"},
    {"PushPlus", "https://www.pushplus.plus", "{server}/send", "application/json", "",
     R"({"token":"{key}","title":"{title}","content":"{message}","template":"txt"})"},
    {"Bark", "https://api.day.app", "{server}/push", "application/json; charset=utf-8", "",
     R"({"device_key":"{key}","title":"{title}","body":"{message}","group":"Tallo"})"},
    // The application token goes in a header, so the address the log may name carries no key.
    {"Gotify", "", "{server}/message", "application/json", "X-Gotify-Key: {key}",
     R"({"title":"{title}","message":"{message}","priority":8})"},
    {"ntfy", "https://ntfy.sh", "{server}/", "application/json", "",
     R"({"topic":"{key}","title":"{title}","message":"{message}"})"},
    {"WeCom", "https://qyapi.weixin.qq.com", "{server}/cgi-bin/webhook/send?key={key}", "application/json", "",
     R"({"msgtype":"text","text":{"content":"{title}\n{message}"}})"},
    {"Discord", "https://discord.com", "{server}/api/webhooks/{key}", "application/json", "",
     R"({"content":"**{title}**\n{message}"})"},
    {"Telegram", "https://api.telegram.org", "{server}/bot{key}/sendMessage", "application/json", "",
     R"({"chat_id":"{chat}","text":"{title}\n{message}"})"},
};

} // namespace

namespace Webhook {

const WebhookPreset* findPreset(const QString& name)
{
    for (const WebhookPreset& preset : Presets) {
        if (name.compare(QLatin1String(preset.name), Qt::CaseInsensitive) == 0)
            return &preset;
    }
    return nullptr;
}

QStringList presetNames()
{
    QStringList names;
    for (const WebhookPreset& preset : Presets)
        names.append(QLatin1String(preset.name));
    return names;
}

bool presetNeedsChat(const QString& preset)
{
    return preset.compare(QLatin1String("Telegram"), Qt::CaseInsensitive) == 0;
}

bool presetNeedsServer(const QString& preset)
{
    const WebhookPreset* found = findPreset(preset);
    return found && !*found->server;
}

QString presetDefaultServer(const QString& preset)
{
    const WebhookPreset* found = findPreset(preset);
    return found ? QLatin1String(found->server) : QString();
}

} // namespace Webhook
