#include "game/SessionBootstrap.h"

#include "core/BeijingTime.h"
#include "core/HandOver.h"
#include "core/Pattern.h"
#include "core/TextScans.h"
#include "game/AnswerValue.h"
#include "game/CallRunner.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "net/CallError.h"
#include "state/ShownState.h"

namespace {

// Floor kinds as the game numbers them; the name follows the floor id in the MyFloors caption.
const char16_t* const FloorKindNames[4] = {u"【理发店】", u"【蛋糕店】", u"【SPA店】", u"【瑜伽店】"};

} // namespace

QString gtkOf(const QByteArray& skey)
{
    quint32 h = 5381;
    for (const char c : skey)
        h = h + h * 32 + static_cast<unsigned char>(c);
    return QString::number(h & 2147483647u);
}

std::optional<QByteArray> skeyOf(const QByteArray& cookies)
{
    // By name, whole: "p_skey=" and "pskey=" hold "skey=" too, and the sign-in may put them first.
    // A value in double quotes is one value up to its closing quote, semicolons and all (a quote
    // left open runs to the end): a cookie written inside another's quoted value is no cookie.
    qsizetype at = 0;
    while (at < cookies.size()) {
        qsizetype end = at;
        qsizetype equals = -1;
        bool quoted = false;
        for (; end < cookies.size() && (quoted || cookies[end] != ';'); ++end) {
            if (cookies[end] == '"' && equals >= 0)
                quoted = !quoted;
            else if (cookies[end] == '=' && equals < 0)
                equals = end;
        }
        if (equals >= 0 && cookies.mid(at, equals - at).trimmed() == "skey")
            return cookies.mid(equals + 1, end - equals - 1).trimmed();
        at = end + 1;
    }
    return std::nullopt;
}

void DeriveGTk(GameSession& session)
{
    const std::optional<QByteArray> skey = skeyOf(session.QQCookie.toUtf8());
    if (skey) {
        session.GTk = gtkOf(*skey);
        session.appendLog(QStringLiteral("[系统]获取腾讯通信KEY成功。"));
    } else {
        session.appendLog(QStringLiteral("[系统]获取腾讯通信KEY失败。"));
    }
}

void ExchangeOpenKey(GameSession& session)
{
    GameCall call = GameCall::getSignedIn(
        QStringLiteral("QzoneOpenInfoHost"),
        QStringLiteral("/cgi-bin/qzapp/userapp_getopeninfo.cgi?uin=") + session.Uin + QStringLiteral("&s=0.") +
            QString::number(beijingNow(session.context.clock)) + QStringLiteral("&g_tk=") + session.GTk);
    call.reading = GameCall::Reading::Raw;
    call.failureLine = QStringLiteral("[空间]交换腾讯密钥失败。");
    call.handler = [&session](const CallAnswer& answer) {
        const std::optional<Pattern::Match> found = TextScans::openInfo(answer.body);
        if (!found)
            throw CallError("no open id in the answer");
        session.OpenId = QString::fromUtf8(found->group(1));
        session.OpenKey = QString::fromUtf8(found->group(2));
        session.appendLog(QStringLiteral("[空间]交换腾讯密钥成功。"));
    };
    runGameCall(session, call);
}

std::optional<QByteArray> initWorldObject(const QByteArray& page)
{
    // The dot stops at line ends: the object is taken greedily up to the last "};" on its line.
    const std::optional<Pattern::Match> found = TextScans::initWorld(page);
    if (!found)
        return std::nullopt;
    return '{' + found->group(1) + '}';
}

void OpenQzoneStartPage(GameSession& session)
{
    // The shop kinds the friend scan admits are this account's own, from this start page: none of a
    // previous sign-in's stay, even when the page cannot be read.
    session.context.ui.run(
        [&session] { session.context.state.editParseLayer([](ParseLayerInfo& layer) { layer.Check = {}; }); });
    GameCall call =
        GameCall::getSignedIn(QStringLiteral("QzoneGameHost"),
                              QStringLiteral("/index.php?openid=") + session.OpenId + QStringLiteral("&openkey=") +
                                  session.OpenKey + QStringLiteral("&keyname=600&params=&qz_style=19&canvastype=home"));
    call.reading = GameCall::Reading::Raw;
    call.collectsCookies = true;
    call.failureLine = QStringLiteral("[系统]获取用户网站信息失败。");
    call.handler = [&session](const CallAnswer& answer) {
        session.GameCookie = answer.cookies;
        const std::optional<QByteArray> init = initWorldObject(answer.body);
        if (!init) {
            session.appendLog(QStringLiteral("[系统]获取用户基本信息失败。"));
            return;
        }
        session.Answer = parseAnswer(*init);
        ReadUserBasicInfo(session, *session.Answer);
    };
    runGameCall(session, call);
}

void OpenPengyouStartPage(GameSession& session)
{
    GameCall call =
        GameCall::getSignedIn(QStringLiteral("PengyouGameHost"), QStringLiteral("/index.php?openid=") + session.OpenId +
                                                                     QStringLiteral("&openkey=") + session.OpenKey);
    call.reading = GameCall::Reading::Raw;
    call.collectsCookies = true;
    call.failureLine = QStringLiteral("[朋友]访问网站信息失败。");
    call.handler = [&session](const CallAnswer& answer) { session.PengyouCookie = answer.cookies; };
    runGameCall(session, call);
}

void ReadUserBasicInfo(GameSession& session, const AnswerValue& init)
{
    ShownState& state = session.context.state;
    if (readAnswerText(init, u"error") != u"0") {
        session.appendLog(QStringLiteral("[系统]获取用户信息失败。"));
        return;
    }
    const AnswerValue& result = answerMember(init, u"result");
    const AnswerValue& u = answerMember(result, u"u");

    // The labels show what was read even when a later member fails the handling.
    state.editUserInfo([&](UserInfo& info) {
        info.MyNick = readAnswerText(u, u"nickname");
        info.MySex = readAnswerInt(u, u"sex") == 1 ? QStringLiteral("男") : QStringLiteral("女");
        info.MyExp = readAnswerInt(u, u"exp");
        info.MyScore = readAnswerInt(u, u"score");
        info.MyGB = readAnswerInt(u, u"gb");
        info.MyUid = QString::number(readAnswerInt(u, u"uid"));
        info.Mydiamond = readAnswerInt(u, u"diamond");
        info.MyMB = readAnswerInt(u, u"mb");
        session.GameUid = info.MyUid;
    });

    // One entry per floor of a known kind, so captions and values stay paired; the floors redrawn
    // first, then the shop kinds.
    state.editParseLayer([&](ParseLayerInfo& layer) {
        state.editOwnFloor([&](OwnFloorInfo& own) {
            own.MyFloors.clear();
            own.selectedFloor = -1;
            layer.Check = {};
            for (const Pattern::Match& m :
                 TextScans::numbersJoinedByBars(4).searchAll(readAnswerText(u, u"floors").toUtf8())) {
                bool ok = false;
                const int kind = m.group(2).toInt(&ok);
                if (!ok || kind < 1 || kind > 4)
                    continue;
                const QString id = QString::fromLatin1(m.group(1));
                own.MyFloors.append(ComboEntry{id + QString::fromUtf16(FloorKindNames[kind - 1]), id});
                layer.Check[static_cast<size_t>(kind - 1)] = true;
            }
        });
    });

    // The day's events are calls and waits of their own: they run on the thread that sent the start
    // page's call once its handling is over, and the line follows them. The answer they read is kept
    // alive meanwhile (the next call resets the slot it came in).
    session.afterAnswer([&session, &result, keep = session.Answer] {
        (void)keep;
        if (session.startDailyEvents)
            session.startDailyEvents(result);
        session.appendLog(QStringLiteral("[系统]获取用户基本信息成功。"));
    });
}
