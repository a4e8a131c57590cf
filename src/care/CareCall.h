#pragma once

#include "game/ErrorText.h"
#include "game/GameCall.h"

#include <QString>

#include <functional>

class AnswerValue;
struct GameSession;

// The own-floor calls are game calls like the others: data and a handler, sent by runGameCall. What
// they share is kept here: they all go to the Qzone network with GameCookie, and their handlers all
// judge the answer's error number the same way before a success does its work.

// Which error numbers refuse the call; any other number takes the success path.
enum class CareRefusal { Positive, NotZero };

// Whether `error` refuses a call judged by `refusal`.
bool isRefusal(CareRefusal refusal, qint64 error);

// An own-floor call to `service` of the Qzone network.
GameCall careCall(GameService service, const QString& pathAndQuery);

// The handler of an own-floor call: `before` (when set) sees the error number first and returns true when
// it has dealt with the answer itself; a refused number writes the refusal line; any other runs `success`
// with the whole answer (UI thread).
std::function<void(const CallAnswer&)> careAnswer(GameSession& session, CareRefusal refusal, RefusalWords words,
                                                  std::function<void(GameSession&, const AnswerValue& answer)> success,
                                                  std::function<bool(GameSession&, qint64 error)> before = {});
