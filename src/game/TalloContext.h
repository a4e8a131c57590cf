#pragma once

#include "net/HostSettings.h"
#include "settings/Settings.h"
#include "state/StatusRecord.h"

#include <QString>

#include <atomic>
#include <functional>

class Clock;
struct SignInAttempt;
class ShownState;
class UiHandOver;

// The services a worker and its game calls use, owned by the session (the main window's state).
struct TalloContext {
    Clock& clock;
    ShownState& state;
    const UiHandOver& ui;
    SettingsHolder<TimeSettings>& timeSettings;
    SettingsHolder<ConfigSettings>& configSettings;
    HostSettings hosts;
    // Starts the countdown shown while the worker sleeps towards a Beijing Unix time.
    std::function<void(qint32 target)> startCountdown;
    // Shows a worker's status text (UI thread; `worker` is its serial). Unset: straight into the
    // shown state's status.
    std::function<void(quint64 worker, const QString& text)> showStatus = nullptr;
    // Signs the account in again when its sign-in has ended (worker thread; its waits are pause points).
    std::function<SignInAttempt(const QString& qq)> signInAgain = nullptr;
    // Tells the user, beside the log, of a turn the play took by itself: the sign-in renewed or
    // refused, the network gone or back (any thread; trouble: it needs the user's eye). Unset: nobody
    // to tell but the log.
    std::function<void(const QString& text, bool trouble)> notice = nullptr;
    // What the play is doing, for the account's status record (worker thread; posted, never waited for).
    // until: a Unix time (sleeping until, signing in again at), 0 for none; text: what it does
    // (playing) or why it stopped. Unset: nobody keeps a record.
    std::function<void(StatusRecord::State state, qint32 until, const QString& text)> reportState = nullptr;
    // How long a game call may go without a byte before it fails; 0 keeps each call's own limit.
    int gameSilenceMs = 0;
    // Game calls that failed (network, answer or handling) since the session began.
    std::atomic<qint64> failedGameCalls{0};
};
