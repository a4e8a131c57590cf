/*
 * Describes calls by network and service and joins their form lines into the body to post. The
 * factories set host setting, cookies, method and path, leaving the other fields to whoever
 * completes the call. The answer accessors throw CallError when the wanted form was not read, so a
 * handler asking for it fails its call.
 */
#include "game/GameCall.h"

#include "net/CallError.h"

const AnswerValue& CallAnswer::root() const
{
    if (!document)
        throw CallError("the call kept no parsed answer");
    return *document;
}

LongAnswer& CallAnswer::longList() const
{
    // Set only when a Json call names a long list; root() then gives that list's root.
    if (!list)
        throw CallError("the call read no long list");
    return *list;
}

QString GameCall::hostSettingFor(GameNetwork network, GameService service)
{
    const bool qzone = network == GameNetwork::Qzone;
    switch (service) {
    case GameService::Game:
        return qzone ? QStringLiteral("QzoneGameHost") : QStringLiteral("PengyouGameHost");
    case GameService::Api:
        return qzone ? QStringLiteral("QzoneApiHost") : QStringLiteral("PengyouApiHost");
    case GameService::Friend:
        return qzone ? QStringLiteral("QzoneFriendHost") : QStringLiteral("PengyouFriendHost");
    }
    return {};
}

CookieString GameCall::cookiesFor(GameNetwork network)
{
    return network == GameNetwork::Qzone ? CookieString::Qzone : CookieString::Pengyou;
}

GameCall GameCall::post(GameNetwork network, GameService service, const QString& pathAndQuery)
{
    GameCall call;
    call.hostSetting = hostSettingFor(network, service);
    call.cookies = cookiesFor(network);
    call.method = Method::Post;
    call.pathAndQuery = pathAndQuery;
    return call;
}

GameCall GameCall::get(GameNetwork network, GameService service, const QString& pathAndQuery)
{
    GameCall call = post(network, service, pathAndQuery);
    call.method = Method::Get;
    return call;
}

GameCall GameCall::getSignedIn(const QString& hostSetting, const QString& pathAndQuery)
{
    GameCall call;
    call.hostSetting = hostSetting;
    call.cookies = CookieString::SignIn;
    call.method = Method::Get;
    call.pathAndQuery = pathAndQuery;
    return call;
}

QByteArray formBody(const FormLines& lines)
{
    // Joined as text and converted once.
    qsizetype length = 0;
    // The 2 covers "=" and "&", one more than needed in total, since the first pair has no "&".
    for (const auto& [key, value] : lines)
        length += key.size() + value.size() + 2;
    QString text;
    text.reserve(length);
    for (const auto& [key, value] : lines) {
        // Even an empty key and value leave "=" behind, so later pairs still get their separator:
        // (a,1), (b,) gives "a=1&b=".
        if (!text.isEmpty())
            text += u'&';
        text += key;
        text += u'=';
        text += value;
    }
    // Blanks and control characters at either end of the whole text go, as the services expect.
    qsizetype begin = 0;
    // Only the outer ends move, so blanks between pairs stay; an all-blank text ends with begin
    // equal to end and gives an empty body.
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return QStringView(text).sliced(begin, end - begin).toUtf8();
}
