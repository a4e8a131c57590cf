// Game calls against the bundled game world: what its journal saw of the request, and the same
// answer read plain, gzip- and deflate-encoded, and through the world's injected faults.
#include "GameWorld.h"
#include "ManualClock.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "TestWorld.h"

#include "core/HandOver.h"
#include "game/CallRunner.h"
#include "game/ErrorText.h"
#include "net/Decompressor.h"
#include "net/HostSettings.h"
#include "state/ShownState.h"

#include <gtest/gtest.h>

#include <memory>

using tallosim::Fault;
using tallosim::FaultKind;
using tallosim::JournalEntry;

namespace {

// Kept as UTF-8 bytes and turned into a QString where needed. The calls and the expected log share
// it, so the two cannot drift apart.
constexpr char Failure[] = "[系统]进入店铺失败。";

// Each test starts a world of its own and sends calls through an environment whose log lines land
// in state, where logTexts reads them back. The request side is checked through the world's
// journal.
class WorldCallTest : public ::testing::Test {
protected:
    WorldCallTest() : state(clock), ui(&uiContext) {}

    // The start is done here and not in the constructor because ASSERT_TRUE needs a function that
    // returns void; when it fails, the test's body is skipped.
    void SetUp() override
    {
        tallosim::WorldOptions options;
        options.holdClock = true;
        world = std::make_unique<tallosim::GameWorld>(options);
        QString error;
        ASSERT_TRUE(world->start(&error)) << error.toStdString();
        hosts = worldHosts(*world);
    }

    CallEnvironment environment()
    {
        // The answer documents go in by address and the lambdas hold this, so an environment must
        // not outlive the fixture. A cookie string other than Pengyou's gets gameCookie.
        return CallEnvironment{
            hosts,
            ui,
            decompressor,
            [this](CookieString which) { return which == CookieString::Pengyou ? pengyouCookie : gameCookie; },
            [this](const QString& line) { state.appendLog(line); },
            &answer,
            &eventAnswer};
    }

    // A refusal is handled here by writing a line, not by throwing, so runGameCall still returns
    // true for it. The failureLine is left for calls whose answer does not reach the handler.
    GameCall enterStore()
    {
        GameCall call = GameCall::post(GameNetwork::Qzone, GameService::Game, QStringLiteral("/?c=store&a=enterStore"));
        call.lines = {{QStringLiteral("b"), QStringLiteral("1.0.9")},
                      {QStringLiteral("floor_id"), QStringLiteral("101")}};
        call.failureLine = QString::fromUtf8(Failure);
        call.handler = [this](const CallAnswer& a) {
            // Taken before errno is read, so the body is kept even if the reading throws.
            seenBody = a.body;
            const qint64 error = readAnswerInt(a.root(), u"errno");
            if (error != 0)
                state.appendLog(refusalLine(
                    state, error,
                    {QStringLiteral("[系统]进入店铺失败，错误:"), QStringLiteral("[系统]进入店铺失败，错误未知。")}));
        };
        return call;
    }

    QStringList logTexts() const { return logTextsOf(state); }

    // An empty journal gives a default entry, so a check on it fails plainly; back() on an empty
    // vector would be undefined.
    JournalEntry lastRequest() const
    {
        const std::vector<JournalEntry> all = world->journal().entries();
        return all.empty() ? JournalEntry{} : all.back();
    }

    ManualClock clock;
    ShownState state;
    QObject uiContext;
    UiHandOver ui;
    HostSettings hosts;
    Decompressor decompressor;
    AnswerDocument answer;
    AnswerDocument eventAnswer;
    // Stays empty in these tests, which makes the world refuse enterStore for want of a session.
    QString gameCookie;
    QString pengyouCookie = QStringLiteral("pyx_sid=none");
    QByteArray seenBody;
    std::unique_ptr<tallosim::GameWorld> world;
};

} // namespace

TEST_F(WorldCallTest, TheWorldSeesTheCallsWireForm)
{
    // True although the world refuses the call: the refusal is an answer and the handler dealt
    // with it.
    ASSERT_TRUE(runGameCall(environment(), enterStore()));
    const JournalEntry post = lastRequest();
    EXPECT_EQ(post.method, QStringLiteral("POST"));
    EXPECT_EQ(post.version, QStringLiteral("HTTP/1.0"));
    EXPECT_EQ(post.endpoint, QStringLiteral("store.enterStore"));
    EXPECT_EQ(post.body, "b=1.0.9&floor_id=101");
    QStringList names;
    for (const auto& [name, value] : post.headers)
        names << name.toLower();
    const QStringList ours = {QStringLiteral("accept"),          QStringLiteral("accept-encoding"),
                              QStringLiteral("accept-language"), QStringLiteral("user-agent"),
                              QStringLiteral("referer"),         QStringLiteral("cookie"),
                              QStringLiteral("x-flash-version")};
    // Starting at -1 lets the first name stand at index 0. A missing name gives -1, which is not
    // greater than the last position, so absence fails as well as a wrong order. Other headers may
    // stand between: positions 0, 2, 3 pass, while 0, 3, 2 fail at the third.
    qsizetype at = -1;
    for (const QString& name : ours) {
        const qsizetype found = names.indexOf(name);
        EXPECT_GT(found, at) << name.toStdString() << " out of order in " << names.join(u',').toStdString();
        at = found;
    }
    // Stricter than the loop, which would let another header stand between these two.
    EXPECT_EQ(names.indexOf(QStringLiteral("x-flash-version")), names.indexOf(QStringLiteral("cookie")) + 1);
    EXPECT_EQ(post.header(QStringLiteral("Cookie")), QString()) << "the empty cookie line";

    // Another network, service and method in one call, to show that host, cookie and HTTP version
    // follow from them. No handler is set; the answer only has to arrive.
    GameCall friends =
        GameCall::get(GameNetwork::Pengyou, GameService::Friend, QStringLiteral("/?c=friend&a=refreshFriend&u=1"));
    friends.failureLine = QString::fromUtf8(Failure);
    ASSERT_TRUE(runGameCall(environment(), friends));
    const JournalEntry get = lastRequest();
    EXPECT_EQ(get.method, QStringLiteral("GET"));
    EXPECT_EQ(get.version, QStringLiteral("HTTP/1.1"));
    EXPECT_EQ(get.listener, QStringLiteral("PengyouFriendHost"));
    EXPECT_EQ(get.header(QStringLiteral("Cookie")), pengyouCookie);
}

TEST_F(WorldCallTest, EncodedAnswersReadTheSameAsThePlainOne)
{
    ASSERT_TRUE(runGameCall(environment(), enterStore()));
    const QByteArray plain = seenBody;
    const QStringList plainLog = logTexts();
    // Two empty bodies would compare equal below and prove nothing.
    ASSERT_FALSE(plain.isEmpty());
    ASSERT_EQ(plainLog, QStringList{QStringLiteral("[系统]进入店铺失败，错误未知。")})
        << "the world refuses a call without session";
    for (const FaultKind kind : {FaultKind::Gzip, FaultKind::Deflate}) {
        SCOPED_TRACE(tallosim::faultKindName(kind).toStdString());
        Fault fault;
        fault.endpoint = QStringLiteral("store.enterStore");
        fault.kind = kind;
        // Each round sends one request, so the fault is asked for one.
        fault.times = 1;
        world->addFault(fault);
        state.clearLog();
        // Without this the plain run's body would still be here and would match even if the
        // handler had not run.
        seenBody.clear();
        ASSERT_TRUE(runGameCall(environment(), enterStore()));
        EXPECT_EQ(lastRequest().fault, tallosim::faultKindName(kind)) << "the answer did go out encoded";
        EXPECT_EQ(seenBody, plain);
        EXPECT_EQ(logTexts(), plainLog);
    }
}

TEST_F(WorldCallTest, TheWorldsFaultsEachGiveOneFailureLine)
{
    const struct {
        const char* name;
        FaultKind kind;
    } cases[] = {
        {"silence", FaultKind::Silence},
        {"status 500", FaultKind::Status500},
        {"HTML page", FaultKind::HtmlPage},
        {"cut JSON", FaultKind::CutJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fault fault;
        fault.endpoint = QStringLiteral("store.enterStore");
        fault.kind = c.kind;
        // Far longer than the call's own limit of 1000 ms below, so in the silent case it is the
        // call that gives up, after about a second.
        fault.seconds = 30;
        fault.times = 1;
        world->addFault(fault);
        state.clearLog();
        GameCall call = enterStore();
        call.silenceMs = 1000;
        bool handled = false;
        // Replaces enterStore's handler, which could log a refusal line of its own; what the log
        // holds afterwards comes from the runner.
        call.handler = [&](const CallAnswer&) { handled = true; };
        // False here, unlike the refusal in the tests above: these answers fail before the handler
        // is reached.
        EXPECT_FALSE(runGameCall(environment(), call));
        EXPECT_FALSE(handled);
        EXPECT_EQ(logTexts(), QStringList{QString::fromUtf8(Failure)});
    }
}
