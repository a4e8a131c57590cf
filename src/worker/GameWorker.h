#pragma once

#include "core/PauseGate.h"
#include "game/GameSession.h"
#include "state/ShownState.h"
#include "state/StatusRecord.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

class QThread;
struct TalloContext;

// The bot. One per game sign-in: constructed, its own thread starts at once and runs the session
// bootstrap (each step's line as it happens), then holds paused with 开始 enabled; from the first
// "开始" on, it plays pass after pass. The window's own game reads and friend-cache saves run on that
// thread as well, at its next pause point, so they never interleave with its calls and never hold
// the window.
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

    // A log line and the status text, carried out on the UI thread in order; neither waits.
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

    // Each of these, asked from another thread (the window), runs on the worker's thread at its next
    // pause point and returns at once; `done`, when given, is then called on the UI thread, whether the
    // request ran or the worker ended first. From the worker's own thread they run at once.
    // The friend cache, saved (after 停止, after a friend's protection changed).
    void SaveFriendCache(std::function<void()> done = {});
    // The snapshot of an own floor (the floor selector).
    void ReadOwnStore(qint32 floorId, std::function<void()> done = {});
    // The friend building tab's floor.
    void ViewFriendFloor(const QString& floorId, bool qzone, std::function<void()> done = {});

private:
    // The thread's body: the bootstrap, the passes, and one restart after an error.
    void Execute();
    // What the sign-in opens, in order: all of it at the start (and again after an error); only what
    // depends on the sign-in when it was made again (the game's tables and the friend roster stay).
    enum class Bootstrap { Whole, Renewal };
    void bootstrap(Bootstrap kind);
    // Pass after pass until an error or a termination ends them (worker thread).
    void runPasses();
    // The steps of a new game day: the Qzone start page and the daily events (worker thread).
    void startNewDay();
    // Runs `asked` as the public requests above describe.
    void atPausePoint(std::function<void()> asked, std::function<void()> done);
    // One pass: own care when due, the friends, the plan and the sleep to its wake time.
    void playPass();
    // After the sign-in has ended: sign in again (with back-off) and renew the session.
    void SignInAgain();
    void renewSession();
    // A "[系统]" line of a turn the play took by itself, told to the user as well (context.notify).
    void tellUser(const QString& text, bool trouble);
    // What the play does now, for the status record (posted; worker thread).
    void reportState(StatusRecord::State state, qint32 until = 0, const QString& text = {});
    // The one log line and the status text of a worker that an error ended (worker thread).
    void reportStopped(const QString& why);

    TalloContext& m_context;
    GameSession m_session;
    PauseGate m_gate;
    QThread* m_thread = nullptr;
    bool m_started = false; // 开始 has been pressed once
    // Sign-ins made again since the last pass finished (worker thread).
    int m_signInsWithoutPass = 0;
    std::atomic<bool> m_ended{false};
    qint64 m_day = 0; // the game day whose per-day steps have run (worker thread)
};
