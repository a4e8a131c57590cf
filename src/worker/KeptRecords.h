#pragma once

#include "state/KeptLog.h"
#include "worker/StatusKeeper.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Clock;
class EarningsLedger;
class QDateTime;
class ShownState;
struct EarningsDelta;
struct TalloContext;

// What the program keeps of its play beside the window, on the UI thread: every log line in a file per
// Beijing day, the earnings ledger, and the account's status record, which the worker's state is
// reported to.
class KeptRecords : public QObject {
    Q_OBJECT
public:
    // Takes over the context's reportState: the worker's state goes to the status record.
    explicit KeptRecords(TalloContext& context, QObject* parent = nullptr);
    ~KeptRecords() override;

    // The account signed in: its lines go to its own folder from now on (lines of another account, or of
    // none, stay in their own file).
    void setAccount(const QString& qq);
    // The account that plays: the statistics strip counts for it and its ledger is opened.
    void playFor(const QString& qq);

    // Where every log line is kept as well, one file per Beijing day: the signed-in account's own folder
    // (tallo/NUMBER/logs/); before any sign-in, the data folder's logs/, which is otherwise left as it is.
    static QString logFolder();
    static QString logFolderOf(const QString& qq);
    QString keptLogFolder() const;

    // The account's status record (tallo/NUMBER/status.json), kept from its sign-in on.
    StatusKeeper& status() { return m_status; }
    // The program is signing this account in (before its sign-in is done): the record says so from now on.
    void noteSigningIn(const QString& qq);
    // The playing account's earnings ledger; nullptr before sign-in, before the account's first earning
    // ever, or when it could not be opened.
    EarningsLedger* ledger() const { return m_ledger.get(); }
    // The account the ledger is of: the signed-in one, unless its sign-in stopped before the game began.
    const QString& ledgerQQ() const { return m_ledgerQQ; }
    bool ledgerPending() const { return m_ledgerPending; }

private:
    void keepLine(const QString& line, const QDateTime& stamp);
    // The statistics strip counts for one account at a time, as the ledger does: from zero for another.
    void countFor(const QString& qq);
    void openLedger(const QString& qq);
    void createLedger();
    void recordEarnings(const EarningsDelta& delta);
    // A trouble with a file of ours, as one line of the log (posted: it may arise while a line is logged).
    void reportTrouble(const QString& text);

    Clock& m_clock;
    ShownState& m_state;
    TalloContext& m_context;
    QString m_account; // the signed-in account; empty before any sign-in
    std::optional<KeptLog> m_keptLog;
    bool m_keptLogFailed = false;
    StatusKeeper m_status;
    std::unique_ptr<EarningsLedger> m_ledger;
    QString m_ledgerQQ;
    QString m_countedQQ;          // the account the statistics strip counts for
    bool m_ledgerPending = false; // the account has no ledger file yet: made at its first earning
    bool m_ledgerWriteFailed = false;
    // Read and cleared on the UI thread only; the worker's thread merely carries it along.
    std::shared_ptr<KeptRecords*> m_alive = std::make_shared<KeptRecords*>(this);
};
