#pragma once

#include "notify/Message.h"
#include "notify/NotifySender.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class MessageWatcher;
class AccountPlay;
struct StatusRecord;

// A program's messages for its user away from the machine: the data folder's notify.xml (read once, at
// start), its sender, and a watcher for the account the play's status record is of (another one when
// the window signs in another account). The window and the program without one make one each.
class AccountMessages : public QObject, public MessageSink {
    Q_OBJECT
public:
    // The sender of the data folder's notify.xml, or null: no file, a file without a channel, or one that
    // was refused (then the play's log says why).
    static std::unique_ptr<AccountMessages> fromDataFolder(AccountPlay& play);

    // Messages go to `sink` (which must outlive this); `sender`, when given, is it and is owned.
    AccountMessages(AccountPlay& play, MessageSink& sink, MessageRules rules,
                    std::unique_ptr<NotifySender> sender = nullptr);
    ~AccountMessages() override;

    // The update server requires a newer program (`text`: what the program said of it), for `account`
    // (empty: before any sign-in).
    void noteUpdateRequired(const QString& text, const QString& account);

    // Waits until what was handed to the sender has been tried at every channel, at most limitMs; false
    // when some of it was still under way. For a program about to end (its last message may be why).
    bool finish(int limitMs);

    // The watcher of the account messages are about now; null before any.
    MessageWatcher* watcher() const { return m_watcher.get(); }

    bool post(const Message& message) override;

private:
    void onStateTaken(const StatusRecord& record);
    MessageWatcher& watcherFor(const QString& account);

    AccountPlay& m_play;
    MessageSink& m_sink;
    MessageRules m_rules;
    std::unique_ptr<NotifySender> m_sender;
    int m_channels = 1; // deliveries per message
    std::unique_ptr<MessageWatcher> m_watcher;
    std::mutex m_mutex;
    std::condition_variable m_delivered;
    qint64 m_pending = 0; // deliveries not yet reported (under m_mutex)
};
