#pragma once

#include "game/AnswerValue.h"
#include "game/GameCall.h"
#include "net/HttpClient.h"

#include <QString>

#include <atomic>
#include <functional>
#include <vector>

class Decompressor;
class GameCaller;
class HostSettings;
class NetworkWatch;
class ShownState;
class UiHandOver;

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

// Everything a call needs from whoever sends it, made afresh for each call: by `of` from the sign-in
// it is sent for, or field by field for a call sent without one.
struct CallEnvironment {
    const HostSettings& hosts;
    const UiHandOver& ui;
    Decompressor& decompressor;
    std::function<QString(CookieString)> cookies;
    std::function<void(const QString&)> appendLog; // a hand-over of one log line
    AnswerDocument* answer = nullptr;
    AnswerDocument* eventAnswer = nullptr;
    int silenceMs = 0;                          // when set, in place of each call's own silence limit
    std::atomic<qint64>* failedCalls = nullptr; // counts the calls that fail
    int deadlineMs = GameDeadlineMs;            // for the whole of each call, redirects and all
    NetworkWatch* network = nullptr;            // when set, a gone network is waited out (see there)
    // When set (and not empty), the network's going and coming back are told to the user as well as
    // logged. The session's own, not a copy: an environment is made for every call.
    const std::function<void(const QString& text, bool trouble)>* notify = nullptr;
    // The sign-in the call is sent for, when there is one. Then every answer is judged by SignInCheck:
    // one that says the sign-in has ended sets its mark, writes the one line that says so (the first
    // time) and throws SignInEnded, and while the mark is set no call is sent; long answers are read
    // with its parser; what a handler leaves to the calling thread is carried out there (see
    // FollowUps); and the earnings a handler adds reach the ledger as one change when it returns (or
    // throws).
    GameCaller* signIn = nullptr;

    static CallEnvironment of(GameCaller& caller);
};

// What sending a game call needs of the sign-in it belongs to: the hosts, the hand-over to the UI
// thread, the shown state the handlers read into, the cookies, the log hand-over, the answer slots,
// the outage watch, the sign-in check's mark and the handlers' follow-ups. GameSession provides it;
// code that only sends calls and reads the shown state takes this rather than the whole session.
class GameCaller {
public:
    virtual const HostSettings& hostSettings() const = 0;
    virtual const UiHandOver& uiHandOver() const = 0;
    virtual ShownState& shownState() const = 0;
    // Shared by every client of the sign-in.
    virtual Decompressor& answerDecompressor() = 0;
    virtual QString cookieString(CookieString which) const = 0;
    // A log line, posted to the UI thread in order; it does not wait.
    virtual void logLine(const QString& text) const = 0;
    // Where the calls of `slot` keep their answer; none for GameCall::Slot::Own.
    virtual AnswerDocument* answerSlot(GameCall::Slot slot) = 0;
    virtual NetworkWatch& networkWatch() = 0;
    // Set once an answer says the sign-in has ended; while it is set no call is sent.
    virtual std::atomic<bool>& signInEnded() = 0;
    virtual FollowUps& handlerFollowUps() = 0;
    // While a roster loads, the parser its long lists are read with; none otherwise.
    virtual LongAnswerParser* longAnswerParser() const = 0;
    // The silence limit in place of each call's own (0: each call's own), the count of failed calls
    // and the teller of the network's going and coming back (see CallEnvironment).
    virtual int callSilenceMs() const = 0;
    virtual std::atomic<qint64>& failedCallCount() = 0;
    virtual const std::function<void(const QString& text, bool trouble)>& outageTeller() const = 0;

    virtual ~GameCaller() = default;
};

// Sends the call on the calling thread (a fresh client), inflates and parses the answer, keeps it in
// the call's slot and hands the handler over to the UI thread. Any failure on the way — network,
// silence, the deadline, status, size, parse, a wrong member, the handler's exception — writes the
// call's failure line once and returns false. A termination of the worker passes through untouched,
// and so does the end of the sign-in (see CallEnvironment::signIn). On a worker's thread, while the
// environment's network counts as gone, the call first waits for it (see NetworkWatch).
bool RunGameCall(const CallEnvironment& environment, const GameCall& call);
bool RunGameCall(GameCaller& caller, const GameCall& call);
