#pragma once

#include "core/PauseGate.h"
#include "game/GameSession.h"
#include "state/ShownState.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <vector>

class QThread;
struct TalloContext;

// The bot. One per game sign-in: its construction runs the session bootstrap on the UI thread and
// leaves it paused; from the first "开始" on, its own thread plays pass after pass.
class GameWorker : public QObject {
    Q_OBJECT
public:
    GameWorker(const QString& qq, const QString& cookies, TalloContext& context);
    ~GameWorker() override; // only once the thread has ended (see waitUntilEnded)

    // Requests from the main window; they take effect at the worker's pause points.
    void run(); // start the first time, continue later
    void pause();
    void terminate();
    bool isPaused() const; // held at a pause point
    bool isEnded() const;  // thread body returned (or never started and terminated)
    bool hasStarted() const { return m_started; }

    // UI thread: serve hand-overs until the worker is held at a pause point (or has ended).
    void waitUntilPaused();
    // UI thread: serve hand-overs until the thread has ended.
    void waitUntilEnded();

    // Hand-overs: log line and status text, carried out on the UI thread; waits until done.
    void AppendLog(const QString& text) { m_session.AppendLog(text); }
    void ShowStatus(const QString& text) { m_session.ShowStatus(text); }
    // A wait of the worker; a pause point on its thread.
    void Delay(qint64 ms) { m_session.Delay(ms); }
    qint32 now() const { return m_session.now(); }

    // The earliest wake time: NextCareTime, shortened by the ActionTime of every friend that has
    // one and is not protected.
    static qint32 ComputeWakeTime(qint32 nextCareTime, const std::vector<FriendRow>& friends);

    TalloContext& context() const { return m_context; }

    // The game state of this sign-in, which the game, friends and care code work on.
    GameSession& session() { return m_session; }
    const GameSession& session() const { return m_session; }

signals:
    void parked();
    void ended();
    // A pass has saved the friend cache and fixed its wake time (emitted on the worker's thread).
    void passFinished();
    // An error ended the worker a second time within RestartWindowMs: it stays stopped (emitted on
    // the worker's thread, after its line; the window tells the user).
    void stoppedAfterError(const QString& why);

public:
    // An error that ends the worker's passes restarts it once, with its bootstrap; another within
    // this time of that restart leaves it stopped.
    static constexpr qint64 RestartWindowMs = 3600000;

private:
    // Bootstrap steps and the steps of a pass, filled in by the game subsystems.
    void DeriveGTk();
    void LoadGameConfig();
    void LoadLanguage();
    void ExchangeOpenKey();
    void OpenQzoneStartPage();
    void OpenPengyouStartPage();
    void LoadFriendRoster();
    void CareForOwnFloors();
    void ScanFriends();

public:
    void SaveFriendCache();
    // The snapshot of an own floor. From the UI thread (the floor selector) it keeps its answer to
    // itself and serves no events while it runs, so a worker call in progress is neither read nor
    // answered in between: the worker's waiting hand-over runs only once the snapshot is done.
    void ReadOwnStore(qint32 floorId);
    // The friend building tab's floor, by the same rule (UI thread).
    void ViewFriendFloor(const QString& floorId, bool qzone);

private:
    // The thread's body: passes, and one restart after an error.
    void Execute();
    // Pass after pass until an error or a termination ends them (worker thread).
    void runPasses();
    // The bootstrap again on the worker's thread, after an error ended the passes.
    void rebootstrap();
    // The steps of a new game day: the Qzone start page and the daily events (worker thread).
    void startNewDay();
    // The Qzone start page from the worker's thread: the daily events its basic information starts
    // run here afterwards, with their waits, not in the UI thread's hand-over.
    void openQzoneStartPageHere();
    // One pass: own care when due, the friends, the plan and the sleep to its wake time.
    void playPass();
    // After the sign-in has ended: sign in again (with back-off) and renew the session.
    void SignInAgain();
    void renewSession();
    // A "[系统]" line of a turn the play took by itself, told to the user as well (context.notify).
    void tellUser(const QString& text, bool trouble);
    // The one log line and the status text of a worker that an error ended (worker thread).
    void reportStopped(const QString& why);

    TalloContext& m_context;
    GameSession m_session;
    PauseGate m_gate;
    QThread* m_thread = nullptr;
    bool m_started = false;
    // Sign-ins made again since the last pass finished (worker thread).
    int m_signInsWithoutPass = 0;
    std::atomic<bool> m_ended{false};
    qint64 m_day = 0; // the game day whose per-day steps have run (worker thread after construction)
    // Set while the worker's thread opens the start page: the daily events wait for the call to end.
    bool m_holdDailyEvents = false;
    AnswerDocument m_heldAnswer; // keeps the held result alive
    const AnswerValue* m_heldResult = nullptr;
};
