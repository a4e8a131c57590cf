#pragma once

#include "core/PauseGate.h"
#include "game/GameSession.h"
#include "state/StatusRecord.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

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
    // Asked to play and not asked to pause or end: what 停止 would stop. This, not a caption, is
    // the record of whether the worker runs.
    bool isRunning() const;

    // What the worker is doing; with isRunning() it is what the window shows of it.
    enum class Activity {
        Starting,          // opening the game (the sign-in's bootstrap, or again after an error)
        Playing,           // its passes, the sleeps between them included
        WaitingForNetwork, // a call waits for the network to come back
        SigningInAgain,    // the QQ sign-in ended: signing in again, or waiting to try again
        Stopped,           // an error ended it for good (stoppedWhy() says which)
        Ended,             // asked to end: it has or is about to
    };
    Activity activity() const { return m_activity.load(); }
    QString stoppedWhy() const;
    // Tells this worker apart from every other one of the process, in texts it posted to the UI thread.
    quint64 serial() const { return m_session.workerSerial; }

    // UI thread: serve hand-overs until the worker is held at a pause point (or has ended).
    void waitUntilPaused();
    // UI thread: serve hand-overs until the thread has ended.
    void waitUntilEnded();

    // The game state of this sign-in, which the game, friends and care code work on.
    GameSession& session() { return m_session; }
    const GameSession& session() const { return m_session; }

signals:
    void parked();
    void ended();
    // isRunning() or activity() changed (emitted on the thread that changed it: the UI thread for
    // run/pause/terminate, the worker's own for the activity).
    void stateChanged();
    // A pass has saved the friend cache and fixed its wake time (emitted on the worker's thread).
    void passFinished();
    // An error ended the worker a second time within RestartWindowMs: it stays stopped (emitted on
    // the worker's thread, after its line; the window tells the user).
    void stoppedAfterError(const QString& why);

public:
    // An error that ends the worker's passes restarts it once, with its bootstrap; another within
    // this time of that restart leaves it stopped.
    static constexpr qint64 RestartWindowMs = 3600000;
    // A start page still on the day before is asked again this much later; one that shows no day and
    // no event is taken for a day without events at the StartPageLooks-th look.
    static constexpr qint32 StartPageAgainSeconds = 300;
    static constexpr int StartPageLooks = 3;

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
    void execute();
    // What the sign-in opens, in order: all of it at the start (and again after an error); only what
    // depends on the sign-in when it was made again (the game's tables and the friend roster stay).
    enum class Bootstrap { Whole, Renewal };
    void bootstrap(Bootstrap kind);
    // Pass after pass until an error or a termination ends them (worker thread).
    void runPasses();
    // The steps of a new game day: the Qzone start page and the daily events (worker thread).
    void startNewDay();
    // The day's events are not done yet, and it is time to ask the start page (again).
    bool dayEventsDue() const;
    // After a start page was opened: its day is done when the page showed that day's events, or else
    // it is asked again StartPageAgainSeconds later (with a line saying so).
    void noteStartPage();
    // Runs `asked` as the public requests above describe.
    void atPausePoint(std::function<void()> asked, std::function<void()> done);
    // One pass: own care when due, the friends, the plan and the sleep to its wake time.
    void playPass();
    // After the sign-in has ended: sign in again (with back-off) and renew the session.
    void signInAgain();
    void renewSession();
    // A "[系统]" line of a turn the play took by itself, told to the user as well (context.notice).
    void notice(const QString& text, bool trouble);
    // What the play does now, for the status record (posted; worker thread).
    void reportState(StatusRecord::State state, qint32 until = 0, const QString& text = {});
    // The one log line of a worker that an error ended (worker thread).
    void reportStopped(const QString& why);
    // Returns the activity it replaces.
    Activity setActivity(Activity activity);

    TalloContext& m_context;
    GameSession m_session;
    PauseGate m_gate;
    QThread* m_thread = nullptr;
    bool m_started = false; // 开始 has been pressed once
    // Sign-ins made again since the last pass finished (worker thread).
    int m_signInsWithoutPass = 0;
    std::atomic<bool> m_ended{false};
    std::atomic<Activity> m_activity{Activity::Starting};
    Activity m_beforeNetworkWait = Activity::Playing; // worker thread
    mutable std::mutex m_whyMutex;
    QString m_stoppedWhy;
    // Worker thread: the game day whose events are done; the day last asked for, how often, and when
    // to ask again; what the last start page showed.
    qint64 m_day = -1;
    qint64 m_askedDay = -1;
    int m_asks = 0;
    qint32 m_askAgainAt = 0;
    struct StartPageSeen {
        bool answered = false;     // its answer was read
        std::optional<qint64> day; // the day of its events, when it showed
    };
    StartPageSeen m_startPage;
};
