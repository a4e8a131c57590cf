// One game call from end to end against a loopback server that shows the wire byte for byte:
// the request's form, reading plain and compressed answers, and the single failure line.
#include "Compression.h"
#include "GameServices.h"
#include "ManualClock.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "core/HandOver.h"
#include "core/PauseGate.h"
#include "game/CallRunner.h"
#include "game/ErrorText.h"
#include "game/GameSession.h"
#include "game/OwnStore.h"
#include "game/TalloContext.h"
#include "net/CallError.h"
#include "net/Decompressor.h"
#include "net/HostSettings.h"
#include "net/HttpClient.h"
#include "signin/QQLogin.h"
#include "state/EarningsLedger.h"
#include "state/ShownState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

using tallosim::compressBytes;

using Request = RawHttpServer::Request;

// The body is JSON but the label says text/plain, so the tests that succeed with this answer also
// show that the call does not insist on a JSON content type. Headers given in extra follow the
// type line.
QByteArray jsonAnswer(const QByteArray& body, const QList<QByteArray>& extra = {})
{
    return RawHttpServer::answer(200, QList<QByteArray>{"Content-Type: text/plain"} + extra, body);
}

// Kept as UTF-8 bytes and turned into a QString where it is compared. The tests compare the whole
// log with a list of expected lines, so a second failure line would be noticed as much as a
// missing one.
constexpr char Failure[] = "[系统]服务顾客失败。";

} // namespace

class GameCallTest : public ::testing::Test, protected TestServices<ManualClock> {
protected:
    GameCallTest()
        : server([this](const Request& r) {
              std::lock_guard lock(mutex);
              return responder ? responder(r) : std::optional<QByteArray>(jsonAnswer("{}"));
          })
    {
        for (const QString& name : HostSettings::names())
            hosts.set(name, server.hostPort());
        hosts.set(QStringLiteral("GameResourceHost"), QStringLiteral("res.example:8081"));
    }

    void respondWith(RawHttpServer::Responder r)
    {
        // The server may be asking for an answer at the same moment, so the exchange happens under
        // the mutex its callback takes.
        std::lock_guard lock(mutex);
        responder = std::move(r);
    }
    void respondWith(const QByteArray& raw)
    {
        // The bytes are captured by value because the lambda outlives the caller's argument. They
        // are the complete wire answer, status line and headers included.
        respondWith([raw](const Request&) { return std::optional<QByteArray>(raw); });
    }

    CallEnvironment environment()
    {
        return CallEnvironment{hosts, ui, decompressor,
                               [this](CookieString which) {
                                   switch (which) {
                                   case CookieString::SignIn:
                                       return signInCookie;
                                   case CookieString::Qzone:
                                       return gameCookie;
                                   case CookieString::Pengyou:
                                       return pengyouCookie;
                                   }
                                   return QString();
                               },
                               // The lines of a call sent from another thread are posted, as the session's are.
                               [this](const QString& line) { ui.post([this, line] { state.appendLog(line); }); },
                               &answer, &eventAnswer};
    }

    // A call shaped like an own-floor action: its handler tests "errno" and writes one line.
    GameCall serviceCall()
    {
        GameCall call =
            GameCall::post(GameNetwork::Qzone, GameService::Game, QStringLiteral("/?c=guest&a=serviceGuest"));
        call.lines = {{QStringLiteral("b"), QStringLiteral("1.2.3")},
                      {QStringLiteral("floor_id"), QStringLiteral("101")},
                      {QStringLiteral("chair_id"), QStringLiteral("7")},
                      {QStringLiteral("prop_id"), QStringLiteral("3")},
                      {QStringLiteral("guest_id"), QStringLiteral("88")}};
        call.failureLine = QString::fromUtf8(Failure);
        call.handler = [this](const CallAnswer& a) {
            ++handlerRuns;
            const qint64 error = readAnswerInt(a.root(), u"errno");
            if (error != 0) {
                state.appendLog(refusalLine(state, error,
                                            {QStringLiteral("[系统]服务顾客失败，错误:"), QString::fromUtf8(Failure)}));
                return;
            }
            const qint64 credit = readAnswerInt(answerMember(a.root(), u"result"), u"credit");
            state.addToCounter(Counter::servicetime, 1);
            state.appendLog(QStringLiteral("[系统]服务顾客成功,信誉增加：%1").arg(credit));
        };
        return call;
    }

    // The log as its line texts, without the date-time and " [大楼]".
    QStringList logTexts() const { return logTextsOf(state); }

    // Uses EXPECT because a gtest ASSERT returns without a value and so cannot stand in a function
    // that returns one. The empty Request keeps back() from being called on an empty vector; the
    // checks that follow then fail in the ordinary way.
    Request onlyRequest() const
    {
        const std::vector<Request> all = server.requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Request{} : all.back();
    }

    // The hosts of the bare calls; a session's calls use context.hosts.
    HostSettings hosts;
    Decompressor decompressor;
    AnswerDocument answer;
    AnswerDocument eventAnswer;
    QString signInCookie = QStringLiteral("uin=o0000010001; skey=@abcdefg; ptisp=ctc");
    QString gameCookie = QStringLiteral("PHPSESSID=s1; uid=77");
    QString pengyouCookie = QStringLiteral("py=2");
    // Raised at the start of serviceCall's handler, before it reads the answer, so zero proves
    // that the handler was not entered at all.
    int handlerRuns = 0;
    std::mutex mutex;
    RawHttpServer::Responder responder;
    RawHttpServer server; // last: stops before what its responder uses goes away
};

TEST_F(GameCallTest, PostGoesOutAsHttp10WithTheFixedHeadersInOrderAndTheBodyAsGiven)
{
    respondWith(jsonAnswer(R"({"errno":0,"result":{"credit":4}})"));
    GameCall call = serviceCall();
    call.lines.push_back({QStringLiteral("v"), QStringLiteral("a&c=d%20")});
    ASSERT_TRUE(runGameCall(environment(), call));

    const Request r = onlyRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/?c=guest&a=serviceGuest");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.body, "b=1.2.3&floor_id=101&chair_id=7&prop_id=3&guest_id=88&v=a&c=d%20");
    EXPECT_EQ(r.headerValues("Content-Type"), QList<QByteArray>{"application/x-www-form-urlencoded"});
    EXPECT_EQ(r.headerValues("Host"), QList<QByteArray>{server.hostPort().toUtf8()});

    // Our lines, in this order, with nothing of ours in between.
    const QList<QByteArray> expected = {
        "Accept: *.*",
        "Accept-Encoding: gzip, deflate",
        "Accept-Language: zh-cn,zh;q=0.5",
        "User-Agent: Mozilla/5.0 (Windows; U; Windows NT 5.1; zh-CN; rv:1.9.2.8) Firefox/3.6.8",
        "Referer: http://res.example:8081/skyscraper/qzone/SoleTower-QZONE.swf",
        "Cookie: PHPSESSID=s1; uid=77",
        "x-flash-version: 10,2,159,1",
    };
    const qsizetype first = r.headerLines.indexOf(expected.first());
    ASSERT_GE(first, 0);
    EXPECT_EQ(r.headerLines.mid(first, expected.size()), expected);
    EXPECT_EQ(r.headerValues("Cookie").size(), 1);
    EXPECT_EQ(r.headerValues("Accept").size(), 1) << "curl's own Accept must not be added";

    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]服务顾客成功,信誉增加：4")});
}

TEST_F(GameCallTest, GetGoesOutAsHttp11AndAnEmptyCookieStringStillSendsTheCookieLine)
{
    gameCookie.clear();
    GameCall call =
        GameCall::get(GameNetwork::Qzone, GameService::Friend, QStringLiteral("/?c=friend&a=refreshFriend&u=77"));
    call.handler = [](const CallAnswer&) {};
    ASSERT_TRUE(runGameCall(environment(), call));

    const Request r = onlyRequest();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.target, "/?c=friend&a=refreshFriend&u=77");
    EXPECT_TRUE(r.body.isEmpty());
    const QList<QByteArray> names = r.headerNames();
    const qsizetype cookie = names.indexOf("Cookie");
    ASSERT_GE(cookie, 0) << "the empty cookie line is sent";
    EXPECT_EQ(r.headerValues("Cookie"), QList<QByteArray>{QByteArray()});
    EXPECT_EQ(names.value(cookie - 1), "Referer");
    EXPECT_EQ(names.value(cookie + 1), "x-flash-version");
}

TEST_F(GameCallTest, EachCallCarriesTheCookieStringOfItsNetwork)
{
    const struct {
        const char* name;
        GameCall call;
        QByteArray cookie;
    } cases[] = {
        {"Qzone game API", GameCall::post(GameNetwork::Qzone, GameService::Game, QStringLiteral("/?c=a&a=b")),
         "PHPSESSID=s1; uid=77"},
        {"Pengyou store visit", GameCall::post(GameNetwork::Pengyou, GameService::Api, QStringLiteral("/?c=a&a=b")),
         "py=2"},
        {"start page with the sign-in's cookies",
         GameCall::getSignedIn(QStringLiteral("QzoneGameHost"), QStringLiteral("/index.php")),
         "uin=o0000010001; skey=@abcdefg; ptisp=ctc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runGameCall(environment(), c.call));
        EXPECT_EQ(server.requests().back().headerValues("Cookie"), QList<QByteArray>{c.cookie});
    }
    EXPECT_EQ(GameCall::hostSettingFor(GameNetwork::Pengyou, GameService::Friend), QStringLiteral("PengyouFriendHost"));
    EXPECT_EQ(GameCall::hostSettingFor(GameNetwork::Qzone, GameService::Api), QStringLiteral("QzoneApiHost"));
}

TEST_F(GameCallTest, TheSignInClientDiffersOnlyWhereItShould)
{
    respondWith(RawHttpServer::answer(200, {}, "ptui_checkVC('0','!ABC');"));
    hosts.set(QStringLiteral("QQAppImageHost"), QStringLiteral("img.example"));
    HttpClient client;
    prepareLoginClient(client, QString(), hosts);
    EXPECT_EQ(client.silenceMs(), 5000);
    EXPECT_EQ(client.get("http://" + server.hostPort().toUtf8() + "/check?uin=10001"), "ptui_checkVC('0','!ABC');");

    const Request r = onlyRequest();
    EXPECT_EQ(r.version, "HTTP/1.1");
    const QList<QByteArray> expected = {
        "Accept: *.*",
        "Accept-Encoding: gzip, deflate",
        "Accept-Language: zh-cn,zh;q=0.5",
        "Referer: http://img.example/happyfarm/module/Main2_v_6.swf",
    };
    const qsizetype first = r.headerLines.indexOf(expected.first());
    ASSERT_GE(first, 0);
    EXPECT_EQ(r.headerLines.mid(first, expected.size()), expected);
    EXPECT_EQ(r.headerNames().value(first + 4), "Cookie");
    EXPECT_EQ(r.headerLines.value(first + 5), "x-flash-version: 10,1,102,64");
    EXPECT_TRUE(r.headerValues("User-Agent").isEmpty());
}

TEST_F(GameCallTest, CompressedAnswersReadTheSameAsPlainOnes)
{
    const QByteArray body = R"({"errno":0,"result":{"credit":9,"name":"\u7406\u53d1\u5e97"}})";
    const struct {
        const char* name;
        QList<QByteArray> headers;
        QByteArray wire;
    } cases[] = {
        {"plain", {}, body},
        {"gzip", {"Content-Encoding: gzip"}, compressBytes(body, 15 + 16)},
        {"deflate (zlib)", {"Content-Encoding: deflate"}, compressBytes(body, 15)},
        {"deflate (raw)", {"Content-Encoding: deflate"}, compressBytes(body, -15)},
        {"encoding name in capitals", {"Content-Encoding: GZIP"}, compressBytes(body, 15 + 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        respondWith(jsonAnswer(c.wire, c.headers));
        QByteArray seenBody;
        GameCall call = serviceCall();
        const auto handler = call.handler;
        call.handler = [&](const CallAnswer& a) {
            seenBody = a.body;
            EXPECT_EQ(readAnswerText(answerMember(a.root(), u"result"), u"name"), QStringLiteral("理发店"));
            handler(a);
        };
        state.clearLog();
        ASSERT_TRUE(runGameCall(environment(), call));
        EXPECT_EQ(seenBody, body);
        EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]服务顾客成功,信誉增加：9")});
    }
}

TEST_F(GameCallTest, SilenceEndsTheCallWithOneFailureLine)
{
    respondWith([](const Request&) { return std::optional<QByteArray>(); });
    // The 1 s limit comes from the call, or from the session in place of every call's own.
    for (const bool fromSession : {false, true}) {
        SCOPED_TRACE(fromSession ? "the session's limit" : "the call's limit");
        state.clearLog();
        const size_t sent = server.requests().size();
        GameCall call = serviceCall();
        CallEnvironment env = environment();
        (fromSession ? env.silenceMs : call.silenceMs) = 1000;
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_FALSE(runGameCall(env, call));
        // Measured from the last byte: the body just sent must not make a silent server look busy
        // (an averaged speed would stretch a 1 s limit to several seconds).
        EXPECT_GE(elapsed.elapsed(), 1000);
        EXPECT_LT(elapsed.elapsed(), 5000);
        EXPECT_EQ(logTexts(), QStringList{QString::fromUtf8(Failure)});
        EXPECT_EQ(handlerRuns, 0);
        const std::vector<Request> requests = server.requests();
        ASSERT_EQ(requests.size(), sent + 1) << "the request did reach the server";
        EXPECT_EQ(requests.back().target, "/?c=guest&a=serviceGuest");
    }
}

TEST_F(GameCallTest, ASlowAnswerThatNeverFallsSilentIsReadWhole)
{
    // Five parts 300 ms apart take 1.2 s in all, longer than the 1 s limit, but no pause comes near it.
    respondWith(jsonAnswer(R"({"errno":0,"result":{"credit":5}})"));
    server.setPacing(5, 300);
    GameCall call = serviceCall();
    call.silenceMs = 1000;
    EXPECT_TRUE(runGameCall(environment(), call));
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]服务顾客成功,信誉增加：5")});
}

TEST_F(GameCallTest, ADripFedAnswerEndsAtTheDeadline)
{
    // Headers at once, announcing far more than comes: then a byte every 200 ms, for hours.
    respondWith("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n" +
                QByteArray(100000, ' '));
    server.setDrip(200);
    constexpr int DeadlineMs = 2000;
    const struct {
        const char* name;
        std::function<bool()> run; // true when the request came to a good end
    } cases[] = {
        {"a game call",
         [&] {
             CallEnvironment env = environment();
             env.deadlineMs = DeadlineMs;
             return runGameCall(env, serviceCall());
         }},
        {"the sign-in",
         [&] {
             QQLogin login(hosts);
             login.setDeadlineMs(DeadlineMs);
             const QQLogin::SignInResult result =
                 login.SignIn(QStringLiteral("10001"), QStringLiteral("secret"), QStringLiteral("!ABC"));
             return result.ok || !result.message.isEmpty();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        const size_t sent = server.requests().size();
        std::atomic<bool> done = false;
        bool ended = true;
        QElapsedTimer elapsed;
        elapsed.start();
        std::thread caller([&] {
            ended = c.run();
            done = true;
            wakeEventLoop();
        });
        EXPECT_TRUE(processEventsUntil([&] { return done.load(); }, "the drip-fed request to end"));
        withinLimit("the calling thread to end", [&] { caller.join(); });
        EXPECT_FALSE(ended);
        EXPECT_GT(elapsed.elapsed(), DeadlineMs / 2)
            << "ended by the deadline, not by an early failure of another kind";
        EXPECT_EQ(server.requests().size(), sent + 1);
        EXPECT_EQ(logTexts(),
                  QByteArray(c.name) == "a game call" ? QStringList{QString::fromUtf8(Failure)} : QStringList{});
    }
}

TEST_F(GameCallTest, EveryKindOfFailureWritesTheFailureLineOnceAndLeavesTheStateAlone)
{
    // Well-formed successful answers (JSON allows the trailing blanks): only their size is wrong.
    static const QByteArray fortyMiB = R"({"errno":0,"result":{"credit":1}})" + QByteArray(40 * 1024 * 1024, ' ');
    static const QByteArray bomb = compressBytes(fortyMiB, 15 + 16);
    const struct {
        const char* name;
        QByteArray raw;
    } cases[] = {
        {"HTTP status 500 with a JSON body", RawHttpServer::answer(500, {}, R"({"errno":0,"result":{"credit":1}})")},
        {"HTTP status 404", RawHttpServer::answer(404, {}, "not here")},
        {"HTML error page", RawHttpServer::answer(200, {"Content-Type: text/html"}, "<html><body>busy</body></html>")},
        {"cut JSON", jsonAnswer(R"({"errno":0,"result":{"cre)")},
        {"wrong member type", jsonAnswer(R"({"errno":0,"result":{"credit":"4"}})")},
        {"result is not an object", jsonAnswer(R"({"errno":0,"result":[]})")},
        {"answer is an array", jsonAnswer(R"([{"errno":0}])")},
        {"gzip label on plain text", jsonAnswer(R"({"errno":0})", {"Content-Encoding: gzip"})},
        {"unknown encoding", jsonAnswer(R"({"errno":0})", {"Content-Encoding: br"})},
        {"40 MiB answer", jsonAnswer(fortyMiB)},
        {"40 MiB answer without a length",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + fortyMiB},
        {"gzip answer inflating to 40 MiB", jsonAnswer(bomb, {"Content-Encoding: gzip"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        answer = parseAnswer(R"({"left":"from an earlier call"})");
        respondWith(c.raw);
        EXPECT_FALSE(runGameCall(environment(), serviceCall()));
        EXPECT_EQ(logTexts(), QStringList{QString::fromUtf8(Failure)});
        EXPECT_EQ(state.counter(Counter::servicetime), 0);
        EXPECT_TRUE(!answer || !answer->member(u"left")) << "no stale answer stays in the slot";
    }
}

TEST_F(GameCallTest, AnAnswerNestedThirtyThousandDeepIsOneFailureLineOnASmallStack)
{
    const auto arrays = [](int levels) -> QByteArray { return QByteArray(levels, '[') + QByteArray(levels, ']'); };
    const struct {
        const char* name;
        QByteArray body;
        bool longList;
        QString line;
    } cases[] = {
        {"in a member", R"({"errno":0,"result":{"credit":1,"x":)" + arrays(30000) + "}}", false,
         QString::fromUtf8(Failure)},
        {"in a member of a long list", R"({"errno":0,"result":{"credit":1,"x":)" + arrays(30000) + "}}", true,
         QString::fromUtf8(Failure)},
        {"as deep as an answer may go", R"({"errno":0,"result":{"credit":1,"x":)" + arrays(MaxAnswerDepth - 2) + "}}",
         false, QStringLiteral("[系统]服务顾客成功,信誉增加：1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        handlerRuns = 0;
        respondWith(jsonAnswer(c.body));
        GameCall call = serviceCall();
        if (c.longList) {
            call.longList = QStringLiteral("result");
            call.handler = [this](const CallAnswer&) { ++handlerRuns; };
        }
        bool result = false;
        runOnSmallStack([&] { result = runGameCall(environment(), call); });
        EXPECT_EQ(result, handlerRuns == 1);
        EXPECT_EQ(handlerRuns, c.line == QString::fromUtf8(Failure) ? 0 : 1);
        EXPECT_EQ(logTexts(), QStringList{c.line});
    }
}

TEST_F(GameCallTest, NoConnectionIsAFailureToo)
{
    hosts.set(QStringLiteral("QzoneGameHost"), QStringLiteral("127.0.0.1:1"));
    EXPECT_FALSE(runGameCall(environment(), serviceCall()));
    EXPECT_EQ(logTexts(), QStringList{QString::fromUtf8(Failure)});
}

TEST_F(GameCallTest, RefusalsAndSuccessFollowTheErrorTable)
{
    const struct {
        const char* name;
        std::vector<ErrorEntry> rows;
        QByteArray body;
        QString line;
    } cases[] = {
        {"errno 0 with a result",
         {},
         R"({"errno":0,"result":{"credit":3}})",
         QStringLiteral("[系统]服务顾客成功,信誉增加：3")},
        {"no errno at all", {}, R"({"result":{"credit":2}})", QStringLiteral("[系统]服务顾客成功,信誉增加：2")},
        {"errno 5 without row 5",
         {{50, QStringLiteral("五十")}, {15, QStringLiteral("十五")}},
         R"({"errno":5})",
         QStringLiteral("[系统]服务顾客失败。")},
        {"errno 5 with row 5",
         {{50, QStringLiteral("五十")}, {5, QStringLiteral("道具不足")}},
         R"({"errno":5})",
         QStringLiteral("[系统]服务顾客失败，错误:道具不足。")},
        {"errno 50 is not row 5",
         {{5, QStringLiteral("道具不足")}},
         R"({"errno":50})",
         QStringLiteral("[系统]服务顾客失败。")},
        {"empty table", {}, R"({"errno":7})", QStringLiteral("[系统]服务顾客失败。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        state.setCounter(Counter::servicetime, 0);
        state.editErrorLookup([&](auto& rows) { rows = c.rows; });
        respondWith(jsonAnswer(c.body));
        EXPECT_TRUE(runGameCall(environment(), serviceCall())) << "a refusal is not a failure";
        EXPECT_EQ(logTexts(), QStringList{c.line});
        EXPECT_EQ(state.counter(Counter::servicetime), c.line.contains(QStringLiteral("成功")) ? 1 : 0);
    }
}

TEST_F(GameCallTest, AHandlerExceptionIsOneFailureLineButATerminationPassesThrough)
{
    respondWith(jsonAnswer(R"({"errno":0,"result":{"credit":1}})"));
    GameCall call = serviceCall();
    call.handler = [this](const CallAnswer&) {
        state.appendLog(QStringLiteral("half-way"));
        throw std::runtime_error("a table row the handler needs is missing");
    };
    EXPECT_FALSE(runGameCall(environment(), call));
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("half-way"), QString::fromUtf8(Failure)}));

    state.clearLog();
    call.handler = [](const CallAnswer&) { throw WorkerTerminated{}; };
    EXPECT_THROW(runGameCall(environment(), call), WorkerTerminated);
    EXPECT_TRUE(logTexts().isEmpty());
}

// What a handler earns reaches the ledger as one change, the sum, when the handler returns, and when
// it throws after earning some: what it added stays added.
TEST_F(GameCallTest, AHandlersEarningsReachTheLedgerAsOneChangeEvenWhenItThrows)
{
    ScopedDataRoot root;
    EarningsLedger ledger;
    QString error;
    ASSERT_TRUE(ledger.open(root.file(QStringLiteral("ledger.sqlite")), EarningsLedger::Access::Write, &error))
        << error.toStdString();
    const QDate today = clock.localNow().date();
    std::vector<EarningsDelta> writes; // as the session feeds its ledger: one write per announcement
    QObject receiver;
    QObject::connect(&state, &ShownState::earningsAdded, &receiver, [&](const EarningsDelta& d) {
        writes.push_back(d);
        QString why;
        EXPECT_TRUE(ledger.add(today, d, &why)) << why.toStdString();
    });
    pointAllHostsAt(server.hostPort());
    respondWith(jsonAnswer(R"({"errno":0,"result":{"credit":1,"gb":120}})"));

    GameCall call = serviceCall();
    call.handler = [this](const CallAnswer& a) {
        state.addToCounter(Counter::MBAdd, readAnswerInt(answerMember(a.root(), u"result"), u"gb"));
        state.addToCounter(Counter::servicetime, 1);
    };
    EXPECT_TRUE(runGameCall(session, call));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][Earning::Coins], 120);
    EXPECT_EQ(writes[0][Earning::GuestsServed], 1);

    call.handler = [this](const CallAnswer&) {
        state.addToCounter(Counter::MBAdd, 30);
        state.addToCounter(Counter::servicetime, 1);
        throw std::runtime_error("the next member is missing");
    };
    EXPECT_FALSE(runGameCall(session, call));
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(logTexts(), QStringList{QString::fromUtf8(Failure)});

    const std::vector<LedgerDay> days = ledger.days(today, today, &error);
    ASSERT_EQ(days.size(), 1u) << error.toStdString();
    EXPECT_EQ(days[0].figures[Earning::Coins], 150);
    EXPECT_EQ(days[0].figures[Earning::GuestsServed], 2);
    EXPECT_EQ(state.counter(Counter::MBAdd), 150);
}

TEST_F(GameCallTest, ACallWithoutFailureLineFailsSilently)
{
    respondWith(RawHttpServer::answer(500, {}, ""));
    GameCall call = serviceCall();
    call.failureLine.clear();
    EXPECT_FALSE(runGameCall(environment(), call));
    EXPECT_TRUE(logTexts().isEmpty());
}

TEST_F(GameCallTest, AnswersLandInTheCallsSlotOnly)
{
    respondWith(jsonAnswer(R"({"errno":0,"result":{"credit":1}})"));
    const AnswerDocument before = parseAnswer(R"({"kept":true})");
    answer = before;

    GameCall event = serviceCall();
    event.slot = GameCall::Slot::EventAnswer;
    ASSERT_TRUE(runGameCall(environment(), event));
    EXPECT_EQ(answer, before) << "an event call leaves Answer to the handler still reading it";
    ASSERT_TRUE(eventAnswer);
    EXPECT_EQ(readAnswerInt(answerMember(*eventAnswer, u"result"), u"credit"), 1);

    GameCall own = serviceCall();
    own.slot = GameCall::Slot::Own;
    AnswerDocument seen;
    own.handler = [&](const CallAnswer& a) { seen = a.document; };
    const AnswerDocument eventBefore = eventAnswer;
    ASSERT_TRUE(runGameCall(environment(), own));
    EXPECT_TRUE(seen);
    EXPECT_EQ(answer, before);
    EXPECT_EQ(eventAnswer, eventBefore);

    ASSERT_TRUE(runGameCall(environment(), serviceCall()));
    EXPECT_NE(answer, before);
    EXPECT_EQ(readAnswerInt(*answer, u"errno"), 0);
}

TEST_F(GameCallTest, ALongListReachesTheHandlerMemberByMemberAndNeverTheSlot)
{
    respondWith(jsonAnswer(R"({"errno":0,"result":{"a":{"n":1},"b":{"n":2}},"more":"x"})"));
    GameCall call = serviceCall();
    call.longList = QStringLiteral("result");
    QStringList seen;
    call.handler = [&](const CallAnswer& a) {
        EXPECT_EQ(readAnswerText(a.root(), u"more"), QStringLiteral("x"));
        EXPECT_TRUE(answerMember(a.root(), u"result").members().empty());
        a.longList().forEachListMember(
            [&](const AnswerValue::Member& m) { seen << m.name + QString::number(readAnswerInt(m.value, u"n")); });
    };
    ASSERT_TRUE(runGameCall(environment(), call));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a1"), QStringLiteral("b2")}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(readAnswerInt(*answer, u"errno"), 0) << "the slot holds the root";
    EXPECT_TRUE(answerMember(*answer, u"result").members().empty()) << "but not the list";

    // A call read whole has no long list to hand over: asking for one is the call's failure.
    call.longList.clear();
    call.handler = [](const CallAnswer& a) { a.longList(); };
    EXPECT_FALSE(runGameCall(environment(), call));
    EXPECT_EQ(logTexts(), QStringList{QString::fromUtf8(Failure)});
}

TEST_F(GameCallTest, RawCallsGetTheBodyAndTheCookiesSetAlongTheRedirects)
{
    respondWith([this](const Request& r) -> std::optional<QByteArray> {
        if (r.target.startsWith("/index.php"))
            return RawHttpServer::answer(302,
                                         {"Location: http://" + server.hostPort().toUtf8() + "/game.php",
                                          "Set-Cookie: first=1; path=/", "Set-Cookie: empty=; path=/"},
                                         "");
        if (r.target.startsWith("/?c="))
            return jsonAnswer(R"({"errno":0,"result":{"credit":1}})");
        return RawHttpServer::answer(200, {"Set-Cookie: second=2; path=/", "Content-Type: text/html"},
                                     "<script>function initWorld(){ var init = {};</script>");
    });
    GameCall call =
        GameCall::getSignedIn(QStringLiteral("QzoneGameHost"), QStringLiteral("/index.php?openid=A&openkey=B"));
    call.reading = GameCall::Reading::Raw;
    call.collectsCookies = true;
    CallAnswer seen;
    call.handler = [&](const CallAnswer& a) { seen = a; };
    ASSERT_TRUE(runGameCall(environment(), call));
    EXPECT_TRUE(seen.body.startsWith("<script>function initWorld()"));
    EXPECT_FALSE(seen.document) << "a raw call parses nothing";
    EXPECT_THROW(seen.root(), CallError);
    EXPECT_EQ(seen.cookies, QStringLiteral("first=1; second=2")) << "empty values are left out";
    EXPECT_EQ(server.requests().size(), 2u);

    // A call that does not collect them is not handed any.
    call.collectsCookies = false;
    ASSERT_TRUE(runGameCall(environment(), call));
    EXPECT_TRUE(seen.body.startsWith("<script>function initWorld()"));
    EXPECT_EQ(seen.cookies, QString());

    // The next call is a fresh client: the server's cookies did not stay behind.
    ASSERT_TRUE(runGameCall(environment(), serviceCall()));
    EXPECT_EQ(server.requests().size(), 5u);
    EXPECT_EQ(server.requests().back().headerValues("Cookie"), QList<QByteArray>{gameCookie.toUtf8()});
}

// A second server on another port: as far as cookies go another host, and named by no setting.
// Every request either server gets is kept in one list, in the order they came.
class RedirectTest : public GameCallTest {
protected:
    struct Hop {
        bool far = false;
        Request request;
    };

    RedirectTest()
        : other([this](const Request& r) {
              std::lock_guard lock(hopMutex);
              hops.push_back({true, r});
              return farResponder ? farResponder(r) : std::optional<QByteArray>(jsonAnswer("{}"));
          })
    {}

    // The near server's answers, each request kept in the list as it comes.
    void nearAnswers(RawHttpServer::Responder r)
    {
        respondWith([this, r = std::move(r)](const Request& request) {
            {
                std::lock_guard lock(hopMutex);
                hops.push_back({false, request});
            }
            return r(request);
        });
    }
    void farAnswers(RawHttpServer::Responder r)
    {
        std::lock_guard lock(hopMutex);
        farResponder = std::move(r);
    }
    std::vector<Hop> takeHops()
    {
        std::lock_guard lock(hopMutex);
        return std::exchange(hops, {});
    }
    QByteArray nearUrl(const QByteArray& path) const { return "http://" + server.hostPort().toUtf8() + path; }
    QByteArray farUrl(const QByteArray& path) const { return "http://" + other.hostPort().toUtf8() + path; }
    // The near server under a name no setting uses.
    QByteArray aliasUrl(const QByteArray& path) const
    {
        return "http://localhost:" + server.hostPort().toUtf8().mid(server.hostPort().indexOf(u':') + 1) + path;
    }

    std::mutex hopMutex;
    std::vector<Hop> hops;
    RawHttpServer::Responder farResponder;
    RawHttpServer other; // last: stops before what its responder uses goes away
};

TEST_F(RedirectTest, AGamePostsCookiesAndFormGoOnlyToANamedHost)
{
    const QByteArray credit = jsonAnswer(R"({"errno":0,"result":{"credit":1}})");
    farAnswers([&](const Request& r) -> std::optional<QByteArray> {
        if (r.target == "/away")
            return RawHttpServer::answer(302, {"Location: " + nearUrl("/back"), "Set-Cookie: far=1; path=/"}, "");
        return credit;
    });
    struct Expected {
        const char* where; // "near", "far" or "alias" (the near server under another name)
        QByteArray method;
        bool cookie; // the call's one cookie line, or no cookie line at all
        bool body;   // the form, or no body at all
    };
    struct Case {
        const char* name;
        int status;
        QByteArray location;
        bool ok;
        std::vector<Expected> hops;
    };
    const Case cases[] = {
        {"302 on the same host",
         302,
         nearUrl("/there"),
         true,
         {{"near", "POST", true, true}, {"near", "GET", true, false}}},
        {"302 to another port",
         302,
         farUrl("/there"),
         true,
         {{"near", "POST", true, true}, {"far", "GET", false, false}}},
        {"301 to another name of the same server",
         301,
         aliasUrl("/there"),
         true,
         {{"near", "POST", true, true}, {"alias", "GET", false, false}}},
        {"302 to another port and back to the named host",
         302,
         farUrl("/away"),
         true,
         {{"near", "POST", true, true}, {"far", "GET", false, false}, {"near", "GET", true, false}}},
        {"307 on the same host keeps the form post",
         307,
         nearUrl("/there"),
         true,
         {{"near", "POST", true, true}, {"near", "POST", true, true}}},
        {"307 to another port is not followed", 307, farUrl("/there"), false, {{"near", "POST", true, true}}},
        {"308 to another name of the same server is not followed",
         308,
         aliasUrl("/there"),
         false,
         {{"near", "POST", true, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        nearAnswers([&](const Request& r) -> std::optional<QByteArray> {
            if (r.target == "/there" || r.target == "/back")
                return credit;
            return RawHttpServer::answer(c.status, {"Location: " + c.location, "Set-Cookie: hop=1; path=/"}, "");
        });
        EXPECT_EQ(runGameCall(environment(), serviceCall()), c.ok);
        EXPECT_EQ(logTexts(),
                  QStringList{c.ok ? QStringLiteral("[系统]服务顾客成功,信誉增加：1") : QString::fromUtf8(Failure)});

        const std::vector<Hop> seen = takeHops();
        ASSERT_EQ(seen.size(), c.hops.size());
        const QByteArray form = seen.front().request.body;
        EXPECT_FALSE(form.isEmpty());
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            const Expected& e = c.hops[i];
            const Request& r = seen[i].request;
            EXPECT_EQ(seen[i].far, QByteArray(e.where) == "far");
            EXPECT_EQ(r.headerValues("Host").value(0).startsWith("localhost:"), QByteArray(e.where) == "alias");
            EXPECT_EQ(r.method, e.method);
            EXPECT_EQ(r.headerValues("Cookie"),
                      e.cookie ? QList<QByteArray>{gameCookie.toUtf8()} : QList<QByteArray>{});
            EXPECT_EQ(r.body, e.body ? form : QByteArray());
            EXPECT_EQ(r.headerValues("Content-Length").isEmpty(), !e.body);
        }
    }
}

TEST_F(RedirectTest, TheSignInCookiesNeverLeaveForAHostNobodyNamed)
{
    // The Qzone start page: the near server sets a cookie and sends the call away; the far end sets
    // one of its own and sends it back.
    nearAnswers([&](const Request& r) -> std::optional<QByteArray> {
        if (r.target.startsWith("/index.php"))
            return RawHttpServer::answer(302, {"Location: " + farUrl("/away"), "Set-Cookie: first=1; path=/"}, "");
        return RawHttpServer::answer(200, {"Set-Cookie: second=2; path=/"}, "<html></html>");
    });
    farAnswers([&](const Request&) {
        return std::optional<QByteArray>(
            RawHttpServer::answer(302, {"Location: " + nearUrl("/game.php"), "Set-Cookie: far=1; path=/"}, ""));
    });
    GameCall call =
        GameCall::getSignedIn(QStringLiteral("QzoneGameHost"), QStringLiteral("/index.php?openid=A&openkey=B"));
    call.reading = GameCall::Reading::Raw;
    call.collectsCookies = true;
    QString collected;
    call.handler = [&](const CallAnswer& a) { collected = a.cookies; };
    ASSERT_TRUE(runGameCall(environment(), call));

    std::vector<Hop> seen = takeHops();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[1].far);
    EXPECT_EQ(seen[1].request.headerValues("Cookie"), QList<QByteArray>{}) << "neither the skey nor first=1";
    for (const size_t named : {0u, 2u}) {
        EXPECT_FALSE(seen[named].far);
        EXPECT_EQ(seen[named].request.headerValues("Cookie"), QList<QByteArray>{signInCookie.toUtf8()});
    }
    EXPECT_EQ(seen[2].request.target, "/game.php");
    EXPECT_EQ(collected, QStringLiteral("first=1; second=2")) << "a host nobody named sets no cookie either";

    // The sign-in's account check: its cookies stay at home too.
    nearAnswers([&](const Request&) {
        return std::optional<QByteArray>(RawHttpServer::answer(302, {"Location: " + farUrl("/check")}, ""));
    });
    farAnswers([&](const Request&) {
        return std::optional<QByteArray>(RawHttpServer::answer(200, {}, "ptui_checkVC('0','!ABC');"));
    });
    QQLogin login(hosts);
    login.LoginCookies = signInCookie;
    EXPECT_EQ(login.CheckAccount(QStringLiteral("10001")).code, QStringLiteral("!ABC"));
    seen = takeHops();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].request.headerValues("Cookie"), QList<QByteArray>{signInCookie.toUtf8()});
    EXPECT_TRUE(seen[1].far);
    EXPECT_EQ(seen[1].request.headerValues("Cookie"), QList<QByteArray>{});
}

TEST_F(GameCallTest, AnEndlessRedirectIsOneFailure)
{
    respondWith([this](const Request&) {
        return std::optional<QByteArray>(
            RawHttpServer::answer(302, {"Location: http://" + server.hostPort().toUtf8() + "/again"}, ""));
    });
    EXPECT_FALSE(runGameCall(environment(), serviceCall()));
    EXPECT_EQ(server.requests().size(), size_t(HttpClient::MaxRedirects + 1));
    EXPECT_EQ(logTexts(), QStringList{QString::fromUtf8(Failure)});
}

TEST_F(GameCallTest, FromAWorkerThreadTheHandlerRunsOnTheUiThreadAndItsFailureComesBack)
{
    respondWith(jsonAnswer(R"({"errno":0,"result":{"credit":"not a number"}})"));
    QThread* handlerThread = nullptr;
    GameCall call = serviceCall();
    const auto handler = call.handler;
    call.handler = [&](const CallAnswer& a) {
        handlerThread = QThread::currentThread();
        handler(a);
    };
    std::atomic<bool> done = false;
    bool result = true;
    std::thread worker([&] {
        result = runGameCall(environment(), call);
        done = true;
        wakeEventLoop();
    });
    // The failure line is handed over to this thread, so it may arrive just after the call ended.
    EXPECT_TRUE(processEventsUntil([&] { return done.load() && !logTexts().isEmpty(); },
                                   "the call on the other thread to end and its failure line"));
    withinLimit("the calling thread to end", [&] { worker.join(); });
    EXPECT_FALSE(result);
    EXPECT_EQ(handlerThread, QThread::currentThread());
    EXPECT_EQ(logTexts(), QStringList{QString::fromUtf8(Failure)});
}

TEST_F(GameCallTest, ASessionsCallUsesItsCookieStringsAndItsAnswerSlot)
{
    context.hosts = hosts;
    session.QQCookie = signInCookie;
    session.GameCookie = QStringLiteral("g=qzone");
    session.PengyouCookie = QStringLiteral("g=pengyou");
    respondWith(jsonAnswer(R"({"errno":0,"result":{"credit":6}})"));

    for (const GameNetwork network : {GameNetwork::Qzone, GameNetwork::Pengyou}) {
        GameCall call = serviceCall();
        call.hostSetting = GameCall::hostSettingFor(network, GameService::Api);
        call.cookies = GameCall::cookiesFor(network);
        ASSERT_TRUE(runGameCall(session, call));
        EXPECT_EQ(server.requests().back().headerValues("Cookie"),
                  QList<QByteArray>{network == GameNetwork::Qzone ? "g=qzone" : "g=pengyou"});
    }
    ASSERT_TRUE(session.Answer);
    EXPECT_EQ(readAnswerInt(answerMember(*session.Answer, u"result"), u"credit"), 6);
}

// The floor selector takes its snapshot on the UI thread while the worker may be in the middle of
// a call: the snapshot keeps its answer to itself and serves no events while it runs, so the
// worker's answer slot is never overwritten and its handler runs only afterwards.
TEST_F(GameCallTest, ASnapshotFromTheUiThreadNeverInterleavesWithAWorkersCall)
{
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool open = false;
    std::atomic<bool> workerAsked{false};
    RawHttpServer slow([&](const Request&) {
        workerAsked = true;
        wakeEventLoop();
        std::unique_lock lock(gateMutex);
        gateOpened.wait_for(lock, std::chrono::milliseconds(TestWaitLimitMs), [&] { return open; });
        return std::optional<QByteArray>(jsonAnswer(R"({"errno":0,"result":{"credit":9}})"));
    });
    respondWith(jsonAnswer(R"({"errno":0,"result":{"store_info":{"name":"一号店","exp":1,"star":1,"type":2},
        "goder":{"time":5,"level":1},"chairs":[{"id":7,"x":2,"lv":1,"tp":0}],"user_info":{"exp":1,"gb":2}}})"));
    hosts.set(QStringLiteral("QzoneApiHost"), slow.hostPort());

    context.hosts = hosts;

    std::atomic<bool> workerHandled{false};
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        GameCall call = GameCall::post(GameNetwork::Qzone, GameService::Api, QStringLiteral("/?c=store&a=visit"));
        call.handler = [&](const CallAnswer&) { workerHandled = true; };
        runGameCall(session, call);
        workerDone = true;
        wakeEventLoop();
    });
    const auto release = [&] {
        {
            std::lock_guard lock(gateMutex);
            open = true;
        }
        gateOpened.notify_all();
    };
    const auto cleanUp = qScopeGuard([&] {
        release();
        if (worker.joinable())
            worker.join();
    });
    ASSERT_TRUE(processEventsUntil([&] { return workerAsked.load(); }, "the worker's call to reach its server"));

    ReadOwnStore(session, 101);
    EXPECT_EQ(state.ownFloor().MyFloorName, QStringLiteral("一号店"));
    EXPECT_EQ(state.chairRows(ChairList::MyWorkChair).size(), 1u);
    EXPECT_FALSE(session.Answer) << "the snapshot wrote the worker's answer slot";
    EXPECT_FALSE(workerHandled.load());

    release();
    EXPECT_TRUE(processEventsUntil([&] { return workerDone.load(); }, "the worker's call to end"));
    withinLimit("the worker thread to end", [&] { worker.join(); });
    EXPECT_TRUE(workerHandled.load());
    ASSERT_TRUE(session.Answer);
    EXPECT_EQ(readAnswerInt(answerMember(*session.Answer, u"result"), u"credit"), 9);
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]读取个人信息成功。")});
}
