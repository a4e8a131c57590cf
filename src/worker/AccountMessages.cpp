#include "worker/AccountMessages.h"

#include "core/Clock.h"
#include "notify/NotifySender.h"
#include "platform/DataRoot.h"
#include "worker/AccountPlay.h"
#include "worker/KeptRecords.h"
#include "worker/MessageWatcher.h"
#include "worker/StatusKeeper.h"
#include "worker/WorkerHost.h"

#include <QThread>

#include <chrono>

std::unique_ptr<AccountMessages> AccountMessages::fromDataFolder(AccountPlay& play)
{
    // The sender's lines (a file it cannot use, a channel that keeps failing) go into the log: at once when
    // they come on the play's thread, else in their turn. The sender ends before the play (with this
    // object): a line posted and not yet run when the play goes is dropped with it.
    AccountPlay* const to = &play;
    auto log = [to](const QString& line) {
        if (QThread::currentThread() == to->thread())
            to->state().appendLog(line);
        else
            QMetaObject::invokeMethod(
                to, [to, line] { to->state().appendLog(line); }, Qt::QueuedConnection);
    };
    // Its deadlines and back-off are the network's, in real time, whatever clock the play runs on.
    std::unique_ptr<NotifySender> sender = NotifySender::forDataFolder(DataRoot::path(), std::move(log));
    if (!sender)
        return nullptr;
    NotifySender& sink = *sender;
    const MessageRules rules = sender->rules();
    return std::make_unique<AccountMessages>(play, sink, rules, std::move(sender));
}

AccountMessages::AccountMessages(AccountPlay& play, MessageSink& sink, MessageRules rules,
                                 std::unique_ptr<NotifySender> sender)
    : m_play(play), m_sink(sink), m_rules(std::move(rules)), m_sender(std::move(sender))
{
    if (m_sender) {
        m_channels = m_sender->channelCount();
        m_sender->setDelivered([this](const NotifySender::Delivery&) {
            std::lock_guard lock(m_mutex);
            --m_pending;
            m_delivered.notify_all();
        });
    }
    connect(&play.records().status(), &StatusKeeper::stateTaken, this, &AccountMessages::onStateTaken);
}

AccountMessages::~AccountMessages()
{
    // The watcher first: its thread may still hand a message over.
    m_watcher.reset();
    m_sender.reset();
}

bool AccountMessages::post(const Message& message)
{
    if (!m_sender || !m_rules.isOn(message.event))
        return m_sink.post(message);
    std::lock_guard lock(m_mutex);
    const bool taken = m_sink.post(message);
    if (taken)
        m_pending += m_channels;
    return taken;
}

bool AccountMessages::finish(int limitMs)
{
    std::unique_lock lock(m_mutex);
    return m_delivered.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_pending <= 0; });
}

MessageWatcher& AccountMessages::watcherFor(const QString& account)
{
    if (!m_watcher || m_watcher->account() != account) {
        m_watcher = std::make_unique<MessageWatcher>(*this, m_rules, account, m_play.clock());
        m_watcher->watch(m_play);
    }
    return *m_watcher;
}

void AccountMessages::onStateTaken(const StatusRecord& record)
{
    if (!record.account.isEmpty())
        watcherFor(record.account).noteState(record);
}

void AccountMessages::noteUpdateRequired(const QString& text, const QString& account)
{
    watcherFor(account).noteUpdateRequired(text);
}
