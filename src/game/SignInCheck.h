#pragma once

#include <QByteArray>
#include <QString>

class AnswerValue;
class HostSettings;

// Thrown out of a game call once the QQ sign-in has been found to have ended: the rest of the pass
// would only be refused. Like WorkerTerminated it does not derive from std::exception, so the code
// that turns failures into log lines passes it on to the worker, which signs in again.
struct SignInEnded {};

// One attempt at signing the account in again: the new sign-in's cookie string, or why there is none
// (a short text for the log line).
struct SignInAttempt {
    QString cookies;
    QString failure;
    bool ok() const { return failure.isEmpty(); }
};

// The one judgement of whether an answer says that the QQ sign-in the session was made with has
// ended. The game runner asks it of every call's answer, so no call guesses for itself. The signs
// are what the services do with a sign-in they no longer accept:
//  - a redirect to the QQ sign-in page (a start page that comes back as the sign-in page, without its
//    init object; a game call answered with that page instead of JSON);
//  - the open-key exchange refused with "sign in first" (ret -3000);
//  - a game answer refused with the game's "not signed in" number, as "errno" or "error", to a call
//    that carried a session's cookies (one without them is refused for want of that network).
// A refusal for any other reason, a failed request or an answer that cannot be read is not a sign.
namespace SignInCheck {

// The game's refusal number for a session it does not know.
constexpr qint64 GameNotSignedIn = 2;
// The open-key service's "sign in first".
constexpr qint64 OpenKeyNotSignedIn = -3000;

// Whether a redirect sent the request from its own host to the QQ sign-in host (`finalUrl`: the URL of
// its last hop).
bool sentToSignInPage(const HostSettings& hosts, const QByteArray& url, const QByteArray& finalUrl);
// Whether a body of the open-key service says its caller is not signed in.
bool openKeyRefused(const QByteArray& body);
// Whether a parsed game answer is refused for want of a sign-in.
bool gameRefused(const AnswerValue& root);

} // namespace SignInCheck
