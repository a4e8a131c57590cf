#include "signin/QQLogin.h"

#include "core/Pattern.h"
#include "core/QQDigest.h"
#include "core/TextScans.h"
#include "net/HttpClient.h"

#include <QRandomGenerator>
#include <QTime>

#include <cstdarg>
#include <cstdio>
#include <memory>

struct QQLogin::Impl {
    // The check's client: the picture request goes out on it again, so the cookies of the check
    // answer are still with it.
    std::unique_ptr<HttpClient> checkClient;
};

namespace {

[[gnu::format(printf, 1, 2)]] QByteArray formatDouble(const char* format, ...)
{
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return QByteArray(text);
}

QString host(const HostSettings& hosts, const char* name)
{
    return hosts.value(QString::fromLatin1(name));
}

// Only a-z change: every other byte of a code stays as typed.
QString asciiUpper(QString text)
{
    for (QChar& c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return text;
}

QByteArray hostBytes(const HostSettings& hosts, const char* name)
{
    return host(hosts, name).toUtf8();
}

QString notUnderstood()
{
    return QStringLiteral("QQ登录服务的应答无法识别。");
}

// Why a request of the sign-in brought no answer, in the words the user is shown; `sent` is null when
// no client could be made for it.
QString requestFailure(const HttpClient* sent)
{
    if (!sent)
        return QStringLiteral("QQ登录请求无法发出。");
    const HttpClient& client = *sent;
    if (client.timedOut())
        return QStringLiteral("QQ登录服务没有应答。");
    const QString network = client.transferError();
    if (!network.isEmpty())
        return QStringLiteral("无法连接QQ登录服务：%1。").arg(network);
    if (client.status() >= 400)
        return QStringLiteral("QQ登录服务出错（HTTP %1）。").arg(client.status());
    return notUnderstood();
}

} // namespace

QQLogin::QQLogin(HostSettings hosts) : d(new Impl), m_hosts(std::move(hosts)), m_deadlineMs(LoginDeadlineMs) {}

QQLogin::~QQLogin()
{
    // Impl is complete here, so the delete also destroys the check's client.
    delete d;
}

bool QQLogin::isQQNumber(const QString& text)
{
    static const Pattern number("\\d{5,11}");
    return number.contains(text.toUtf8());
}

QQLogin::CheckResult QQLogin::readCheckAnswer(const QByteArray& body)
{
    CheckResult result;
    const std::optional<Pattern::Match> match = TextScans::checkAnswer(body);
    if (!match)
        return result;
    result.answered = true;
    if (match->group(1) == "0") {
        result.code = QString::fromUtf8(match->group(2));
    } else {
        result.needsPicture = true;
        result.pictureType = QString::fromUtf8(match->group(2));
    }
    return result;
}

QQLogin::CheckResult QQLogin::CheckAccount(const QString& account)
{
    CheckResult result;
    try {
        d->checkClient.reset();
        d->checkClient = std::make_unique<HttpClient>();
        HttpClient& client = *d->checkClient;
        prepareLoginClient(client, LoginCookies, m_hosts, LoginSilenceMs, m_deadlineMs);
        client.setAbandonFlag(&m_abandoned);
        const double r = QRandomGenerator::global()->generateDouble();
        const QByteArray url = "http://" + hostBytes(m_hosts, "QQLoginHost") + "/check?uin=" + queryText(account) +
                               "&appid=15000101&r=" + formatDouble("%.15g", r);
        const QByteArray body = client.get(url);
        LoginCookies = collectCookies(client);
        result = readCheckAnswer(body);
        if (!result.answered)
            result.failure = notUnderstood();
    } catch (const std::exception&) {
        // Nothing is said here: the dialog shows no picture, and says why when the user signs in.
        if (!m_abandoned)
            result.failure = requestFailure(d->checkClient.get());
    }
    return result;
}

QByteArray QQLogin::LoadPictureCode(const QString& account, const QString& pictureType)
{
    try {
        if (!d->checkClient)
            d->checkClient = std::make_unique<HttpClient>();
        HttpClient& client = *d->checkClient;
        prepareLoginClient(client, LoginCookies, m_hosts, LoginSilenceMs, m_deadlineMs);
        client.setAbandonFlag(&m_abandoned);
        const double dayFraction = QTime::currentTime().msecsSinceStartOfDay() / 86400000.0;
        const QByteArray url = "http://" + hostBytes(m_hosts, "QQCaptchaHost") +
                               "/getimage?aid=10000101&vc_type=" + queryText(pictureType) +
                               "&uin=" + queryText(account) + "&" + formatDouble("%0.15f", dayFraction);
        const QByteArray picture = client.get(url);
        LoginCookies = collectCookies(client);
        return picture;
    } catch (const std::exception&) {
        return {};
    }
}

QQLogin::SignInResult QQLogin::readSignInAnswer(const QByteArray& body)
{
    SignInResult result;
    const std::optional<Pattern::Match> match = TextScans::signInAnswer(body);
    if (!match) {
        result.failure = notUnderstood();
        return result;
    }
    if (match->group(1) != "0") {
        result.message = QString::fromUtf8(match->group(5));
        if (result.message.trimmed().isEmpty())
            result.failure = QStringLiteral("QQ登录被拒绝（代码 %1）。").arg(QString::fromUtf8(match->group(1)));
        return result;
    }
    result.ok = true;
    return result;
}

QQLogin::SignInResult QQLogin::SignIn(const QString& account, const QString& passwordField, const QString& pictureCode)
{
    SignInResult result;
    try {
        const QByteArray p = signInDigest(passwordField, pictureCode).toUtf8();
        const QByteArray url = "http://" + hostBytes(m_hosts, "QQLoginHost") + "/login?u=" + queryText(account) +
                               "&p=" + p + "&verifycode=" + queryText(asciiUpper(pictureCode)) +
                               "&aid=15000101&u1=http%3A%2F%2F" + hostBytes(m_hosts, "QzoneImageCacheHost") +
                               "%2Fqzone%2Fv5%2Floginsucc.html%3Fpara%3Dizone" +
                               "&ptredirect=0&h=1&from_ui=1&dumy=&fp=loginerroralert";
        HttpClient client;
        prepareLoginClient(client, LoginCookies, m_hosts, LoginSilenceMs, m_deadlineMs);
        client.setAbandonFlag(&m_abandoned);
        QByteArray body;
        try {
            body = client.get(url);
        } catch (const std::exception&) {
            // A failed request gives "no" without the service's text; the reason is kept for the user.
            if (!m_abandoned)
                result.failure = requestFailure(&client);
            return result;
        }
        const SignInResult answer = readSignInAnswer(body);
        // Only an accepted login hands its cookies on; a refused one leaves the check's cookies in place.
        if (answer.ok)
            LoginCookies = collectCookies(client);
        result = answer;
    } catch (const std::exception&) {
        // The request could not be made at all (no client).
        result.failure = requestFailure(nullptr);
    }
    return result;
}
