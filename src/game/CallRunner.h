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
    const std::function<void(const QString& text, bool trouble)>* notice = nullptr;
    // The sign-in the call is sent for, when there is one. Then every answer is judged by SignInCheck:
    // one that says the sign-in has ended sets its mark, writes the one line that says so (the first
    // time) and throws SignInEnded, and while the mark is set no call is sent; long answers are read
    // with its parser; what a handler leaves to the calling thread is carried out there (see
    // FollowUps); and the earnings a handler adds reach the ledger as one change when it returns (or
    // throws).
    GameCaller* signIn = nullptr;

    static CallEnvironment of(GameCaller& caller);
};

// Sends the call on the calling thread (a fresh client), inflates and parses the answer, keeps it in
// the call's slot and hands the handler over to the UI thread. Any failure on the way — network,
// silence, the deadline, status, size, parse, a wrong member, the handler's exception — writes the
// call's failure line once and returns false. A termination of the worker passes through untouched,
// and so does the end of the sign-in (see CallEnvironment::signIn). On a worker's thread, while the
// environment's network counts as gone, the call first waits for it (see NetworkWatch).
bool runGameCall(const CallEnvironment& environment, const GameCall& call);
bool runGameCall(GameCaller& caller, const GameCall& call);
