#pragma once

#include "core/Clock.h"
#include "notify/Message.h"
#include "notify/NotifySettings.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// How long the sender tries (its own struct so it can be a default argument).
struct NotifyTiming {
    int deadlineMs = 30000;           // per message and channel, over all its tries
    QList<int> backOffMs{2000, 8000}; // the waits before the second, third ... try
    qint64 failureLogGapMs = 3600000; // one failure line per channel within this time
    int queueLimit = 64;
};

// Gets messages out to every channel of notify.xml without ever holding play up: post() queues (64 at
// most) and returns; a thread of the sender's own sends each message to each channel in turn, within a
// deadline (30 s) and a few tries with back-off between them. A channel that keeps failing says so in
// the log at most once an hour; the log never shows a key, a password or more of an address than its
// host. Destroying the sender (or stop()) gives up what is in flight and returns within about a second.
class NotifySender final : public MessageSink {
public:
    using Timing = NotifyTiming;
    // What became of one message at one channel: for the options dialog's 测试 button and for tests.
    struct Delivery {
        Message message;
        int channel = 0; // index into the channels
        QString label;   // as the log names the channel
        bool sent = false;
        int tries = 0;
        QString error; // why not, free of secrets
    };
    using LogLine = std::function<void(const QString& line)>;
    using Delivered = std::function<void(const Delivery& delivery)>;

    // `log` and `delivered` are called on the sender's thread.
    NotifySender(QList<ChannelSettings> channels, MessageRules rules, LogLine log, Timing timing = Timing{},
                 Clock& clock = Clock::system());
    ~NotifySender() override;
    NotifySender(const NotifySender&) = delete;
    NotifySender& operator=(const NotifySender&) = delete;

    // A message whose event the rules turn off is taken and not sent (true). False when the queue is
    // full or the sender has stopped: the message is dropped and the log says so (at most hourly).
    bool post(const Message& message) override;
    const MessageRules& rules() const { return m_rules; }
    int channelCount() const { return static_cast<int>(m_channels.size()); }
    void setDelivered(Delivered delivered);
    void stop();

    // The data folder's sender, from its notify.xml. Null when the file names no channel, or when it cannot
    // be used: then `log` gets one line saying why, and nothing is sent.
    static std::unique_ptr<NotifySender> forDataFolder(const QString& dataRoot, LogLine log);

    // "Bark（api.day.app）", "邮件（smtp.example.com:465）": how the log and the dialog name a channel.
    static QString labelOf(const ChannelSettings& channel);

private:
    void run();
    Delivery deliver(int index, const Message& message);
    void sendOnce(const ChannelSettings& channel, const Message& message, int timeLeftMs);
    // Writes the line unless the same key wrote one within the failure gap.
    void logLimited(const QString& key, const QString& line);
    // Waits until the clock reaches `deadlineMs` or the sender stops; false when it stopped.
    bool waitUntil(qint64 deadlineMs);

    const QList<ChannelSettings> m_channels;
    const MessageRules m_rules;
    const LogLine m_log;
    const Timing m_timing;
    Clock& m_clock;
    Delivered m_delivered;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Message> m_queue;
    bool m_stopping = false;
    std::atomic<bool> m_abandon{false};
    QHash<QString, qint64> m_lastLogged; // on the sender's thread, and under m_mutex for post()
    std::thread m_thread;
};
