#pragma once

#include "timers/Countdown.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class GameWorker;
class PictureCodeSource;
class StatusKeeper;
struct TalloContext;

// The worker's life on the UI thread: one GameWorker per game sign-in, replaced at the next one, started
// and stopped by 开始/停止, shown in the window's words. It also gives the worker what it asks of the UI
// thread: the countdown of its sleeps, its status texts (only the current worker's, only while it plays)
// and a sign-in made again when the QQ sign-in has ended.
class WorkerHost : public QObject {
    Q_OBJECT
public:
    // Takes over the context's startCountdown, showStatus, signInAgain and notify; the status record is
    // told of a sign-in made again.
    WorkerHost(TalloContext& context, StatusKeeper& status, QObject* parent = nullptr);
    ~WorkerHost() override;

    GameWorker* current() const { return m_worker.get(); }

    // Ends the current worker (its last hand-overs run meanwhile) and starts one for this sign-in.
    void replace(const QString& qq, const QString& cookies);
    // Ends the current worker at its next pause point (its pending hand-overs still run) and releases it.
    void stop();

    enum class StartAction {
        NotSignedIn,      // nobody has signed in yet
        OpenTimingDialog, // the account has no timing file yet
        NoWorker,         // signed in without the game box
        WorkerStopped,    // the worker has ended (an error stopped it): only a new sign-in plays again
        Started,
        Stopped,
    };
    // Starts or stops as the worker's own state says, whatever the caption reads; after a stop the
    // friend cache is saved. Never NotSignedIn or OpenTimingDialog.
    StartAction startOrStop();

    // The worker's state in the window's words: the status bar shows it whenever it changes (the
    // worker's own texts and the countdown follow while it plays), the tray's tool tip in short.
    QString stateText() const;
    QString stateLabel() const;
    // The sleep's end, while the worker plays and sleeps towards it (Beijing Unix time); 0 otherwise.
    qint32 nextWakeTime() const;

    // When a sign-in has ended the worker signs the account in again by itself, with this password
    // field (the remembered digest or the password; empty: none). Asked on the UI thread. Unset, it is
    // the digest the account has remembered with "记住密码".
    std::function<QString(const QString& qq)> passwordFor;
    // Where the picture code of such a sign-in comes from; none: an account that needs one waits for
    // a sign-in by hand. Set before the worker plays; it must outlive the workers.
    PictureCodeSource* pictureCodes = nullptr;

signals:
    void replaced();
    // The worker's state changed (started, stopped, waiting for the network, signing in again, ended,
    // replaced): the caption of 开始/停止 and the status text follow it.
    void stateChanged();
    // A turn the play took by itself that the user should hear of beside the log (UI thread): the
    // sign-in renewed or refused, the network gone or back. trouble: it needs the user's eye.
    void notice(const QString& text, bool trouble);

private:
    // The caption, the button's enabling and, when the state is another, the status text, from the
    // worker's state (UI thread).
    void showState();
    // Whether the play's own texts (the worker's status, its countdown) may show now: only those of
    // the current worker while it plays, so none outlives a stop, an outage or a change of account.
    bool playTextsShown(quint64 worker) const;

    TalloContext& m_context;
    StatusKeeper& m_status;
    std::unique_ptr<GameWorker> m_worker;
    QString m_shownStateText;                  // the state text last put in the status bar
    std::atomic<quint64> m_countdownSerial{0}; // the latest countdown's; an earlier one's texts are not shown
    Countdowns m_countdowns;                   // the sleeps' countdowns; ended with the host
    // Read and cleared on the UI thread only; countdown threads merely carry it along.
    std::shared_ptr<WorkerHost*> m_alive = std::make_shared<WorkerHost*>(this);
};
