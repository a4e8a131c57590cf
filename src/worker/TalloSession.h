#pragma once

#include "core/HandOver.h"
#include "game/TalloContext.h"
#include "settings/Settings.h"
#include "state/KeptLog.h"
#include "state/ShownState.h"
#include "timers/Countdown.h"
#include "worker/StatusKeeper.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class EarningsLedger;
class GameWorker;
class MinuteClock;
class PictureCodeSource;

// The main window's session state and the flows that do not need a window: what happens after a
// successful sign-in, the Start/Stop button, worker replacement. The desktop window and the
// headless runner both drive one of these; it lives on the UI thread.
class TalloSession : public QObject {
    Q_OBJECT
public:
    explicit TalloSession(Clock& clock, HostSettings hosts, QObject* parent = nullptr);
    ~TalloSession() override;

    ShownState& state() { return m_state; }
    const UiHandOver& ui() const { return m_ui; }
    TalloContext& context() { return m_context; }
    Clock& clock() const { return m_clock; }

    bool SignedIn() const { return m_signedIn; }
    const QString& CurrentQQ() const { return m_currentQQ; }
    bool QuietClose() const { return m_quietClose; }
    void setQuietClose(bool quiet) { m_quietClose = quiet; }
    GameWorker* Worker() const { return m_worker.get(); }

    // The two settings records (written here on the UI thread, read whole by the worker and the minute clock).
    SettingsHolder<ConfigSettings> configSettings;
    SettingsHolder<TimeSettings> timeSettings;

    // Steps after a successful sign-in: record the account, load both settings files, start the
    // minute clock and, when startGame, replace the worker. Returns false (with the message) when
    // the options file cannot be read; the later steps are then not carried out.
    bool afterSignIn(const QString& qq, const QString& cookies, bool startGame, QString* error = nullptr);

    // Settings files of CurrentQQ (nothing while nobody is signed in).
    bool LoadConfigSettings(QString* error = nullptr);
    bool SaveConfigSettings(QString* error = nullptr);
    void LoadTimeSettings();
    bool SaveTimeSettings(QString* error = nullptr);
    bool timingFileExists() const;

    enum class StartAction {
        NotSignedIn,      // nobody has signed in yet
        OpenTimingDialog, // the account has no timing file yet
        NoWorker,         // signed in without the game box
        WorkerStopped,    // the worker has ended (an error stopped it): only a new sign-in plays again
        Started,
        Stopped,
    };
    // ButtonStartClick without the dialog: tells the window when to open the timing dialog. Starts
    // or stops as the worker's own state says, whatever the caption reads.
    StartAction startOrStop();

    // The worker's state in the window's words: the status bar shows it whenever it changes (the
    // worker's own texts and the countdown follow while it plays), the tray's tool tip in short.
    QString workerStateText() const;
    QString workerStateLabel() const;
    // The sleep's end, while the worker plays and sleeps towards it (Beijing Unix time); 0 otherwise.
    qint32 nextWakeTime() const;

    // Ends the current worker at its next pause point (its pending hand-overs still run) and releases it.
    void stopWorker();

    // Where every log line is kept as well, one file per Beijing day: the signed-in account's own folder
    // (tallo/NUMBER/logs/); before any sign-in, the data folder's logs/, which is otherwise left as it is.
    static QString logFolder();
    static QString logFolderOf(const QString& qq);
    QString keptLogFolder() const;
    // The account's status record (tallo/NUMBER/status.json), kept from its sign-in on.
    StatusKeeper& status() { return m_status; }
    // The program is signing this account in (before afterSignIn): the record says so from now on.
    void noteSigningIn(const QString& qq);
    // The signed-in account's earnings ledger; nullptr before sign-in, before the account's first
    // earning ever, or when it could not be opened.
    EarningsLedger* ledger() const { return m_ledger.get(); }
    // The account the ledger is of: the signed-in one, unless its sign-in stopped before the game began.
    const QString& ledgerQQ() const { return m_ledgerQQ; }
    bool ledgerPending() const { return m_ledgerPending; }

    // Set by the owner: how the program closes quietly and how the computer is powered off.
    std::function<void()> closeQuietly;
    std::function<bool()> shutDownSystem;

    // When a sign-in has ended the worker signs the account in again by itself, with this password
    // field (the remembered digest or the password; empty: none). Asked on the UI thread. Unset, it is
    // the digest the account has remembered with "记住密码".
    std::function<QString(const QString& qq)> passwordFor;
    // Where the picture code of such a sign-in comes from; none: an account that needs one waits for
    // a sign-in by hand. Set before the worker plays; it must outlive the session's workers.
    PictureCodeSource* pictureCodes = nullptr;

signals:
    void signedInChanged();
    void workerReplaced();
    // The worker's state changed (started, stopped, waiting for the network, signing in again, ended,
    // replaced): the caption of 开始/停止 and the status text follow it.
    void workerStateChanged();
    // A turn the play took by itself that the user should hear of beside the log (UI thread): the
    // sign-in renewed or refused, the network gone or back. trouble: it needs the user's eye.
    void noticed(const QString& text, bool trouble);

private:
    void startMinuteClock();
    // The caption, the button's enabling and, when the state is another, the status text, from the
    // worker's state (UI thread).
    void showWorkerState();
    // Whether the play's own texts (the worker's status, its countdown) may show now: only those of
    // the current worker while it plays, so none outlives a stop, an outage or a change of account.
    bool playTextsShown(quint64 worker) const;
    void keepLine(const QString& line, const QDateTime& stamp);
    // The statistics strip counts for one account at a time, as the ledger does: from zero for another.
    void countFor(const QString& qq);
    void openLedger(const QString& qq);
    void createLedger();
    void recordEarnings(const EarningsDelta& delta);
    // A trouble with a file of ours, as one line of the log (posted: it may arise while a line is logged).
    void reportTrouble(const QString& text);

    Clock& m_clock;
    ShownState m_state;
    UiHandOver m_ui;
    TalloContext m_context;
    bool m_signedIn = false;
    QString m_currentQQ;
    bool m_quietClose = false;
    std::unique_ptr<GameWorker> m_worker;
    QString m_shownStateText;                  // the state text last put in the status bar
    std::atomic<quint64> m_countdownSerial{0}; // the latest countdown's; an earlier one's texts are not shown
    std::unique_ptr<MinuteClock> m_minuteClock;
    Countdowns m_countdowns; // the sleeps' countdowns; ended with the session
    std::optional<KeptLog> m_keptLog;
    bool m_keptLogFailed = false;
    StatusKeeper m_status{m_state, m_clock};
    std::unique_ptr<EarningsLedger> m_ledger;
    QString m_ledgerQQ;
    QString m_countedQQ;          // the account the statistics strip counts for
    bool m_ledgerPending = false; // the account has no ledger file yet: made at its first earning
    bool m_ledgerWriteFailed = false;
    // Read and cleared on the UI thread only; countdown threads merely carry it along.
    std::shared_ptr<TalloSession*> m_alive = std::make_shared<TalloSession*>(this);
};
