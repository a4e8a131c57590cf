#pragma once

#include "RawHttpServer.h"

#include "notify/NotifySettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A webhook of the user's own at a loopback receiver, in a form a test reads back: the first line
// "title|account|link", then the text.
inline ChannelSettings plainWebhookAt(const RawHttpServer& receiver, const QString& path)
{
    ChannelSettings hook;
    hook.url = QStringLiteral("http://") + receiver.hostPort() + path;
    hook.contentType = QStringLiteral("text/plain; charset=utf-8");
    hook.body = QStringLiteral("{title}|{account}|{link}\n{text}");
    return hook;
}

struct PlainMessage {
    QString title;
    QString account;
    QString link;
    QString text;
};

// The message a plainWebhookAt() channel sent; nullopt for a body of another form.
inline std::optional<PlainMessage> readPlainMessage(const QByteArray& body)
{
    const QString text = QString::fromUtf8(body);
    const QStringList head = text.section(QLatin1Char('\n'), 0, 0).split(QLatin1Char('|'));
    if (head.size() != 3)
        return std::nullopt;
    return PlainMessage{head[0], head[1], head[2], text.section(QLatin1Char('\n'), 1)};
}
