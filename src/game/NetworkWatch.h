#pragma once

#include "game/GameCall.h"

#include <QString>

#include <atomic>
#include <functional>
#include <utility>

class PauseGate;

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
    static bool isNetworkResult(int curlResult);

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

    // What is sent to learn whether the network is back: a read of the held call's host that changes
    // nothing there, without cookies and without a handler. The held call itself may act (a purchase); a
    // time-out after its server took it would then act twice if it were the probe.
    static GameCall probeFor(const GameCall& held);

    // The network is gone: waits at the pause points of `gate`, and after each wait sends the probe
    // (`probeReached`: whether a server answered it) until one is answered. The going and the coming
    // back are each one line (`appendLog`), told to the user as well when `notice` is set and not empty.
    // Then `sendHeld` sends the held call, still counted as waiting (see setWaitListener).
    void waitForNetwork(PauseGate& gate, const std::function<void(const QString&)>& appendLog,
                        const std::function<void(const QString& text, bool trouble)>* notice,
                        const std::function<bool()>& probeReached, const std::function<void()>& sendHeld) const;

private:
    std::function<void(bool)> m_waitListener;
    std::atomic<int> m_failures{0};
    std::atomic<bool> m_waits{true};
};
