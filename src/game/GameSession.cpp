#include "game/GameSession.h"

#include "core/BeijingTime.h"
#include "core/HandOver.h"
#include "core/PauseGate.h"
#include "game/TalloContext.h"

void GameSession::appendLog(const QString& text) const
{
    context.ui.post([&state = context.state, text] { state.appendLog(text); });
}

void GameSession::showStatus(const QString& text) const
{
    context.ui.post([&context = context, serial = workerSerial, text] {
        if (context.showStatus)
            context.showStatus(serial, text);
        else
            context.state.setStatus(text);
    });
}

void GameSession::delay(qint64 ms) const
{
    ::delay(ms, context.clock);
}

qint32 GameSession::now() const
{
    return static_cast<qint32>(beijingNow(context.clock));
}

const HostSettings& GameSession::hostSettings() const
{
    return context.hosts;
}

const UiHandOver& GameSession::uiHandOver() const
{
    return context.ui;
}

ShownState& GameSession::shownState() const
{
    return context.state;
}

QString GameSession::cookieString(CookieString which) const
{
    switch (which) {
    case CookieString::SignIn:
        return QQCookie;
    case CookieString::Qzone:
        return GameCookie;
    case CookieString::Pengyou:
        return PengyouCookie;
    }
    return {};
}

AnswerDocument* GameSession::answerSlot(GameCall::Slot slot)
{
    switch (slot) {
    case GameCall::Slot::Answer:
        return &Answer;
    case GameCall::Slot::EventAnswer:
        return &EventAnswer;
    case GameCall::Slot::Own:
        break;
    }
    return nullptr;
}

int GameSession::callSilenceMs() const
{
    return context.gameSilenceMs;
}

std::atomic<qint64>& GameSession::failedCallCount()
{
    return context.failedGameCalls;
}

const std::function<void(const QString& text, bool trouble)>& GameSession::outageTeller() const
{
    return context.notice;
}
