#pragma once

#include "state/StatusRecord.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>

class Clock;
class EarningsLedger;
class ShownState;
struct EarningsDelta;

// Keeps the signed-in account's status record (tallo/NUMBER/status.json) for the readers that play
// nothing. Lives on the UI thread beside the shown state, which it reads at each write: the counters,
// the plan, the nickname. The record is written when the state changes and at each sleep; a log line,
// a counter or an earning only changes what the next write says, so a pass costs a handful of writes.
class StatusKeeper : public QObject {
    Q_OBJECT
public:
    StatusKeeper(ShownState& state, Clock& clock, QObject* parent = nullptr);
    ~StatusKeeper() override;

    // The account whose record this is, from its sign-in on. `ledger` (may be null) gives the figures of
    // the day so far; `failedCalls` counts the session's failed game calls.
    void setAccount(const QString& qq, EarningsLedger* ledger, const std::atomic<qint64>* failedCalls);
    const QString& account() const { return m_record.account; }

    // A new state. until: UTC Unix seconds, 0 for none; text: what it does (playing; empty: the last log line)
    // or why (stopped, ended; signing in again: the last refusal). Written when anything of it changed.
    void setState(StatusRecord::State state, qint64 until = 0, const QString& text = {});
    // Earnings as the ledger gets them (after it: the ledger's write comes first, the record's figures are
    // only read at the next write).
    void addEarnings(const EarningsDelta& delta);
    // Waiting for a picture code: where the picture is and which file the code is read from.
    void setPictureCode(const QString& picture, const QString& codeFile);
    // The program ends; written at once, and nothing changes the record afterwards.
    void end(const QString& why = {});

    // Off: the record is followed as ever and never written (what the records cost is measured against this).
    void setKept(bool kept) { m_kept = kept; }

    // The CPU time the keeper's own work has taken on its thread, in nanoseconds: following the state, making
    // and writing the records (for measuring what they cost a pass).
    qint64 cpuNs() const { return m_cpuNs; }

    const StatusRecord& record() const { return m_record; }
    QString path() const;
    int writes() const { return m_writes; }

    // The state's line as a person reads it, for the record's stateText.
    static QString stateText(const StatusRecord& record, const QDateTime& untilLocal);

signals:
    // A state was taken (a new one, or the same with another time or reason): the record as it now stands.
    void stateTaken(const StatusRecord& record);
    // A record could not be written (said once per account; the play goes on).
    void writeFailed(const QString& text);

private:
    void onPlanChanged();
    void onStartButtonChanged();
    qint64 utcNow() const;
    void switchTo(const QString& qq);
    void rollDay();
    void write();

    ShownState& m_state;
    Clock& m_clock;
    StatusRecord m_record;
    const std::atomic<qint64>* m_failedCalls = nullptr;
    qint64 m_failedAtDayStart = 0;
    qint64 m_dayEndsUtc = 0;         // when the game day of today's figures ends
    qint64 m_dayEndsMonotonicMs = 0; // the same on the monotonic clock
    qint64 m_lures = 0;
    qint64 m_upgrades = 0;
    QString m_lastLine;
    bool m_userStopped = false; // 停止 pressed: the worker's own reports wait for 开始
    bool m_ended = false;
    bool m_kept = true;
    bool m_writeFailed = false;
    int m_writes = 0;
    qint64 m_cpuNs = 0;
    int m_depth = 0; // entries into the keeper on the stack: only the outermost counts its time

    class Spent;
};
