// Whether an answer says the QQ sign-in has ended is judged once, by the game runner, for every call:
// the first answer that says so writes one line and ends the call with SignInEnded, after which no call
// is sent until the sign-in is made again. Answers that look alike but say something else (another
// refusal, a failed request, a refusal to a call without a session) stay the call's own failure.
#include "ManualClock.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "core/HandOver.h"
#include "game/CallRunner.h"
#include "game/GameSession.h"
#include "game/SignInCheck.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// A whole HTTP response with status 200 around the given body. It is sent as plain text, so a case
// built with it differs from the others by its body alone and not by status or content type.
QByteArray text(const QByteArray& body)
{
    return RawHttpServer::answer(200, {"Content-Type: text/plain"}, body);
}

// Two loopback servers stand in for the two sides: one gives every request the response held in
// answer, the other serves a login form. The session is built on the context, and the context on
// the clock, state and hand-over, so the members below have to stay declared in that order.
class SignInCheckTest : public ::testing::Test {
protected:
    SignInCheckTest()
        : state(clock), ui(&uiContext), game([this](const RawHttpServer::Request&) {
              // Pairs with the lock in answerWith, so a request gets either the earlier response
              // or the new one whole.
              std::lock_guard lock(mutex);
              return std::optional<QByteArray>(answer);
          }),
          signIn([](const RawHttpServer::Request&) {
              return std::optional<QByteArray>(
                  RawHttpServer::answer(200, {"Content-Type: text/html"}, "<html><form id=\"login\"></form></html>"));
          }),
          context{clock, state, ui, timeSettings, configSettings, {}, {}}, session(context)
    {
        // The order matters: every host name goes to the game server first and the sign-in host is
        // set apart afterwards. The other way round, the loop could overwrite it and a redirect to
        // the sign-in server would no longer lead to the session's QQLoginHost.
        for (const QString& name : HostSettings::names())
            context.hosts.set(name, game.hostPort());
        context.hosts.set(QStringLiteral("QQLoginHost"), signIn.hostPort());
        session.QQCookie = QStringLiteral("skey=@abc; uin=o0000010001");
        session.GameCookie = QStringLiteral("sky_sid=s1; sky_uid=1");
    }

    // Takes a full raw response, status line and headers included, and keeps it for every request
    // until the next call of this method.
    void answerWith(const QByteArray& raw)
    {
        std::lock_guard lock(mutex);
        answer = raw;
    }

    ManualClock clock;
    ShownState state;
    QObject uiContext;
    UiHandOver ui;
    std::mutex mutex;
    QByteArray answer;
    RawHttpServer game;
    RawHttpServer signIn;
    SettingsHolder<TimeSettings> timeSettings;
    SettingsHolder<ConfigSettings> configSettings;
    TalloContext context;
    GameSession session;
};

// The two kinds read raw differ by their host name, which lets a case show that ret -3000 counts
// for the open key host and not for the game host.
enum class Kind { GameJson, OpenKey, RawPage };

struct Case {
    const char* name;
    Kind kind;
    QByteArray answer; // "{signin}" in it stands for the sign-in host
    bool withSession;  // the call carries its network's cookies
    // True: the call must throw SignInEnded and set signedOut. False: it must return without
    // throwing, whether or not it went through.
    bool ended;
};

TEST_F(SignInCheckTest, TheFirstAnswerThatSaysTheSignInEndedIsSaidOnceAndStopsEveryLaterCall)
{
    // The Location points at the host set as QQLoginHost. The last case redirects to "/other",
    // which names no host and so stays within the game, and must not count as a sign-out.
    const QByteArray toSignIn = RawHttpServer::answer(
        302, {"Location: http://{signin}/cgi-bin/login?appid=15000101&s_url=x", "Content-Type: text/html"}, "moved");
    const std::vector<Case> cases = {
        {"a game call refused as not signed in", Kind::GameJson, text(R"({"errno":2,"msg":"x"})"), true, true},
        {"a friend list refused as not signed in", Kind::GameJson, text(R"({"error":2})"), true, true},
        {"a game call sent to the sign-in page", Kind::GameJson, toSignIn, true, true},
        {"a start page that comes back as the sign-in page", Kind::RawPage, toSignIn, true, true},
        {"the open key exchange refused for want of a sign-in", Kind::OpenKey,
         text(R"({"ret":-3000, "msg":"\u8bf7\u5148\u767b\u5f55"})"), true, true},
        {"another refusal of the game", Kind::GameJson, text(R"({"errno":3})"), true, false},
        {"the number 2 as text", Kind::GameJson, text(R"({"errno":"2"})"), true, false},
        {"a fraction near 2", Kind::GameJson, text(R"({"errno":2.5})"), true, false},
        {"not signed in, to a call without a session (a network not played)", Kind::GameJson, text(R"({"errno":2})"),
         false, false},
        {"the open key exchange refused for a bad g_tk", Kind::OpenKey, text(R"({"ret":-3001})"), true, false},
        {"ret -3000 from a service other than the open key", Kind::RawPage, text(R"({"ret":-3000})"), true, false},
        {"a failed request", Kind::GameJson, RawHttpServer::answer(500, {}, "down"), true, false},
        {"a redirect within the game", Kind::GameJson, RawHttpServer::answer(302, {"Location: /other"}, "moved"), true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        // An ended case leaves this set, and the next case's call would then throw before it was
        // sent.
        session.signedOut = false;
        QByteArray raw = c.answer;
        // The marker stands in a header, so filling it in leaves the body, and any length counted
        // for it, as it was.
        raw.replace("{signin}", signIn.hostPort().toUtf8());
        answerWith(raw);
        // Without a session only the game cookie is emptied; the QQ cookie stays from the
        // constructor. The same errno 2 then has to be an ordinary refusal.
        session.GameCookie = c.withSession ? QStringLiteral("sky_sid=s1") : QString();

        GameCall call;
        switch (c.kind) {
        case Kind::GameJson:
            call = GameCall::post(GameNetwork::Qzone, GameService::Game, QStringLiteral("/?c=store&a=enterStore"));
            break;
        case Kind::OpenKey:
            call = GameCall::getSignedIn(QStringLiteral("QzoneOpenInfoHost"), QStringLiteral("/cgi-bin/open"));
            call.reading = GameCall::Reading::Raw;
            break;
        case Kind::RawPage:
            call = GameCall::getSignedIn(QStringLiteral("QzoneGameHost"), QStringLiteral("/index.php?openid=a"));
            call.reading = GameCall::Reading::Raw;
            break;
        }
        bool handled = false;
        call.handler = [&](const CallAnswer&) { handled = true; };
        call.failureLine = QStringLiteral("[系统]这次调用失败。");

        // The server's list of requests grows over all the cases, so only the difference from here
        // says what this case sent.
        const size_t sentBefore = game.requests().size();
        if (!c.ended) {
            // The result is left unchecked because this group mixes answers that can be read with
            // a failed request.
            EXPECT_NO_THROW(runGameCall(session, call));
            EXPECT_FALSE(session.signedOut);
            EXPECT_FALSE(logTextsOf(state).contains(QStringLiteral("[系统]QQ登录已失效。")))
                << logTextsOf(state).join(u'|').toStdString();
            continue;
        }
        EXPECT_THROW(runGameCall(session, call), SignInEnded);
        EXPECT_FALSE(handled) << "the answer is not read";
        EXPECT_TRUE(session.signedOut);
        // Comparing the whole list also proves that the call's failureLine was not written beside
        // the sign-out line.
        EXPECT_EQ(logTextsOf(state), QStringList{QStringLiteral("[系统]QQ登录已失效。")})
            << "said once, no failure line";
        // Until the sign-in is made again nothing more goes out, and nothing more is said.
        EXPECT_THROW(runGameCall(session, call), SignInEnded);
        // Two calls were made and one request arrived: the first call's. The second threw on
        // signedOut alone.
        EXPECT_EQ(game.requests().size(), sentBefore + 1);
        EXPECT_EQ(logTextsOf(state).size(), 1);
    }
}

} // namespace
