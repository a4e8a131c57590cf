#pragma once

#include "game/AnswerValue.h"
#include "game/CallRunner.h"
#include "game/CoinRefusals.h"
#include "game/GameCaller.h"
#include "game/NetworkWatch.h"
#include "net/Decompressor.h"
#include "state/ShownState.h"

#include <QString>

#include <atomic>
#include <functional>
#include <vector>

struct TalloContext;

// One game sign-in's state: what the session bootstrap learns, what every game call sends and
// where its answers are kept. The worker owns one; the game, friends and care code work on it, so
// none of them needs the thread class. The names are the game's own. Its calls are sent with what it
// provides as a GameCaller.
struct GameSession final : GameCaller {
    explicit GameSession(TalloContext& context) : context(context) {}
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    TalloContext& context;

    QString BToken;
    QString GameUid;
    QString Uin;
    QString QQCookie;
    QString GameCookie;
    QString PengyouCookie;
    QString GTk;
    QString OpenId;
    QString OpenKey;
    ::Decompressor Decompressor; // shared by every client of this session
    qint32 ScanCount = 0;
    AnswerDocument Answer;
    AnswerDocument EventAnswer; // the daily events, so they can run while a handler still reads Answer
    RowRef CurrentFriend;
    std::atomic<qint32> OwnStoreType{0}; // also set by a snapshot the floor selector asks for
    RowRef CurrentChair;
    RowRef TargetChair;
    RowRef OtherChair;
    std::atomic<qint32> NextCareTime{0};
    // Why NextCareTime is what it is; written and read by the worker only (the plan is made in its
    // hand-over).
    CareDue nextCareDue;
    // The purchases this sign-in's game refused for want of coins (UI thread: the care calls' handlers
    // and the own-care driver's looks).
    CoinRefusals refusedForCoins;
    std::atomic<qint32> NextWakeTime{0};
    // An answer said the QQ sign-in has ended (SignInCheck): until the worker has signed in again, no
    // game call is sent.
    std::atomic<bool> signedOut{false};
    // A friend list of this sign-in did not load whole (refused, failed, cut short): the roster misses
    // friends. Their entries of the friend cache are written back with every save, or their protection
    // and times would be gone for good (the worker's: filled in the cache load's hand-over while it waits).
    bool friendListFailed = false;
    struct CachedFriend {
        qint32 uid = 0;
        qint32 actionTime = 0;
        bool need = false;
        qint32 leaveTime = 0;
        bool white = false;
    };
    std::vector<CachedFriend> friendCacheKept;
    // Set by the worker that owns this session, unique in the process: its status texts carry it, so
    // the UI thread can tell a text of the current worker from one an earlier worker left behind.
    quint64 workerSerial = 0;
    // How this sign-in's calls fare on the network; a gone network is waited out by the worker's calls.
    NetworkWatch network;
    // While a roster loads, its two lists are read with one parser; none otherwise.
    std::unique_ptr<LongAnswerParser> listParser;

    // The daily events, started at the end of ReadUserBasicInfo with the init object's "result", on the
    // thread that opened the start page once its handling is over. Wired in by the worker: they belong
    // to the own-floor care above this layer.
    std::function<void(const AnswerValue& result)> startDailyEvents;

    // What this session's answer handlers leave to the thread that sent their calls (see FollowUps).
    FollowUps followUps;
    // From a handler, as its last step: `work` runs on the calling thread once the handler has returned.
    void afterAnswer(std::function<void()> work) { followUps.add(std::move(work)); }

    // A log line and the status text, carried out on the UI thread in order; neither waits.
    void appendLog(const QString& text) const;
    void showStatus(const QString& text) const;
    // A wait; on the worker's thread it is a pause point.
    void delay(qint64 ms) const;
    // Beijing time now, on the session's clock.
    qint32 now() const;

    const HostSettings& hostSettings() const override;
    const UiHandOver& uiHandOver() const override;
    ShownState& shownState() const override;
    ::Decompressor& answerDecompressor() override { return Decompressor; }
    QString cookieString(CookieString which) const override;
    void logLine(const QString& text) const override { appendLog(text); }
    AnswerDocument* answerSlot(GameCall::Slot slot) override;
    NetworkWatch& networkWatch() override { return network; }
    std::atomic<bool>& signInEnded() override { return signedOut; }
    FollowUps& handlerFollowUps() override { return followUps; }
    LongAnswerParser* longAnswerParser() const override { return listParser.get(); }
    int callSilenceMs() const override;
    std::atomic<qint64>& failedCallCount() override;
    const std::function<void(const QString& text, bool trouble)>& outageTeller() const override;
};
