// The QQ sign-in service's two answers, the account check and the login, read from whatever body
// came back. A body without the expected call reads as "no answer", never as a sign-in.
#include "FuzzSupport.h"

#include "signin/QQLogin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = Fuzz::bytes(data, size);

    const QQLogin::CheckResult check = QQLogin::readCheckAnswer(body);
    Fuzz::check(check.answered || (!check.needsPicture && check.code.isEmpty() && check.pictureType.isEmpty()),
                "an unanswered check carries values");
    Fuzz::check(!check.needsPicture || check.code.isEmpty(), "a check asks for a picture and gives a code");
    Fuzz::check(check.needsPicture || check.pictureType.isEmpty(), "a picture type without a picture");

    const QQLogin::SignInResult signIn = QQLogin::readSignInAnswer(body);
    Fuzz::check(!signIn.ok || signIn.message.isEmpty(), "an accepted login carries a refusal text");
    Fuzz::check(!signIn.ok || body.contains("ptuiCB('0'"), "a login accepted without the service's yes");
    return 0;
}
