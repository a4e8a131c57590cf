#include "game/NetworkWatch.h"

#include "core/PauseGate.h"

#include <QScopeGuard>

#include <curl/curl.h>

#include <algorithm>

bool NetworkWatch::isNetworkResult(int curlResult)
{
    switch (curlResult) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return true;
    default:
        return false;
    }
}

GameCall NetworkWatch::probeFor(const GameCall& held)
{
    GameCall probe;
    probe.hostSetting = held.hostSetting;
    probe.method = GameCall::Method::Get;
    probe.pathAndQuery = QStringLiteral("/");
    probe.reading = GameCall::Reading::Raw;
    probe.slot = GameCall::Slot::Own;
    probe.silenceMs = held.silenceMs;
    return probe;
}

void NetworkWatch::waitForNetwork(PauseGate& gate, const std::function<void(const QString&)>& appendLog,
                                  const std::function<void(const QString& text, bool trouble)>* notice,
                                  const std::function<bool()>& probeReached,
                                  const std::function<void()>& sendHeld) const
{
    waiting(true);
    const auto over = qScopeGuard([this] { waiting(false); });
    const QString gone = QStringLiteral("网络连接失败，暂停执行策略，等待网络恢复。");
    appendLog(QStringLiteral("[系统]") + gone);
    if (notice && *notice)
        (*notice)(gone, true);
    for (qint64 wait = FirstProbeMs;; wait = std::min(wait * 2, LongestProbeMs)) {
        gate.delay(wait, PauseGate::Tasks::Leave); // the window's reads wait for the network with this call
        if (probeReached())
            break;
    }
    // Said before the held call's own lines.
    const QString back = QStringLiteral("网络已恢复，继续执行策略。");
    appendLog(QStringLiteral("[系统]") + back);
    if (notice && *notice)
        (*notice)(back, false);
    sendHeld();
}
