#pragma once

#include "notify/Message.h"
#include "state/StatusRecord.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class Clock;
class AccountPlay;

// Turns what the program already knows of one account into messages for its user away from the machine:
// a picture code wanted, a sign-in again refused, play stopped by an error, the network gone for long and
// back, an update required, and the day's figures at the set hour. Each event is told once (an outage once,
// not once per probe; a picture code once per sign-in that wants it), in the log's own words.
//
// Lives on the UI thread, beside the account's status record, whose states it follows. Nothing it sends
// comes from the sign-in's secrets: its texts are the record's and the log's, and the ledger's figures.
class MessageWatcher : public QObject {
    Q_OBJECT
public:
    MessageWatcher(MessageSink& sink, MessageRules rules, QString account, Clock& clock, QObject* parent = nullptr);
    ~MessageWatcher() override;

    const QString& account() const { return m_account; }
    const MessageRules& rules() const { return m_rules; }

    // Follows each of the play's workers (its stop after an error) and looks at the timed events from
    // then on (start()). The record's states come through noteState, from whoever follows the record.
    void watch(AccountPlay& play);

    // A state of the account's record, as the status keeper has just taken it. Records of other accounts
    // are not this watcher's.
    void noteState(const StatusRecord& record);
    // The worker stopped after an error, for good (the log's line says why).
    void notePlayStopped(const QString& why);
    // The update server requires a newer program; `text` is what the program said of it.
    void noteUpdateRequired(const QString& text);

    // The timed events, against the clock: the network gone for longer than the set minutes, the day's
    // summary once its hour has come. Called by the watcher's own thread (start()), or by a test.
    void check();
    // A thread that waits on the clock and has check() run on this object's thread about once a minute of
    // the clock's time (and at once when a timed event falls due sooner). Ended with the watcher.
    void start();

    // Where the day of the account's last summary is kept (tallo/NUMBER/summary-day), so that a program run
    // again the same day does not send it twice.
    static QString summaryDayFile(const QString& account);

    // The day's figures of an account, as the summary says them: one caption and figure per earning.
    static QString summaryText(const QString& account, const QDate& day);

private:
    void send(MessageEvent event, const QString& title, const QString& text, const QString& link = {});
    QString stateWords() const;
    QString accountLink() const;
    qint64 nowMs() const;
    // The next moment (the clock's monotonic ms) a timed event may fall due; the thread wakes no later.
    // Read on the watcher's thread: only the clock, the rules and the atomic outage end.
    qint64 nextDueMonotonicMs() const;
    QDate summaryDayDone();
    void markSummaryDone(const QDate& day);
    void stopThread();

    MessageSink& m_sink;
    MessageRules m_rules;
    QString m_account;
    Clock& m_clock;

    StatusRecord m_record; // the last state taken
    bool m_haveRecord = false;
    // A sign-in that wants a picture code, told once until the account plays again.
    bool m_pictureTold = false;
    // Refusals of the sign-in made again since the account last played; the second is told (the first try
    // after a back-off was refused too), once.
    int m_refusals = 0;
    bool m_refusalTold = false;
    // The outage: since when (the clock's Unix ms; 0: none), and whether its message went out.
    qint64 m_goneSinceMs = 0;
    bool m_goneTold = false;
    std::atomic<qint64> m_goneDueMonotonicMs{0}; // when its message falls due; 0: no message due
    bool m_updateTold = false;
    QDate m_summaryDone; // the last day whose summary was sent (read from its file once)
    bool m_summaryDoneRead = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};
