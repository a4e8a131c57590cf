// The world's instruments: journal, fault injection, clock and the admin endpoint.
#include "GameTables.h"
#include "Json.h"
#include "SimClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tallosim;

namespace {

// Runs simulated game worlds inside the test process and checks the tools around them: what the
// journal records, how faults and latency change answers, how the clock moves, and what the admin
// endpoint can reach. The fixture starts a world on a held clock and signs in over HTTP, so its
// tests begin with requests already in the journal; several of them note lastSeq() first and then
// ask for what came after. Requests go through the client helpers, or through rawExchange where
// the exact bytes matter. The plain tests build their own world, or use the journal, clock or JSON
// writer directly.
constexpr qint64 kT0 = 1300000000;

// Sends the bytes as they are on a connection of its own and returns everything the listener wrote
// back before closing (empty when it wrote nothing). Each wait is bounded.
QByteArray rawExchange(const QString& host, const QByteArray& bytes, bool closeEarly = false)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Only the port is taken from the "name:port" text: section() returns what follows the first
    // colon. The connection goes to loopback whatever the name says.
    addr.sin_port = htons(static_cast<uint16_t>(host.section(QLatin1Char(':'), 1).toInt()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // ADD_FAILURE records the failure and lets the function go on to return a value; the
        // ASSERT macros return without one and so compile only in void functions.
        ADD_FAILURE() << "cannot connect to " << host.toStdString();
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    // send() may take fewer bytes than offered, so the loop continues from the count already sent.
    // MSG_NOSIGNAL turns a write to a connection the listener has closed into an error return;
    // without it SIGPIPE would end the whole test program.
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break; // the listener may refuse before reading everything
        sent += n;
    }
    // Closes only the sending half: the listener sees the end of the input, while an answer can
    // still be read below.
    if (closeEarly)
        ::shutdown(fd, SHUT_WR);
    QByteArray answer;
    char buf[4096];
    for (;;) {
        // The 5000 ms apply to each wait, not to the whole exchange, so an answer that keeps
        // arriving in pieces may take longer in total.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) {
            ADD_FAILURE() << "the listener neither answered nor closed within 5 s";
            break;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is the listener's orderly close and a negative value an error such as a reset. Both
        // end the reading, and what arrived before is still returned.
        if (n <= 0)
            break;
        answer.append(buf, n);
    }
    ::close(fd);
    return answer;
}

// Gives each test a fresh world with a held clock, a signed-in demo session and a ready request
// for that user's own floor. A fatal failure in SetUp keeps the test body from running, so the
// bodies can rely on a started world and a game cookie.
class Instruments : public ::testing::Test {
protected:
    void SetUp() override
    {
        WorldOptions o;
        // With the clock held, world time stays at kT0 until a test steps it, which is what lets
        // tests compare times exactly.
        o.holdClock = true;
        o.startTime = kT0;
        world = std::make_unique<GameWorld>(o);
        ASSERT_TRUE(world->start());
        session = signInThroughHttp(*world, world->demoAccount(), world->demoPassword());
        ASSERT_FALSE(session.gameCookie.isEmpty());
        // A floor id here is the user's uid times ten plus one: uid 7 would give floor 71.
        ownFloor = world->demoUid() * 10 + 1;
        readBody = QStringLiteral("b=%1&floor_id=%2").arg(gameVersion()).arg(ownFloor).toUtf8();
    }

    // Sends the same signed-in request to whichever listener the setting names, so a test can
    // compare one that a fault covers with one that it does not.
    SimResponse readOwnFloor(const char* setting = "QzoneGameHost")
    {
        return simPost(url(*world, setting, QStringLiteral("/?c=store&a=enterStore")), readBody, session.gameCookie);
    }

    std::unique_ptr<GameWorld> world;
    SignedIn session;
    qint64 ownFloor = 0;
    QByteArray readBody;
};

TEST_F(Instruments, JournalKeepsEachRequestAsSent)
{
    // The sign-in in SetUp has already filled part of the journal. entries(before) returns what
    // has a higher sequence number, so the count of one below covers this test's request alone.
    const qint64 before = world->journal().lastSeq();
    world->advance(42);
    // A value holding "&" and "=" goes out unencoded; the world must take it as it came.
    const QByteArray body = "b=" + gameVersion().toUtf8() + "&floor_id=" + QByteArray::number(ownFloor) + "&note=a=b&c";
    const SimResponse r =
        simPost(url(*world, "QzoneGameHost", QStringLiteral("/?c=store&a=enterStore")), body, session.gameCookie);
    ASSERT_EQ(r.status, 200);
    const auto entries = world->journal().entries(before);
    ASSERT_EQ(entries.size(), 1u);
    const JournalEntry& e = entries.front();
    EXPECT_EQ(e.listener, QStringLiteral("QzoneGameHost"));
    EXPECT_EQ(e.method, QStringLiteral("POST"));
    EXPECT_EQ(e.version, QStringLiteral("HTTP/1.0"));
    EXPECT_EQ(e.target, QStringLiteral("/?c=store&a=enterStore"));
    EXPECT_EQ(e.endpoint, QStringLiteral("store.enterStore"));
    EXPECT_EQ(e.body, body);
    EXPECT_EQ(e.header(QStringLiteral("Cookie")), session.gameCookie);
    EXPECT_EQ(e.header(QStringLiteral("x-flash-version")), QStringLiteral("10,2,159,1"));
    // The entry carries world time, not the machine's: the clock was stepped by 42 before the
    // request, and being held it has not moved since.
    EXPECT_EQ(e.worldTime, kT0 + 42);
    EXPECT_EQ(e.status, 200);
    EXPECT_EQ(e.answer, r.body);
    EXPECT_EQ(world->journal().byEndpoint(QStringLiteral("/index.php")).size(), 2u) << "both start pages";
    // Headers are kept in the order they crossed the wire.
    QStringList names;
    for (const auto& h : e.headers)
        names << h.first;
    const QStringList sent = {QStringLiteral("Accept"), QStringLiteral("Accept-Encoding"),
                              QStringLiteral("Accept-Language"), QStringLiteral("Cookie"),
                              QStringLiteral("x-flash-version")};
    // The client library may send other header lines around these, so the check starts at the
    // first expected name. From there the five names must follow one another without a gap.
    const qsizetype first = names.indexOf(sent.front());
    // indexOf gives -1 for a missing name, so the test stops here before that value is used as a
    // start position.
    ASSERT_GE(first, 0);
    EXPECT_EQ(names.mid(first, sent.size()), sent);

    // GETs keep HTTP/1.1, and an empty cookie string still arrives as an empty Cookie line.
    simGet(url(*world, "GameResourceHost", QStringLiteral("/skyscraper/qzone/res/config.xml")));
    // Asking for what follows lastSeq() - 1 leaves the newest entry, the GET just made.
    const JournalEntry last = world->journal().entries(world->journal().lastSeq() - 1).back();
    EXPECT_EQ(last.version, QStringLiteral("HTTP/1.1"));
    const auto cookieLine = std::find_if(last.headers.begin(), last.headers.end(),
                                         [](const auto& h) { return h.first == QLatin1String("Cookie"); });
    // Fatal, since the next line dereferences the iterator and must not do so at end().
    ASSERT_NE(cookieLine, last.headers.end());
    EXPECT_EQ(cookieLine->second, QString());
}

// The journal's header lines are the wire's: not sorted by name, duplicates and empty values kept,
// names in the case they were sent, the target undecoded.
TEST_F(Instruments, JournalKeepsHeaderLinesInWireOrder)
{
    const qint64 before = world->journal().lastSeq();
    const QByteArray answer = rawExchange(world->host(QStringLiteral("GameResourceHost")),
                                          "GET /skyscraper/qzone/res/config.xml?v=%41&x=a=b HTTP/1.0\r\n"
                                          "Zeta: last letter\r\n"
                                          "alpha: 1\r\n"
                                          "Cookie:\r\n"
                                          "Middle:   padded   \r\n"
                                          "Alpha: 2\r\n\r\n");
    // The request came as HTTP/1.0 and the status line still says HTTP/1.1, while the journal
    // below keeps the version the client sent.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    const auto entries = world->journal().entries(before);
    ASSERT_EQ(entries.size(), 1u);
    const JournalEntry& e = entries.front();
    EXPECT_EQ(e.version, QStringLiteral("HTTP/1.0"));
    EXPECT_EQ(e.target, QStringLiteral("/skyscraper/qzone/res/config.xml?v=%41&x=a=b"));
    // The expected pairs show what is normalised and what is not: blanks around a value are
    // dropped ("   padded   " becomes "padded"), but "alpha" and "Alpha" stay two lines in their
    // own case. A map keyed by name would lose the order, and one ignoring case would also merge
    // that pair.
    const std::vector<std::pair<QString, QString>> sent = {
        {QStringLiteral("Zeta"), QStringLiteral("last letter")},
        {QStringLiteral("alpha"), QStringLiteral("1")},
        {QStringLiteral("Cookie"), QString()},
        {QStringLiteral("Middle"), QStringLiteral("padded")},
        {QStringLiteral("Alpha"), QStringLiteral("2")},
    };
    EXPECT_EQ(e.headers, sent);
}

TEST_F(Instruments, FaultsChangeTheAnswerTheyAreSetFor)
{
    const SimResponse plain = readOwnFloor();
    // The default of -1 matters: a missing or non-numeric errno reads as -1 and fails, where
    // toInt() alone would give 0 and look like success.
    ASSERT_EQ(plain.json().value(QLatin1String("errno")).toInt(-1), 0);
    EXPECT_TRUE(plain.contentEncoding.isEmpty()) << "plain unless a fault asks, though the client accepts gzip";

    // Pairs a fault with the check its answer must pass. Some checks capture the unfaulted answer
    // by reference and compare against it, so that answer has to be fetched before any fault is
    // set.
    struct Case {
        const char* name;
        FaultKind kind;
        std::function<void(const SimResponse&)> check;
    };
    const Case cases[] = {
        {"status 500", FaultKind::Status500, [](const SimResponse& r) { EXPECT_EQ(r.status, 500); }},
        {"html page", FaultKind::HtmlPage,
         [](const SimResponse& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_TRUE(r.body.startsWith("<!DOCTYPE html>"));
             EXPECT_TRUE(r.json().isEmpty());
         }},
        {"cut json", FaultKind::CutJson,
         [&](const SimResponse& r) {
             EXPECT_TRUE(r.json().isEmpty());
             EXPECT_FALSE(r.body.isEmpty());
             // The cut answer is the real one broken off, so its beginning must match the plain
             // body although it no longer parses as JSON.
             EXPECT_TRUE(plain.body.startsWith(r.body.left(20)));
         }},
        {"gzip", FaultKind::Gzip,
         [&](const SimResponse& r) {
             EXPECT_EQ(r.contentEncoding, QStringLiteral("gzip"));
             // These two bytes open every gzip stream, so the body is really compressed and not
             // merely labelled so by the header.
             EXPECT_TRUE(r.body.startsWith("\x1f\x8b"));
             // Only the first 40 bytes are compared after unpacking, so this shows that the same
             // answer was compressed without requiring two reads to be equal to the end.
             EXPECT_EQ(inflateBody(r.body).left(40), plain.body.left(40));
         }},
        {"deflate", FaultKind::Deflate,
         [&](const SimResponse& r) {
             EXPECT_EQ(r.contentEncoding, QStringLiteral("deflate"));
             EXPECT_EQ(inflateBody(r.body).left(40), plain.body.left(40));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are listener, endpoint, kind, a number that the silence tests set to 60, a
        // member path for WrongType, and how many requests the fault lasts. An empty listener
        // matches any listener, and a count of 1 means the next matching request uses it up.
        world->addFault(Fault{QString(), QStringLiteral("store.enterStore"), c.kind, 0, QString(), 1});
        c.check(readOwnFloor());
        EXPECT_EQ(readOwnFloor().json().value(QLatin1String("errno")).toInt(-1), 0)
            << "a fault set for one request is spent";
        // A spent fault must also leave the list. One left behind could reach into the next case,
        // since all the cases share one world and one endpoint.
        EXPECT_TRUE(world->faults().list().empty());
    }
}

TEST_F(Instruments, WrongTypeFaultTurnsOneMember)
{
    // The path names the member with dots from the top of the answer: inside "result", then
    // "store_info", the number "exp" is sent as text.
    world->addFault(Fault{QString(), QStringLiteral("store.enterStore"), FaultKind::WrongType, 0,
                          QStringLiteral("result.store_info.exp"), 1});
    const QJsonObject info =
        readOwnFloor().json().value(QLatin1String("result")).toObject().value(QLatin1String("store_info")).toObject();
    EXPECT_TRUE(info.value(QLatin1String("exp")).isString());
    EXPECT_TRUE(info.value(QLatin1String("star")).isDouble()) << "the others stay";

    // A numeric step in the path is an array index, so "chairs.0.lu" changes the first chair. The
    // second chair must keep its boolean.
    world->addFault(Fault{QString(), QStringLiteral("store.enterStore"), FaultKind::WrongType, 0,
                          QStringLiteral("result.chairs.0.lu"), 1});
    const QJsonArray chairs =
        readOwnFloor().json().value(QLatin1String("result")).toObject().value(QLatin1String("chairs")).toArray();
    EXPECT_FALSE(chairs.at(0).toObject().value(QLatin1String("lu")).isBool());
    EXPECT_TRUE(chairs.at(1).toObject().value(QLatin1String("lu")).isBool());
}

TEST_F(Instruments, WrongTypeFaultReachesTheStartPagesInitObject)
{
    world->addFault(Fault{QStringLiteral("QzoneGameHost"), QStringLiteral("/index.php"), FaultKind::WrongType, 0,
                          QStringLiteral("result.u.sex"), 1});
    // The fixture's own sign-in fetched the start page before the fault existed, so a second
    // sign-in is needed to meet it. Naming the listener limits the fault to the page from
    // QzoneGameHost.
    const SignedIn again = signInThroughHttp(*world, world->demoAccount(), world->demoPassword());
    // A number would follow the colon directly, so the quote after it proves the changed type. The
    // next two checks show that the surrounding script and another member came through unchanged.
    EXPECT_TRUE(again.qzoneStartPage.contains("\"sex\":\"")) << "sex is text now";
    EXPECT_TRUE(again.qzoneStartPage.contains("function initWorld(){"));
    EXPECT_TRUE(again.qzoneStartPage.contains("\"gb\":30000"));
}

TEST_F(Instruments, FaultsMatchListenerAndEndpoint)
{
    // One fault is bound to a listener with any endpoint, the other to an endpoint on any
    // listener. The first read below goes to QzoneGameHost for store.enterStore and so matches
    // neither.
    world->addFault(Fault{QStringLiteral("PengyouApiHost"), QString(), FaultKind::Status500, 0, QString(), -1});
    world->addFault(Fault{QString(), QStringLiteral("/check"), FaultKind::HtmlPage, 0, QString(), 2});
    EXPECT_EQ(readOwnFloor().status, 200) << "another listener";
    EXPECT_EQ(readOwnFloor("PengyouApiHost").status, 500);
    EXPECT_EQ(readOwnFloor("PengyouApiHost").status, 500) << "-1 keeps the fault until cleared";
    const QString check = url(*world, "QQLoginHost", QStringLiteral("/check?uin=10001"));
    EXPECT_TRUE(simGet(check).body.startsWith("<!DOCTYPE"));
    EXPECT_TRUE(simGet(check).body.startsWith("<!DOCTYPE"));
    EXPECT_TRUE(simGet(check).body.startsWith("ptui_checkVC")) << "two times, then spent";
    world->clearFaults();
    EXPECT_EQ(readOwnFloor("PengyouApiHost").status, 200);
    const auto entries = world->journal().byEndpoint(QStringLiteral("/check"));
    ASSERT_GE(entries.size(), 3u);
    // Counted from the end, because a sign-in may have left earlier /check entries. The last three
    // are this test's: two marked "html" and one without a fault. The size check above keeps the
    // subtraction from wrapping below zero.
    EXPECT_EQ(entries[entries.size() - 3].fault, QStringLiteral("html"));
    EXPECT_EQ(entries.back().fault, QString());
}

TEST_F(Instruments, SilenceHoldsTheAnswerAndStopEndsIt)
{
    world->addFault(Fault{QStringLiteral("QzoneGameHost"), QString(), FaultKind::Silence, 60, QString(), -1});
    SimRequest r;
    r.url = url(*world, "QzoneGameHost", QStringLiteral("/?c=store&a=enterStore"));
    r.cookie = session.gameCookie;
    r.postBody = readBody;
    // Far shorter than the silence, so it is the client that gives up first.
    r.timeoutMs = 300;
    const SimResponse silent = simFetch(r);
    EXPECT_EQ(silent.curlCode, 28) << "the client gave up waiting";
    EXPECT_TRUE(silent.body.isEmpty());
    EXPECT_EQ(world->journal().entries(world->journal().lastSeq() - 1).back().endpoint,
              QStringLiteral("store.enterStore"))
        << "a silent request is in the journal already";
    const auto t0 = std::chrono::steady_clock::now();
    world->stop();
    // The fault would hold the request for 60, so a stop that waited for it could not finish
    // within 10 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "stop does not wait out the silence";
}

// A silent request waits without a thread: a listener that answers one request at a time still
// answers the next one while another is held.
TEST(SilenceTest, HeldRequestTakesNoThread)
{
    WorldOptions o;
    o.holdClock = true;
    o.startTime = kT0;
    o.adminListener = false;
    // With a single thread, a held request that blocked it would leave the second request
    // unanswered, and the test would fail.
    o.serverThreads = 1;
    GameWorld world(o);
    ASSERT_TRUE(world.start());
    const QString config = url(world, "GameResourceHost", QStringLiteral("/skyscraper/qzone/res/config.xml"));
    // The count of 1 makes the first request take the silence and leaves the second a normal
    // answer.
    world.addFault(Fault{QStringLiteral("GameResourceHost"), QString(), FaultKind::Silence, 60, QString(), 1});
    const qint64 before = world.journal().lastSeq();
    SimResponse held;
    // Atomic because the main thread reads it while the client thread may write it. The response
    // itself needs no such care: it is read only after join().
    std::atomic<bool> answered = false;
    std::thread client([&] {
        SimRequest r;
        r.url = config;
        // Longer than the 10 seconds allowed for stopping, so the held request ends in time
        // through stop() and not through the client's own limit.
        r.timeoutMs = 30000;
        held = simFetch(r);
        answered = true;
    });
    // Waits until the held request is in the journal. Without this the second request could arrive
    // first and take the silence itself.
    ASSERT_TRUE(world.journal().waitFor(before, std::chrono::seconds(10))) << "the silent request arrived";

    const SimResponse next = simGet(config);
    EXPECT_EQ(next.status, 200);
    EXPECT_TRUE(next.body.contains("<config")) << "answered while the first is held";
    EXPECT_FALSE(answered) << "the first one still waits";

    const auto t0 = std::chrono::steady_clock::now();
    // stop() has to come before join(): the client thread returns when its connection ends, so
    // joining first would wait until its own time limit.
    world.stop();
    client.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "stop ends the silence";
    EXPECT_EQ(held.status, 0);
    EXPECT_TRUE(held.body.isEmpty()) << "closed unanswered";
}

// A slow network: every host holds each answer for the latency, measured from the client's side, and
// answers held at once are held side by side, even on a listener that works on one request at a time.
TEST(LatencyTest, EveryHostHoldsEachAnswerAndHeldAnswersOverlap)
{
    using Clock = std::chrono::steady_clock;
    constexpr int Latency = 400;
    WorldOptions o;
    o.holdClock = true;
    o.startTime = kT0;
    o.adminListener = false;
    o.serverThreads = 1;
    o.latencyMs = Latency;
    GameWorld world(o);
    ASSERT_TRUE(world.start());
    EXPECT_EQ(world.latency(), Latency);
    // Uses the steady clock, since a correction of the system time during the test would distort
    // the measured durations.
    const auto elapsedMs = [](Clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    };

    struct Case {
        const char* setting;
        const char* target;
        QByteArray postBody;
    };
    const Case cases[] = {
        {"QQLoginHost", "/check?uin=10001&appid=15000101&r=0.1", {}},
        {"GameResourceHost", "/skyscraper/qzone/res/config.xml", {}},
        // A game command without a sign-in is refused, but the refusal is an answer like any other.
        {"QzoneGameHost", "/?c=store&a=enterStore", "b=1&floor_id=1"},
        {"UpdateHost", "/mq/tallo.xml", {}},
    };
    // Sent one after another, so each measurement covers one answer's hold. Only the lower bound
    // is checked here; overlapping holds are tested further down.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        SimRequest r;
        r.url = url(world, c.setting, QString::fromLatin1(c.target));
        r.postBody = c.postBody;
        const auto t0 = Clock::now();
        const SimResponse answer = simFetch(r);
        EXPECT_GE(elapsedMs(t0), Latency);
        EXPECT_EQ(answer.status, 200);
        EXPECT_FALSE(answer.body.isEmpty());
    }

    // Two requests in flight at once on the one thread: held together, they end together.
    const QString config = url(world, "GameResourceHost", QStringLiteral("/skyscraper/qzone/res/config.xml"));
    // Each thread writes its own element, and the second thread's results are read only after
    // join(), so no lock is needed.
    SimResponse answers[2];
    qint64 took[2] = {};
    // Both durations count from this one moment, before either request is sent, so each must
    // include a full hold.
    const auto t0 = Clock::now();
    std::thread second([&] {
        answers[1] = simGet(config);
        took[1] = elapsedMs(t0);
    });
    answers[0] = simGet(config);
    took[0] = elapsedMs(t0);
    second.join();
    const qint64 both = elapsedMs(t0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(answers[i].status, 200) << i;
        EXPECT_GE(took[i], Latency) << i;
    }
    // The limit is 600 ms: above the 400 ms of two holds side by side and below the 800 ms of two
    // in a row, with 200 ms left for the rest of the work.
    EXPECT_LT(both, Latency * 3 / 2) << "one after the other would take " << 2 * Latency << " ms";

    // Changed while the world runs; without it the same answer comes at once.
    world.setLatency(0);
    const auto t1 = Clock::now();
    EXPECT_EQ(simGet(config).status, 200);
    // An answer still held would take at least 400 ms, so a limit of 200 ms tells the two settings
    // apart.
    EXPECT_LT(elapsedMs(t1), Latency / 2);
}

// The listeners read requests themselves: whatever arrives, the answer is a status or nothing, the
// listener goes on serving, and a body comes through whole however it was framed.
TEST_F(Instruments, ListenersRefuseMalformedRequestsAndReadEveryBodyFraming)
{
    const QString host = world->host(QStringLiteral("QzoneGameHost"));
    const struct {
        const char* what;
        QByteArray request;
        QByteArray status; // the answer's first line; empty: closed without an answer
        // Needed where the request promises more than it sends: with 3 of 10 body bytes delivered,
        // the listener would otherwise keep waiting for the other 7 and rawExchange would report a
        // timeout.
        bool closeEarly;
    } cases[] = {
        {"no request line", "GARBAGE\r\n\r\n", "", false},
        {"a head without end", "GET / HTTP/1.1\r\nX: " + QByteArray(300 * 1024, 'x'),
         "HTTP/1.1 431 Request Header Fields Too Large", false},
        {"a length beyond any body", "POST / HTTP/1.0\r\nContent-Length: 99999999999\r\n\r\n",
         "HTTP/1.1 413 Content Too Large", false},
        {"a length that is no number", "POST / HTTP/1.0\r\nContent-Length: 12a\r\n\r\n", "HTTP/1.1 400 Bad Request",
         false},
        {"a bad chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400 Bad Request",
         false},
        {"a body cut short", "POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc", "", true},
        {"a head cut short", "GET / HTTP/1.1\r\nHost: a", "", true},
    };
    for (const auto& c : cases) {
        const QByteArray answer = rawExchange(host, c.request, c.closeEarly);
        // With no answer at all, indexOf gives -1 and left() an empty array, which equals the
        // empty status the table uses for a silent close.
        EXPECT_EQ(answer.left(answer.indexOf("\r\n")), c.status) << c.what;
    }

    const QByteArray form = "b=" + gameVersion().toUtf8() + "&floor_id=" + QByteArray::number(ownFloor);
    const QByteArray head = "POST /?c=store&a=enterStore HTTP/1.1\r\nHost: " + host.toLatin1() +
                            "\r\nCookie: " + session.gameCookie.toUtf8();
    const struct {
        const char* what;
        // The same form is sent three ways. In the chunked one the first chunk holds 4 bytes and
        // the second the rest, with its size in hexadecimal: a form of 30 bytes leaves 26, written
        // "1a". A chunk of size 0 ends the body.
        QByteArray request;
    } framings[] = {
        {"length", head + "\r\nContent-Length: " + QByteArray::number(form.size()) + "\r\n\r\n" + form},
        {"chunked", head + "\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n" + form.left(4) + "\r\n" +
                        QByteArray::number(form.size() - 4, 16) + "\r\n" + form.mid(4) + "\r\n0\r\n\r\n"},
        {"expect continue",
         head + "\r\nExpect: 100-continue\r\nContent-Length: " + QByteArray::number(form.size()) + "\r\n\r\n" + form},
    };
    for (const auto& f : framings) {
        const qint64 before = world->journal().lastSeq();
        // rawExchange returns without a failure only once the listener closes, so these HTTP/1.1
        // requests also require it to close after answering.
        const QByteArray answer = rawExchange(host, f.request);
        // Looks for the status line anywhere, because the request with "Expect: 100-continue" may
        // get an interim 100 reply ahead of the 200.
        EXPECT_TRUE(answer.contains("HTTP/1.1 200 OK\r\n")) << f.what;
        EXPECT_TRUE(answer.contains("\"errno\":0")) << f.what;
        const auto entries = world->journal().entries(before);
        ASSERT_EQ(entries.size(), 1u) << f.what;
        // The journal holds the body without its framing, so the chunk sizes and separators must
        // be gone and all three ways must give the same bytes.
        EXPECT_EQ(entries.front().body, form) << f.what;
    }
}

// The game's servers write JSON as PHP does: members in the order given, every character outside
// ASCII (and DEL) as a lower-case \u escape, UTF-16 surrogate pairs beyond the BMP.
TEST(JsonTextTest, WritesMembersInOrderAndEscapesEverythingOutsideAscii)
{
    Json j = Json::object();
    j["zeta"] = 1;
    j["msg"] = QString(QStringLiteral("摩天 \"ok\"\n\x7f") + QString::fromUtf8("\xf0\x9f\x8f\xa2"));
    // The shift needs the 64-bit type, as an int has no bit 40. The result must be written out as
    // all its digits, not in exponent form.
    j["alpha"] = Json::array({true, qint64(1) << 40, "x"});
    j["zeta"] = 2; // replaced in place
    EXPECT_EQ(jsonText(j), QByteArray(R"({"zeta":2,"msg":"\u6469\u5929 \"ok\"\n\u007f\ud83c\udfe2",)"
                                      R"("alpha":[true,1099511627776,"x"]})"));
}

TEST(JournalTest, KeepsTheNewestEntriesWithinItsLimit)
{
    Journal j;
    j.setLimit(3);
    // Sequence numbers start at 1, so the entry with target "2" has number 3. With a limit of
    // three, numbers 1 and 2 are dropped and 3 to 5 remain.
    for (int i = 0; i < 5; ++i) {
        JournalEntry e;
        e.listener = i % 2 ? QStringLiteral("Admin") : QStringLiteral("QzoneGameHost");
        e.target = QString::number(i);
        j.add(e);
    }
    const auto kept = j.entries();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front().seq, 3);
    EXPECT_EQ(kept.front().target, QStringLiteral("2"));
    EXPECT_EQ(j.lastSeq(), 5);
    // waitFor asks for an entry numbered above the one given. The last is 5, so 4 succeeds and 5
    // fails, and the zero wait makes both immediate.
    EXPECT_TRUE(j.waitFor(4, std::chrono::milliseconds(0)));
    EXPECT_FALSE(j.waitFor(5, std::chrono::milliseconds(0)));
    // What arrived is counted whatever was dropped, and a clear leaves the counts.
    j.clear();
    // The odd i, 1 and 3, went to Admin and 0, 2 and 4 to QzoneGameHost. The totals are 2 and 3
    // although two entries were dropped and the rest cleared.
    const std::map<QString, qint64> expected{{QStringLiteral("Admin"), 2}, {QStringLiteral("QzoneGameHost"), 3}};
    EXPECT_EQ(j.arrivals(), expected);
}

// Answers are what make a journal large (a friend list, the program download): the bytes are bounded
// too, counting the answer an entry gets when it completes.
TEST(JournalTest, KeepsItsBytesWithinTheByteLimit)
{
    Journal j;
    j.setByteLimit(64 * 1024);
    for (int i = 0; i < 40; ++i) {
        JournalEntry e;
        e.target = QString::number(i);
        const qint64 seq = j.add(e);
        // An entry is added without its answer and grows when completed, so the limit has to be
        // applied here as well as in add().
        j.complete(seq, 200, QByteArray(10 * 1024, 'a'), QString());
        EXPECT_LE(j.bytes(), 64u * 1024) << "after entry " << i;
    }
    const auto kept = j.entries();
    ASSERT_GE(kept.size(), 4u);
    // Six answers of 10 KiB take 61440 of the 65536 bytes and a seventh would exceed them. The
    // lower bound leaves room for what the journal counts besides the answers.
    ASSERT_LE(kept.size(), 6u);
    EXPECT_EQ(kept.back().target, QStringLiteral("39"));
    EXPECT_EQ(kept.back().answer.size(), 10 * 1024);

    // One entry larger than the whole limit stays, alone, until the next one comes.
    const qint64 big = j.add(JournalEntry{});
    j.complete(big, 200, QByteArray(100 * 1024, 'b'), QString());
    ASSERT_EQ(j.entries().size(), 1u);
    EXPECT_EQ(j.entries().front().seq, big);
    // Adding an entry makes the oversized one no longer the newest, so it is dropped and the total
    // falls back under the limit.
    j.add(JournalEntry{});
    EXPECT_EQ(j.entries().size(), 1u);
    EXPECT_LE(j.bytes(), 64u * 1024);
    j.clear();
    EXPECT_EQ(j.bytes(), 0u);
}

TEST(ScenarioFile, LoadedAtStartOrRefusedWithAReason)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.json"));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"time": 1500000000, "holdClock": true, "users": [{"uid": 9, "gb": 9, "props": {"101": 4}}]})");
    // Closing flushes the text to disk, where the world opens the file by name when it starts.
    f.close();
    WorldOptions o;
    o.scenarioFile = good;
    o.adminListener = false;
    GameWorld world(o);
    ASSERT_TRUE(world.start());
    EXPECT_EQ(world.now(), 1500000000);
    // JSON member names are text, so the prop "101" must have been turned into the number 101.
    // at() throws when the key is absent, which fails the test.
    EXPECT_EQ(world.user(9)->props.at(101), 4);

    struct Case {
        const char* text;
        // A piece of text the error must contain, so that a refusal for some other reason does not
        // pass.
        const char* reason;
    };
    const Case bad[] = {
        {"{not json", "JSON"},
        {R"({"users": [{"uid": 1, "gb": "lots"}]})", "gb"},
        {R"({"users": [{"uid": 1, "floors": [{"kind": 1}]}]})", "id"},
        {R"({"users": [{"uid": 1, "props": {"x": 1}}]})", "props"},
    };
    for (const Case& c : bad) {
        QString error;
        EXPECT_FALSE(world.loadScenarioText(c.text, &error)) << c.text;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
    // None of the refused texts may have touched the world: the user from the good file is still
    // there with the same value.
    EXPECT_EQ(world.user(9)->gb, 9);
    WorldOptions missing;
    missing.scenarioFile = dir.filePath(QStringLiteral("absent.json"));
    GameWorld none(missing);
    QString error;
    EXPECT_FALSE(none.start(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(WorldClockTest, HeldClockMovesOnlyWhenStepped)
{
    WorldClock held(kT0, 1.0, true);
    EXPECT_EQ(held.now(), kT0);
    held.advance(90);
    EXPECT_EQ(held.now(), kT0 + 90);
    // set() may move the clock back: it stood at kT0 + 90 and goes to kT0 + 10.
    held.set(kT0 + 10);
    EXPECT_EQ(held.now(), kT0 + 10);
    EXPECT_TRUE(held.held());

    WorldClock fast(kT0, 1e9, false); // a billion times real time: any elapsed nanosecond shows
    const qint64 a = fast.now();
    const qint64 b = fast.now();
    EXPECT_GE(a, kT0);
    EXPECT_GE(b, a);
    fast.hold();
    // At this speed a running clock would gain a second with each real nanosecond, so two equal
    // reads show that hold() took effect.
    const qint64 frozen = fast.now();
    EXPECT_EQ(fast.now(), frozen);
    fast.advance(5);
    // A step is in world seconds and is not multiplied by the speed: 5 adds exactly 5.
    EXPECT_EQ(fast.now(), frozen + 5);
}

TEST_F(Instruments, AdminEndpointReachesJournalFaultsClockAndScenario)
{
    const QString admin = QStringLiteral("http://") + world->adminHost();
    ASSERT_FALSE(world->adminHost().isEmpty());
    const qint64 since = world->journal().lastSeq();
    readOwnFloor();
    const QJsonArray journal =
        QJsonDocument::fromJson(simGet(admin + QStringLiteral("/journal?since=%1").arg(since)).body).array();
    // One entry only: the admin request that fetches the journal does not appear in its own
    // answer.
    ASSERT_EQ(journal.size(), 1);
    EXPECT_EQ(journal.at(0).toObject().value(QLatin1String("endpoint")).toString(), QStringLiteral("store.enterStore"));
    EXPECT_EQ(journal.at(0).toObject().value(QLatin1String("version")).toString(), QStringLiteral("HTTP/1.0"));
    // The counts name the listeners the program reached, and never the admin one that is asked.
    const QJsonObject counts = QJsonDocument::fromJson(simGet(admin + QStringLiteral("/journal/counts")).body).object();
    const auto entries = world->journal().entries();
    // The counts cover all arrivals, while entries() returns what is still kept. The two agree as
    // long as the journal has dropped nothing, which holds for the few requests made here.
    EXPECT_EQ(counts.value(QLatin1String("QzoneGameHost")).toInteger(),
              std::count_if(entries.begin(), entries.end(),
                            [](const JournalEntry& e) { return e.listener == QLatin1String("QzoneGameHost"); }));
    EXPECT_FALSE(counts.contains(QLatin1String("Admin")));

    EXPECT_EQ(simPost(admin + QStringLiteral("/faults"), "kind=status500&endpoint=store.enterStore&times=1", QString())
                  .status,
              200);
    // The fault set over HTTP acts on the game listener's next answer, just as one set by
    // addFault() does.
    EXPECT_EQ(readOwnFloor().status, 500);
    EXPECT_EQ(simPost(admin + QStringLiteral("/faults"), "kind=nonsense", QString()).status, 400);

    const QJsonObject clock = simPost(admin + QStringLiteral("/clock"), "advance=3600", QString()).json();
    EXPECT_EQ(clock.value(QLatin1String("now")).toInteger(), kT0 + 3600);
    EXPECT_EQ(world->now(), kT0 + 3600);

    const QByteArray scenario = R"({"time": 1400000000, "accounts": [{"uin": "20001", "password": "secret9", "uid": 7}],
        "users": [{"uid": 7, "gb": 77, "floors": [{"id": 71, "kind": 3}]}]})";
    EXPECT_EQ(simPost(admin + QStringLiteral("/scenario"), scenario, QString()).status, 200);
    // The scenario's own time replaces the clock's, including the 3600 stepped above.
    EXPECT_EQ(world->now(), 1400000000);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(world->user(7).has_value());
    EXPECT_EQ(world->user(7)->gb, 77);
    EXPECT_FALSE(world->user(world->demoUid()).has_value()) << "a scenario replaces the world";
    EXPECT_EQ(simPost(admin + QStringLiteral("/scenario"), "{\"users\": [{\"gb\": 1}]}", QString()).status, 400)
        << "a user without uid";
    EXPECT_TRUE(world->user(7).has_value()) << "a refused scenario leaves the world as it was";
    EXPECT_TRUE(simGet(admin + QStringLiteral("/state")).body.contains("\"uid\":7"));
}

} // namespace
