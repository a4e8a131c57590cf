#include "notify/NotifySender.h"

#include "net/CallError.h"
#include "net/HttpClient.h"
#include "net/MailSender.h"
#include "notify/WebhookRequest.h"
#include "platform/DataProtection.h"

#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// Nothing a channel keeps secret may reach a log line, whatever an error text quotes.
QString withoutSecrets(QString text, const ChannelSettings& channel)
{
    QStringList secrets{channel.key, channel.chat};
    const QUrl url(channel.kind == ChannelSettings::Kind::Webhook && channel.preset.isEmpty() ? channel.url
                                                                                              : QString());
    if (url.isValid() && !url.host().isEmpty()) {
        secrets.append(channel.url);
        secrets.append(url.path());
        secrets.append(url.query());
    }
    for (const QString& line : channel.headers)
        secrets.append(line.section(QLatin1Char(':'), 1).trimmed());
    std::sort(secrets.begin(), secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : std::as_const(secrets)) {
        if (secret.size() > 1)
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}

} // namespace

NotifySender::NotifySender(QList<ChannelSettings> channels, MessageRules rules, LogLine log, Timing timing,
                           Clock& clock)
    : m_channels(std::move(channels)), m_rules(std::move(rules)), m_log(std::move(log)), m_timing(std::move(timing)),
      m_clock(clock)
{
    m_thread = std::thread([this] { run(); });
}

NotifySender::~NotifySender()
{
    stop();
}

void NotifySender::setDelivered(Delivered delivered)
{
    std::lock_guard lock(m_mutex);
    m_delivered = std::move(delivered);
}

void NotifySender::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_abandon = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool NotifySender::post(const Message& message)
{
    if (!m_rules.isOn(message.event))
        return true;
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping && static_cast<int>(m_queue.size()) < m_timing.queueLimit) {
            m_queue.push_back(message);
            m_wake.notify_one();
            return true;
        }
    }
    logLimited(QStringLiteral("queue"), QStringLiteral("[系统]通知未发送（队列已满或已停止）：%1").arg(message.title));
    return false;
}

std::unique_ptr<NotifySender> NotifySender::forDataFolder(const QString& dataRoot, LogLine log)
{
    QString error;
    const std::optional<NotifySettings> settings = NotifyFile::load(NotifyFile::path(dataRoot), &error);
    if (!settings) {
        if (log)
            log(QStringLiteral("[系统]通知设置无法使用，不发送通知：%1").arg(error));
        return nullptr;
    }
    if (settings->channels.isEmpty())
        return nullptr;
    return std::make_unique<NotifySender>(settings->channels, settings->rules, std::move(log));
}

QString NotifySender::labelOf(const ChannelSettings& channel)
{
    QString host;
    QString kind;
    if (channel.kind == ChannelSettings::Kind::Mail) {
        kind = QStringLiteral("邮件");
        host = channel.port > 0 ? QStringLiteral("%1:%2").arg(channel.host).arg(channel.port) : channel.host;
    } else {
        kind = channel.preset.isEmpty() ? QStringLiteral("Webhook") : channel.preset;
        host = Webhook::hostOf(Webhook::templateOf(channel).url);
    }
    const QString name = channel.name.trimmed().isEmpty() ? kind : channel.name.trimmed();
    return QStringLiteral("%1（%2）").arg(name, host);
}

void NotifySender::logLimited(const QString& key, const QString& line)
{
    {
        std::lock_guard lock(m_mutex);
        const qint64 now = m_clock.monotonicMs();
        const auto last = m_lastLogged.constFind(key);
        if (last != m_lastLogged.cend() && now - *last < m_timing.failureLogGapMs)
            return;
        m_lastLogged.insert(key, now);
    }
    if (m_log)
        m_log(line);
}

bool NotifySender::waitUntil(qint64 deadlineMs)
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping && m_clock.monotonicMs() < deadlineMs)
        m_clock.waitUntil(lock, m_wake, deadlineMs);
    return !m_stopping;
}

void NotifySender::run()
{
    for (;;) {
        Message message;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            message = std::move(m_queue.front());
            m_queue.pop_front();
        }
        for (int index = 0; index < m_channels.size(); ++index) {
            const Delivery delivery = deliver(index, message);
            if (m_abandon)
                return;
            if (!delivery.sent)
                logLimited(QString::number(index),
                           QStringLiteral("[系统]通知渠道 %1 发送失败：%2").arg(delivery.label, delivery.error));
            Delivered delivered;
            {
                std::lock_guard lock(m_mutex);
                delivered = m_delivered;
            }
            if (delivered)
                delivered(delivery);
        }
    }
}

NotifySender::Delivery NotifySender::deliver(int index, const Message& message)
{
    const ChannelSettings& channel = m_channels.at(index);
    Delivery delivery;
    delivery.message = message;
    delivery.channel = index;
    delivery.label = labelOf(channel);
    const qint64 deadline = m_clock.monotonicMs() + m_timing.deadlineMs;
    for (;;) {
        ++delivery.tries;
        try {
            const qint64 left = deadline - m_clock.monotonicMs();
            if (left <= 0)
                throw CallError("deadline passed");
            sendOnce(channel, message, static_cast<int>(left));
            delivery.sent = true;
            delivery.error.clear();
            return delivery;
        } catch (const std::exception& error) {
            delivery.error = withoutSecrets(QString::fromStdString(error.what()), channel);
        }
        if (m_abandon || delivery.tries > m_timing.backOffMs.size())
            return delivery;
        const qint64 retryAt = m_clock.monotonicMs() + m_timing.backOffMs.at(delivery.tries - 1);
        if (retryAt >= deadline) {
            delivery.error += QStringLiteral("（%1 秒内未能发出）").arg(m_timing.deadlineMs / 1000);
            return delivery;
        }
        if (!waitUntil(retryAt))
            return delivery;
    }
}

void NotifySender::sendOnce(const ChannelSettings& channel, const Message& message, int timeLeftMs)
{
    if (channel.kind == ChannelSettings::Kind::Mail) {
        MailServer server;
        server.host = channel.host;
        server.port = channel.port;
        server.security = channel.security == ChannelSettings::Security::None  ? MailServer::Security::None
                          : channel.security == ChannelSettings::Security::Tls ? MailServer::Security::Tls
                                                                               : MailServer::Security::StartTls;
        server.user = channel.user;
        if (!channel.user.isEmpty()) {
            QString why;
            const std::optional<QByteArray> password = DataProtection::unprotect(channel.password, &why);
            if (!password)
                throw CallError("the stored password cannot be read: " + why.toStdString());
            server.password = *password;
        }
        Mail mail;
        mail.from = channel.from;
        mail.to = channel.to;
        mail.subject = message.title;
        mail.text = Webhook::fullText(message);
        MailSender sender;
        sender.setDeadlineMs(timeLeftMs);
        sender.setSilenceMs(std::min(timeLeftMs, 10000));
        sender.setAbandonFlag(&m_abandon);
        sender.send(server, mail);
        return;
    }
    const WebhookTemplate webhook = Webhook::templateOf(channel);
    if (webhook.url.isEmpty())
        throw CallError("unknown preset");
    const WebhookRequest request = Webhook::build(webhook, message);
    HttpClient client(HttpClient::Cookies::Ignore);
    client.allowHttps();
    client.setHeaderLines(request.headerLines);
    client.setDeadlineMs(timeLeftMs);
    client.setSilenceMs(std::min(timeLeftMs, 10000));
    client.setAbandonFlag(&m_abandon);
    client.send(request.method, request.url, request.body);
}
