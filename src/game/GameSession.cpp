#include "game/GameSession.h"

#include "core/BeijingTime.h"
#include "core/HandOver.h"
#include "core/PauseGate.h"
#include "game/TalloContext.h"

void GameSession::AppendLog(const QString& text) const
{
    context.ui.post([&state = context.state, text] { state.appendLog(text); });
}

void GameSession::ShowStatus(const QString& text) const
{
    context.ui.post([&context = context, serial = workerSerial, text] {
        if (context.showStatus)
            context.showStatus(serial, text);
        else
            context.state.setStatus(text);
    });
}

void GameSession::Delay(qint64 ms) const
{
    ::Delay(ms, context.clock);
}

qint32 GameSession::now() const
{
    return static_cast<qint32>(BeijingNow(context.clock));
}
