#include "game/SignInCheck.h"

#include "core/Pattern.h"
#include "game/AnswerValue.h"
#include "net/HostSettings.h"
#include "net/HttpClient.h"

namespace SignInCheck {

bool sentToSignInPage(const HostSettings& hosts, const QByteArray& url, const QByteArray& finalUrl)
{
    // Without a redirect the answer came from where the call went: nothing to look up.
    if (finalUrl == url)
        return false;
    const QString signIn = hosts.value(QStringLiteral("QQLoginHost"));
    return urlLeadsTo(finalUrl, signIn) && !urlLeadsTo(url, signIn);
}

bool openKeyRefused(const QByteArray& body)
{
    // The answer's first "ret" member; the blanks around the colon as the service may write them.
    static const Pattern ret("\"ret\"[ \\t\\r\\n]*:[ \\t\\r\\n]*(-?\\d{1,9})");
    const std::optional<Pattern::Match> found = ret.search(body);
    return found && found->group(1).toLongLong() == OpenKeyNotSignedIn;
}

bool gameRefused(const AnswerValue& root)
{
    // Only an exact whole number counts: "2", 2.5 or "errno":"2" are not the game's refusal.
    for (const char16_t* name : {u"errno", u"error"}) {
        const AnswerValue* value = root.member(name);
        if (value && value->kind() == AnswerValue::Kind::Number && value->exactInteger() == GameNotSignedIn)
            return true;
    }
    return false;
}

} // namespace SignInCheck
