#pragma once

#include "game/AnswerValue.h"
#include "game/GameCall.h"

#include <QString>

#include <atomic>
#include <functional>

class Decompressor;
class FollowUps;
class HostSettings;
class NetworkWatch;
class ShownState;
class UiHandOver;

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
