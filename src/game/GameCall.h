#pragma once

#include "game/AnswerValue.h"
#include "net/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Decompressor;
class HostSettings;
struct GameSession;
class ShownState;
class UiHandOver;

enum class GameNetwork { Qzone, Pengyou };
// Which of a network's servers: the main game API (and start page), the secondary API (store
// visits, item collection), the friend lists.
enum class GameService { Game, Api, Friend };
// The worker's three cookie strings: of the QQ sign-in, of the Qzone and of the Pengyou start page.
enum class CookieString { SignIn, Qzone, Pengyou };

using FormLines = std::vector<std::pair<QString, QString>>;

// What a handler gets to read.
struct CallAnswer {
    AnswerDocument document;          // JSON answers: the parsed answer (the same one the call's slot holds)
    QByteArray body;                  // the body as received, inflated
    QString cookies;                  // CollectCookies of the call's client, when the call collects them
    std::shared_ptr<LongAnswer> list; // a call with a long list: the answer, whose root is `document`

    // The parsed answer; a raw call has none, and reading it fails the call.
    const AnswerValue& root() const;
    // The answer of a call with a long list; any other call has none, and reading it fails the call.
    LongAnswer& longList() const;
};

// A game call is data: where it goes, what it sends, where its answer is kept, who reads it and
// what the log says when anything fails.
struct GameCall {
    enum class Method { Get, Post };
    enum class Reading { Json, Raw };             // Raw: static files, start pages, anything not JSON
    enum class Slot { Answer, EventAnswer, Own }; // Own: kept only for this call's handler

    QString hostSetting; // e.g. "QzoneGameHost"
    CookieString cookies = CookieString::Qzone;
    Method method = Method::Post;
    QString pathAndQuery; // sent as it is, e.g. "/?c=goder&a=invitGuest"
    FormLines lines;      // POST: key=value lines in this order, sent without percent-encoding
    Reading reading = Reading::Json;
    Slot slot = Slot::Answer;
    bool collectsCookies = false; // the answer's cookies are read (the start pages); others skip it
    // Json: the root's member that holds a long list (a friend list of thousands). Its members are not
    // in the tree the handler and the slot get: the handler reads them one at a time from
    // CallAnswer::longList(), so the answer is never held whole as a tree.
    QString longList;
    // On the calling thread once the whole answer is in, before it is read.
    std::function<void()> arrived;
    // On the UI thread while the caller waits; an exception it throws fails the call.
    std::function<void(const CallAnswer&)> handler;
    // The one log line of a failed call; empty for the few calls that drop failures silently.
    QString failureLine;
    int silenceMs = GameSilenceMs;

    // Host and cookie string chosen together from the network.
    static GameCall post(GameNetwork network, GameService service, const QString& pathAndQuery);
    static GameCall get(GameNetwork network, GameService service, const QString& pathAndQuery);
    // Calls made with the sign-in's cookies: static files, the open key exchange, the start pages.
    static GameCall getSignedIn(const QString& hostSetting, const QString& pathAndQuery);

    static QString hostSettingFor(GameNetwork network, GameService service);
    static CookieString cookiesFor(GameNetwork network);
};

// How one worker's calls fare on the network. A call that fails for a network reason (no
// connection, a time-out) adds to a run of such failures; any answer ends the run, whatever it says
// (an error status and a refusal by the game came from a server that was reached). From
// FailuresBeforeWait failures in a row on, the network counts as gone: the next call of a worker's
// thread stops there and writes one line; after a wait that doubles from FirstProbeMs to
// LongestProbeMs a probe is sent, alone, until something answers it — a GET of "/" on the call's host,
// which changes nothing there, never the held call, which may act (a purchase the server took before
// the time-out would act twice). Then one line says so and the held call is sent once, as if nothing
// had happened. The waits are the worker's pause points, so Stop ends them at once.
// Calls of any other thread (the window's) never wait: they fail as before.
class NetworkWatch {
public:
    // Two: an hour without a network then costs at most 2 failed calls and 9 probes.
    static constexpr int FailuresBeforeWait = 2;
    static constexpr qint64 FirstProbeMs = 30000;
    static constexpr qint64 LongestProbeMs = 600000;

    // The curl results that say the network let the call down rather than a server.
    static bool IsNetworkResult(int curlResult);

    bool isDown() const { return m_failures.load() >= FailuresBeforeWait; }
    // Whether a gone network is waited out at all; off while the sign-in's first steps run, which
    // each say their failure and go on, as they always have.
    bool waits() const { return m_waits.load(); }
    void setWaits(bool waits) { m_waits = waits; }
    int failuresInARow() const { return m_failures.load(); }
    void networkFailed() { ++m_failures; }
    void answered() { m_failures = 0; }

    // Told on the waiting thread when a call begins (true) and ends (false) waiting for the network;
    // set before any call is sent.
    void setWaitListener(std::function<void(bool waiting)> listener) { m_waitListener = std::move(listener); }
    void waiting(bool waiting) const
    {
        if (m_waitListener)
            m_waitListener(waiting);
    }

private:
    std::function<void(bool)> m_waitListener;
    std::atomic<int> m_failures{0};
    std::atomic<bool> m_waits{true};
};

// What answer handlers leave to the thread that sent their call. A handler runs on the UI thread while
// that thread waits; a call its answer makes necessary (a prop bought and the guest served again, the
// task bonus, the daily events the start page names) must not be sent from there, where it would hold
// the window. The handler adds it here instead, as its last step, and the runner carries it out on the
// calling thread as soon as the handler has returned, before the call that led to it ends: the same
// requests and lines in the same order, only the waiting thread differs.
class FollowUps {
public:
    // During a handler: kept for the runner. Anywhere else (a handler called without a runner): now.
    void add(std::function<void()> work);

    // For the runner: marks a handler running (UI thread) ...
    class During {
    public:
        explicit During(FollowUps* followUps);
        ~During();
        During(const During&) = delete;
        During& operator=(const During&) = delete;

    private:
        FollowUps* m_followUps;
    };
    // ... and takes what was added since `mark` (a size() taken before the handler ran).
    size_t size() const { return m_work.size(); }
    std::vector<std::function<void()>> takeFrom(size_t mark);
    bool inHandler() const { return m_handlers > 0; }

private:
    int m_handlers = 0;
    std::vector<std::function<void()>> m_work;
};

// Everything a call needs from the worker that sends it.
struct CallEnvironment {
    const HostSettings& hosts;
    const UiHandOver& ui;
    Decompressor& decompressor;
    std::function<QString(CookieString)> cookies;
    std::function<void(const QString&)> appendLog; // a hand-over of one log line
    AnswerDocument* answer = nullptr;
    AnswerDocument* eventAnswer = nullptr;
    int silenceMs = 0;                            // when set, in place of each call's own silence limit
    std::atomic<qint64>* failedCalls = nullptr;   // counts the calls that fail
    int deadlineMs = GameDeadlineMs;              // for the whole of each call, redirects and all
    LongAnswerParser* longAnswerParser = nullptr; // when set, long answers are read with it
    NetworkWatch* network = nullptr;              // when set, a gone network is waited out (see there)
    // When set, every answer is judged by SignInCheck: one that says the sign-in has ended sets it,
    // writes the one line that says so (the first time) and throws SignInEnded; while it is set no
    // call is sent.
    std::atomic<bool>* signedOut = nullptr;
    // When set (and not empty), the network's going and coming back are told to the user as well as
    // logged. The session's own, not a copy: an environment is made for every call.
    const std::function<void(const QString& text, bool trouble)>* notify = nullptr;
    // When set, what the handler leaves to the calling thread is carried out there (see FollowUps).
    FollowUps* followUps = nullptr;
    // When set, the earnings a handler adds reach the ledger as one change when it returns (or throws).
    ShownState* state = nullptr;

    static CallEnvironment of(GameSession& session);
};

// The lines joined with "&", blanks around the whole text removed, nothing encoded.
QByteArray FormBody(const FormLines& lines);

// Sends the call on the calling thread (a fresh client), inflates and parses the answer, keeps it in
// the call's slot and hands the handler over to the UI thread. Any failure on the way — network,
// silence, the deadline, status, size, parse, a wrong member, the handler's exception — writes the
// call's failure line once and returns false. A termination of the worker passes through untouched,
// and so does the end of the sign-in (see CallEnvironment::signedOut). On a worker's thread, while the
// environment's network counts as gone, the call first waits for it (see NetworkWatch).
bool RunGameCall(const CallEnvironment& environment, const GameCall& call);
bool RunGameCall(GameSession& session, const GameCall& call);
