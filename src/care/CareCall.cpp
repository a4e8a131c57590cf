/*
 * Builds the POST calls for care actions and the handlers for their answers, where one error
 * number decides between a logged refusal and the success step.
 */
#include "care/CareCall.h"

#include "game/AnswerValue.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"

#include <utility>

bool isRefusal(CareRefusal refusal, qint64 error)
{
    // An error of -5 is a refusal unless the rule is Positive; 0 never is.
    return refusal == CareRefusal::Positive ? error > 0 : error != 0;
}

GameCall careCall(GameService service, const QString& pathAndQuery)
{
    return GameCall::post(GameNetwork::Qzone, service, pathAndQuery);
}

std::function<void(const CallAnswer&)> careAnswer(GameSession& session, CareRefusal refusal, RefusalWords words,
                                                  std::function<void(GameSession&, const AnswerValue&)> success,
                                                  std::function<bool(GameSession&, qint64)> before)
{
    // The session is captured by reference and must outlive the handler.
    return [&session, refusal, words = std::move(words), success = std::move(success),
            before = std::move(before)](const CallAnswer& answer) {
        const AnswerValue& root = answer.root();
        const qint64 error = readAnswerInt(root, u"errno");
        // `before` sees every answer first, success included; returning true ends the handling.
        if (before && before(session, error))
            return;
        if (isRefusal(refusal, error)) {
            session.appendLog(refusalLine(session.context.state, error, words));
            return;
        }
        if (success)
            success(session, root);
    };
}
