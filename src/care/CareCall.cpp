/*
 * Turns a CareCall description into a posted game call and sorts its answer: the early hook first,
 * then the refusal test, then the success path.
 */
#include "care/CareCall.h"

#include "game/AnswerValue.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"

void RunCareCall(GameSession& session, const CareCall& care)
{
    GameCall call = GameCall::post(GameNetwork::Qzone, care.service, care.pathAndQuery);
    call.lines = care.lines;
    call.slot = care.slot;
    call.failureLine = care.failureLine;
    // Both captures are references and callers pass a local CareCall, so the handler must run
    // before RunGameCall returns.
    call.handler = [&session, &care](const CallAnswer& answer) {
        const AnswerValue& root = answer.root();
        const qint64 error = ReadAnswerInt(root, u"errno");
        if (care.before && care.before(session, error))
            return;
        // An errno of -3 is refused under NotZero but succeeds under Positive.
        const bool refused = care.refusal == CareCall::Refusal::Positive ? error > 0 : error != 0;
        if (refused) {
            session.AppendLog(RefusalLine(session.context.store, error, care.words));
            return;
        }
        if (care.success)
            care.success(session, root);
    };
    RunGameCall(session, call);
}
