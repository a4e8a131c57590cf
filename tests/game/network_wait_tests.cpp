// A gone network is waited out, not hammered: after a few calls in a row fail for a network reason (no
// connection, a time-out) the next call of a worker's thread stops, says so once, and a probe that changes
// nothing is sent alone at growing intervals until something answers it; then the held call is sent, once.
// An error status or a game refusal is an answer.
#include "ManualClock.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "RecordingClock.h"
#include "TestSupport.h"

#include "core/HandOver.h"
#include "core/PauseGate.h"
#include "game/AnswerValue.h"
#include "game/CallRunner.h"
#include "game/NetworkWatch.h"
#include "net/CallError.h"
#include "net/Decompressor.h"
#include "net/HostSettings.h"

#include <QObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Request = RawHttpServer::Request;

const QString Held = QStringLiteral("[系统]网络连接失败，暂停执行策略，等待网络恢复。");
const QString Resumed = QStringLiteral("[系统]网络已恢复，继续执行策略。");

// Calls against one loopback server whose answers follow a script, one letter per request:
// A an answer, S silence (the call times out), E status 500, R the game's refusal, H an HTML page.
// Past the script's end every request is answered.
class NetworkWaitTest : public ::testing::Test {
protected:
    NetworkWaitTest()
        : ui(&uiContext), server([this](const Request&) -> std::optional<QByteArray> {
              std::lock_guard lock(mutex);
              const char step = served < script.size() ? script[served] : 'A';
              ++served;
              switch (step) {
              case 'S':
                  return std::nullopt;
              case 'E':
                  return RawHttpServer::answer(500, {}, "down");
              case 'R':
                  return RawHttpServer::answer(200, {"Content-Type: text/plain"}, R"({"errno":5,"error":5})");
              case 'H':
                  return RawHttpServer::answer(200, {"Content-Type: text/html"}, "<html>busy</html>");
              default:
                  return RawHttpServer::answer(200, {"Content-Type: text/plain"}, R"({"errno":0,"error":0})");
              }
          })
    {
        pointAt(server.hostPort());
    }

    void pointAt(const QString& hostPort)
    {
        for (const QString& name : HostSettings::names())
            hosts.set(name, hostPort);
    }
    void setScript(const std::string& s)
    {
        std::lock_guard lock(mutex);
        script = s;
    }
    size_t requests()
    {
        std::lock_guard lock(mutex);
        return served;
    }

    CallEnvironment environment()
    {
        CallEnvironment env{hosts,
                            ui,
                            decompressor,
                            [this](CookieString) { return cookie; },
                            [this](const QString& line) {
                                std::lock_guard lock(mutex);
                                lines << line;
                            },
                            &answer,
                            &eventAnswer};
        env.silenceMs = 150; // a silent server costs the test little
        env.failedCalls = &failedCalls;
        env.network = &watch;
        env.notice = &notice;
        return env;
    }

    // A call whose handler turns the game's refusal into the call's failure, as the game's calls do;
    // with handlersSay, a handled answer writes its line "H<n>", as a game call's success line.
    GameCall call(int n)
    {
        GameCall c = GameCall::post(GameNetwork::Qzone, GameService::Game, QStringLiteral("/?c=guest&a=serviceGuest"));
        c.lines = {{QStringLiteral("n"), QString::number(n)}};
        c.failureLine = QStringLiteral("F%1").arg(n);
        c.handler = [this, n](const CallAnswer& a) {
            if (readAnswerInt(a.root(), u"errno") != 0)
                throw CallError("refused");
            if (handlersSay) {
                std::lock_guard lock(mutex);
                lines << QStringLiteral("H%1").arg(n);
            }
        };
        return c;
    }

    // Calls 1..count in turn on this thread, as a worker's thread when a gate is given; "+" for each
    // call that went through, "-" for each that failed.
    std::string runCalls(int count, PauseGate* gate)
    {
        PauseGate::setCurrent(gate);
        const auto restore = qScopeGuard([] { PauseGate::setCurrent(nullptr); });
        std::string results;
        const CallEnvironment env = environment();
        for (int n = 1; n <= count; ++n)
            results += runGameCall(env, call(n)) ? '+' : '-';
        return results;
    }

    QStringList loggedLines()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    QStringList toldNotices()
    {
        std::lock_guard lock(mutex);
        return notices;
    }
    // What the user is told beside the log: the network's going (as trouble) and its coming back, in
    // the words of those lines.
    static QStringList noticesOf(const QStringList& lines)
    {
        QStringList told;
        for (const QString& line : lines) {
            if (line == Held)
                told << QStringLiteral("!") + Held.mid(4);
            else if (line == Resumed)
                told << Resumed.mid(4);
        }
        return told;
    }

    QObject uiContext;
    UiHandOver ui;
    HostSettings hosts;
    Decompressor decompressor;
    AnswerDocument answer;
    AnswerDocument eventAnswer;
    std::atomic<qint64> failedCalls{0};
    NetworkWatch watch;
    std::mutex mutex;
    std::string script;
    size_t served = 0;
    QStringList lines;
    QStringList notices;
    const std::function<void(const QString&, bool)> notice = [this](const QString& text, bool trouble) {
        std::lock_guard lock(mutex);
        notices << (trouble ? QStringLiteral("!") : QString()) + text;
    };
    bool handlersSay = false;
    QString cookie; // every call's cookie string
    RawHttpServer server;
};

TEST_F(NetworkWaitTest, FailuresForNetworkReasonsInARowHoldTheNextCallUntilAProbeIsAnswered)
{
    struct Case {
        const char* name;
        std::string script;
        int calls;
        bool onWorker;
        std::string results;
        std::vector<qint64> waits;
        size_t requests;
        QStringList lines;
    };
    const QStringList F = {QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3"), QStringLiteral("F4"),
                           QStringLiteral("F5"), QStringLiteral("F6"), QStringLiteral("F7"), QStringLiteral("F8")};
    // One request per call, one per probe and one for the held call once a probe was answered, no more.
    const Case cases[] = {
        {"two time-outs hold the third call; its third probe is answered, the call is sent and the calls go on",
         "SSSS",
         5,
         true,
         "--+++",
         {30000, 60000, 120000},
         8,
         {F[0], F[1], Held, Resumed}},
        {"the wait doubles up to ten minutes and stays there",
         "SSSSSSSSS",
         4,
         true,
         "--++",
         {30000, 60000, 120000, 240000, 480000, 600000, 600000, 600000},
         12,
         {F[0], F[1], Held, Resumed}},
        {"a probe met by an error status ends the wait; the held call is sent after it",
         "SSSE",
         5,
         true,
         "--+++",
         {30000, 60000},
         7,
         {F[0], F[1], Held, Resumed}},
        {"a held call that times out after an answered probe is not sent again: it fails, the next one is held",
         "SSAS",
         5,
         true,
         "---++",
         {30000, 30000},
         7,
         {F[0], F[1], Held, Resumed, F[2], Held, Resumed}},
        {"error statuses, refusals and HTML pages come from a server that was reached",
         "EEERRRHH",
         8,
         true,
         "--------",
         {},
         8,
         F},
        {"an answer between time-outs starts the count again", "SASAS", 5, true, "-+-+-", {}, 5, {F[0], F[2], F[4]}},
        {"calls of a thread that is not a worker's never wait",
         "SSSSS",
         5,
         false,
         "-----",
         {},
         5,
         {F[0], F[1], F[2], F[3], F[4]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingClock clock;
        PauseGate gate(clock, /*startPaused=*/false);
        {
            std::lock_guard lock(mutex);
            script = c.script;
            served = 0;
            lines.clear();
            notices.clear();
        }
        watch.answered();
        failedCalls = 0;

        EXPECT_EQ(runCalls(c.calls, c.onWorker ? &gate : nullptr), c.results);
        EXPECT_EQ(clock.waits(), c.waits);
        EXPECT_EQ(requests(), c.requests);
        EXPECT_EQ(loggedLines(), c.lines);
        EXPECT_EQ(toldNotices(), noticesOf(c.lines));
        EXPECT_EQ(failedCalls.load(), qint64(std::count(c.results.begin(), c.results.end(), '-')));
    }
}

// The network gone for real: nothing listens on the port, then a listener serves there again.
TEST_F(NetworkWaitTest, ARefusedPortIsProbedUntilItServesAgain)
{
    quint16 port = 0;
    {
        RawHttpServer gone([](const Request&) { return std::optional<QByteArray>(); });
        port = gone.port();
    }
    pointAt(QStringLiteral("127.0.0.1:%1").arg(port));

    std::mutex backMutex;
    std::vector<Request> seen;
    std::unique_ptr<RawHttpServer> back;
    RecordingClock clock;
    clock.setOnWait([&](qint64) {
        if (clock.waits().size() == 2) { // the second probe finds the listener back
            back = std::make_unique<RawHttpServer>(
                [&](const Request& r) {
                    std::lock_guard lock(backMutex);
                    seen.push_back(r);
                    return std::optional<QByteArray>(
                        RawHttpServer::answer(200, {"Content-Type: text/plain"}, R"({"errno":0})"));
                },
                port);
        }
    });
    PauseGate gate(clock, /*startPaused=*/false);
    handlersSay = true;
    cookie = QStringLiteral("skey=@abc");

    EXPECT_EQ(runCalls(5, &gate), "--+++");
    EXPECT_EQ(clock.waits(), (std::vector<qint64>{30000, 60000}));
    ASSERT_TRUE(back);
    std::lock_guard lock(backMutex);
    // The probe, a read that changes nothing, then the held call once and the two calls after it.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/");
    EXPECT_EQ(seen[0].body, "");
    EXPECT_FALSE(seen[0].headerValues("Cookie").join().contains("skey")) << "the probe carries no sign-in";
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].method, "POST");
        EXPECT_EQ(seen[i].body, "n=" + QByteArray::number(qulonglong(i + 2)));
        EXPECT_TRUE(seen[i].headerValues("Cookie").join().contains("skey=@abc"));
    }
    // The network's return is said before the held call's own line.
    EXPECT_EQ(loggedLines(), (QStringList{QStringLiteral("F1"), QStringLiteral("F2"), Held, Resumed,
                                          QStringLiteral("H3"), QStringLiteral("H4"), QStringLiteral("H5")}));
    EXPECT_EQ(toldNotices(), (QStringList{QStringLiteral("!网络连接失败，暂停执行策略，等待网络恢复。"),
                                          QStringLiteral("网络已恢复，继续执行策略。")}));
}

TEST_F(NetworkWaitTest, StopEndsTheWaitAtOnce)
{
    ManualClock clock;
    PauseGate gate(clock, /*startPaused=*/false);
    for (int i = 0; i < NetworkWatch::FailuresBeforeWait; ++i)
        watch.networkFailed();
    const qint64 before = clock.monotonicMs();
    std::thread stopper([&] {
        if (clock.waitForSleepers(1))
            gate.terminate();
    });
    EXPECT_THROW(runCalls(1, &gate), WorkerTerminated);
    stopper.join();
    EXPECT_EQ(clock.monotonicMs(), before);
    EXPECT_EQ(requests(), 0u);
    EXPECT_EQ(loggedLines(), QStringList{Held});
}

} // namespace
