#include "signin/SignInAgain.h"

#include "core/PauseGate.h"
#include "core/ShownText.h"
#include "platform/DataRoot.h"
#include "signin/QQLogin.h"

namespace {

// Waits, a pause point each second, until the source answers.
PictureCodeSource::Answer awaitAnswer(PictureCodeSource& pictures)
{
    std::optional<PictureCodeSource::Answer> answer;
    while (!(answer = pictures.takeAnswer()))
        delay(1000);
    return *answer;
}

} // namespace

SignInAttempt signInWithoutDialog(const HostSettings& hosts, const QString& account, const QString& passwordField,
                                  PictureCodeSource* pictures)
{
    if (passwordField.isEmpty()) {
        if (!pictures || !pictures->signsInByHand())
            return {{}, QStringLiteral("没有记住的密码")};
        pictures->pictureNeeded(account, {});
        const PictureCodeSource::Answer answer = awaitAnswer(*pictures);
        if (!answer.cookies.isEmpty())
            return {answer.cookies, {}};
        return {{}, answer.failure.isEmpty() ? QStringLiteral("没有记住的密码") : answer.failure};
    }
    QQLogin login(hosts);
    const QQLogin::CheckResult check = login.CheckAccount(account);
    if (!check.answered)
        return {{}, QStringLiteral("QQ登录服务没有应答")};
    QString code = check.code;
    if (check.needsPicture) {
        if (!pictures)
            return {{}, QStringLiteral("需要验证码")};
        const QByteArray picture = login.LoadPictureCode(account, check.pictureType);
        if (picture.isEmpty())
            return {{}, QStringLiteral("验证码图片读取失败")};
        pictures->pictureNeeded(account, picture);
        const PictureCodeSource::Answer answer = awaitAnswer(*pictures);
        if (!answer.cookies.isEmpty())
            return {answer.cookies, {}};
        if (!answer.failure.isEmpty())
            return {{}, answer.failure};
        code = answer.code.trimmed();
    }
    if (code.toUtf8().size() < 4)
        return {{}, QStringLiteral("验证码错误")};
    const QQLogin::SignInResult result = login.SignIn(account, passwordField, code);
    if (!result.ok)
        return {{},
                result.message.isEmpty() ? QStringLiteral("QQ登录没有成功")
                                         : oneLineText(cutShownText(result.message.trimmed()))};
    return {login.LoginCookies, {}};
}

QString pictureCodeImagePath(const QString& account)
{
    return DataRoot::path() + QStringLiteral("/picture-code-") + safeFileName(account) + QStringLiteral(".jpg");
}

QString pictureCodeTextPath(const QString& account)
{
    return DataRoot::path() + QStringLiteral("/picture-code-") + safeFileName(account) + QStringLiteral(".txt");
}

int signInRetryMinutes(int failures)
{
    static const int steps[] = {1, 5, 15, 60};
    if (failures < 1)
        return steps[0];
    return failures <= 4 ? steps[failures - 1] : 60;
}
