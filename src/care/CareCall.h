#pragma once

#include "game/ErrorText.h"
#include "game/GameCall.h"

#include <QString>

#include <functional>

class AnswerValue;
struct GameSession;

// An own-floor game call as data: where it goes, what it sends, which error numbers refuse it, how a
// refusal and a failure are worded, and what a success does. One runner sends every one of them.
struct CareCall {
    // Which error numbers refuse the call; any other number takes the success path.
    enum class Refusal { Positive, NotZero };

    GameService service = GameService::Game; // always on the Qzone network, with GameCookie
    QString pathAndQuery;
    FormLines lines;
    GameCall::Slot slot = GameCall::Slot::Answer;
    Refusal refusal = Refusal::NotZero;
    RefusalWords words;
    QString failureLine;
    // Runs before the refusal test; true when it has dealt with the answer itself.
    std::function<bool(GameSession&, qint64 error)> before;
    // The success path (UI thread), given the whole answer.
    std::function<void(GameSession&, const AnswerValue& answer)> success;
};

void RunCareCall(GameSession& session, const CareCall& call);
