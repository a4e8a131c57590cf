// The client's streamed GET against a loopback server that shows the wire: what reaches the sink and
// when, the answers that never reach it, a sink that gives the request up, and the cap on the bytes
// an answer may bring.
#include "Compression.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "net/CallError.h"
#include "net/Decompressor.h"
#include "net/HttpClient.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using Request = RawHttpServer::Request;

QByteArray chunkedAnswer(const QList<QByteArray>& headerLines, const QByteArray& body)
{
    QByteArray bytes = "HTTP/1.1 200 X\r\n";
    for (const QByteArray& line : headerLines)
        bytes += line + "\r\n";
    bytes += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    constexpr qsizetype Chunk = 4096;
    for (qsizetype at = 0; at < body.size(); at += Chunk) {
        const QByteArray piece = body.mid(at, Chunk);
        bytes += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return bytes + "0\r\n\r\n";
}

QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7919) % 251);
    return bytes;
}

// What a sink was told: the heads in order and the body bytes joined.
struct Seen {
    std::vector<HttpClient::AnswerHead> heads;
    QByteArray body;
    int pieces = 0;

    HttpClient::AnswerSink sink()
    {
        HttpClient::AnswerSink s;
        s.head = [this](const HttpClient::AnswerHead& head) {
            heads.push_back(head);
            return true;
        };
        s.body = [this](const char* data, qsizetype size) {
            body.append(data, size);
            ++pieces;
            return true;
        };
        return s;
    }
};

class StreamedGetTest : public ::testing::Test {
protected:
    StreamedGetTest()
        : server([this](const Request& r) -> std::optional<QByteArray> {
              std::lock_guard lock(mutex);
              const auto it = answers.find(r.target);
              return it != answers.end() ? it->second : RawHttpServer::answer(404, {}, "no such page");
          })
    {
        client.setDecompressor(&decompressor);
    }

    void serve(const QByteArray& target, const QByteArray& answer)
    {
        std::lock_guard lock(mutex);
        answers[target] = answer;
    }

    QByteArray url(const QByteArray& target) const { return "http://" + server.hostPort().toUtf8() + target; }

    std::mutex mutex;
    std::map<QByteArray, QByteArray> answers;
    RawHttpServer server;
    Decompressor decompressor;
    HttpClient client{HttpClient::Cookies::Ignore};
};

} // namespace

// One client for every case: nothing of one request's sink or head carries over to the next.
TEST_F(StreamedGetTest, TheSinkIsToldTheGoodAnswersHeadThenItsBodyAsSent)
{
    const QByteArray file = patterned(200 * 1024);
    const QByteArray gzip = tallosim::gzipBytes(file);
    serve("/plain", RawHttpServer::answer(200, {}, file));
    serve("/gzip", RawHttpServer::answer(200, {"Content-Encoding: GZip"}, gzip));
    serve("/chunked", chunkedAnswer({}, file));
    serve("/interim",
          "HTTP/1.1 100 Continue\r\nContent-Encoding: gzip\r\n\r\n" + RawHttpServer::answer(200, {}, "after a 100"));
    serve("/moved", RawHttpServer::answer(302, {"Location: /plain", "Content-Encoding: gzip"}, "moved page"));
    const struct {
        const char* name;
        QByteArray target;
        long status;
        qint64 length;
        QByteArray encoding;
        QByteArray body;
    } cases[] = {
        {"plain, sized", "/plain", 200, file.size(), "", file},
        {"gzip stays as it came, with a decompressor set", "/gzip", 200, gzip.size(), "gzip", gzip},
        {"chunked, no length", "/chunked", 200, -1, "", file},
        {"an interim answer is read past", "/interim", 200, 11, "", "after a 100"},
        {"a followed redirect's page is not the body", "/moved", 200, file.size(), "", file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        ASSERT_NO_THROW(client.getStreamed(url(c.target), seen.sink()));
        ASSERT_EQ(seen.heads.size(), 1u);
        EXPECT_EQ(seen.heads[0].status, c.status);
        EXPECT_EQ(seen.heads[0].contentLength, c.length);
        EXPECT_EQ(seen.heads[0].contentEncoding, c.encoding);
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(client.status(), c.status);
        EXPECT_FALSE(client.sinkGaveUp());
        EXPECT_FALSE(client.answerTooLarge());
    }
    // A plain request afterwards is held and inflated as ever.
    EXPECT_EQ(client.get(url("/gzip")), file);
}

TEST_F(StreamedGetTest, AnyOtherAnswerEndsTheRequestAtItsHeaders)
{
    serve("/missing", RawHttpServer::answer(404, {}, patterned(64 * 1024)));
    serve("/broken", RawHttpServer::answer(500, {}, "server error"));
    serve("/moved", RawHttpServer::answer(302, {"Location: /file"}, "moved page"));
    serve("/nowhere", RawHttpServer::answer(302, {}, "a redirect without a place"));
    serve("/file", RawHttpServer::answer(200, {}, "the file"));
    const struct {
        const char* name;
        QByteArray target;
        bool followRedirects;
        long status;
    } cases[] = {
        {"404 with a body", "/missing", true, 404},
        {"500", "/broken", true, 500},
        {"a redirect, not followed", "/moved", false, 302},
        {"a redirect with no place to go", "/nowhere", true, 302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client.setFollowRedirects(c.followRedirects);
        const size_t asked = server.requests().size();
        Seen seen;
        EXPECT_THROW(client.getStreamed(url(c.target), seen.sink()), CallError);
        EXPECT_EQ(client.status(), c.status);
        EXPECT_TRUE(seen.heads.empty());
        EXPECT_TRUE(seen.body.isEmpty());
        EXPECT_FALSE(client.sinkGaveUp());
        EXPECT_EQ(server.requests().size(), asked + 1) << "one request, nothing followed";
    }
    // Without following, a plain get takes the redirect itself for the answer.
    client.setFollowRedirects(false);
    EXPECT_EQ(client.get(url("/moved")), "moved page");
    EXPECT_EQ(client.status(), 302);
}

TEST_F(StreamedGetTest, ASinkThatSaysNoEndsTheRequestAtOnce)
{
    // The headers at once, then the body a byte every 50 ms: read whole it would take over an hour,
    // so only a request ended by its sink returns within the limit.
    RawHttpServer drip([](const Request&) {
        return std::optional<QByteArray>(RawHttpServer::answer(200, {}, QByteArray(100000, 'x')));
    });
    drip.setDrip(50);
    const QByteArray slow = "http://" + drip.hostPort().toUtf8() + "/file";
    client.setSilenceMs(60000);
    client.setDeadlineMs(60000);

    int bodyCalls = 0;
    HttpClient::AnswerSink refuseHead;
    refuseHead.head = [](const HttpClient::AnswerHead&) { return false; };
    refuseHead.body = [&](const char*, qsizetype) { return ++bodyCalls, true; };
    withinLimit("a refused head to end the request",
                [&] { EXPECT_THROW(client.getStreamed(slow, refuseHead), CallError); });
    EXPECT_TRUE(client.sinkGaveUp());
    EXPECT_EQ(bodyCalls, 0);

    HttpClient::AnswerSink refuseBody;
    refuseBody.head = [](const HttpClient::AnswerHead&) { return true; };
    refuseBody.body = [&](const char*, qsizetype) { return ++bodyCalls, false; };
    withinLimit("a refused piece to end the request",
                [&] { EXPECT_THROW(client.getStreamed(slow, refuseBody), CallError); });
    EXPECT_TRUE(client.sinkGaveUp());
    EXPECT_EQ(bodyCalls, 1);

    // What the sink throws comes out as it was thrown, not as a failed request.
    struct SinkFault : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    HttpClient::AnswerSink throwing;
    throwing.body = [](const char*, qsizetype) -> bool { throw SinkFault("disk gone"); };
    withinLimit("a throwing sink to end the request", [&] {
        try {
            client.getStreamed(slow, throwing);
            ADD_FAILURE() << "nothing was thrown";
        } catch (const SinkFault& fault) {
            EXPECT_STREQ(fault.what(), "disk gone");
        } catch (const std::exception& other) {
            ADD_FAILURE() << "thrown instead: " << other.what();
        }
    });
    EXPECT_EQ(drip.requests().size(), 3u);

    serve("/file", RawHttpServer::answer(200, {}, "whole"));
    Seen seen;
    EXPECT_NO_THROW(client.getStreamed(url("/file"), seen.sink()));
    EXPECT_EQ(seen.body, "whole");
    EXPECT_FALSE(client.sinkGaveUp()) << "a later request starts afresh";
}

// The cap counts the body as it crosses the wire, for a streamed answer and a held one alike.
TEST_F(StreamedGetTest, TheCapHoldsAtItsBoundAndEndsAnAnswerOverIt)
{
    constexpr qint64 Cap = 64 * 1024;
    const QByteArray atCap = patterned(Cap);
    const QByteArray overCap = patterned(Cap + 1);
    // Small on the wire, far over the cap inflated.
    const QByteArray zeros = tallosim::gzipBytes(QByteArray(16 * Cap, '\0'));
    ASSERT_LT(zeros.size(), Cap);
    serve("/sized-at", RawHttpServer::answer(200, {}, atCap));
    serve("/sized-over", RawHttpServer::answer(200, {}, overCap));
    serve("/chunked-at", chunkedAnswer({}, atCap));
    serve("/chunked-over", chunkedAnswer({}, overCap));
    serve("/gzip", RawHttpServer::answer(200, {"Content-Encoding: gzip"}, zeros));
    client.setMaxAnswerBytes(Cap);
    EXPECT_EQ(client.maxAnswerBytes(), Cap);
    const struct {
        const char* name;
        QByteArray target;
        bool fits;
        size_t headsTold; // the length announced over the cap ends the request before the head
    } cases[] = {
        {"announced at the cap", "/sized-at", true, 1},
        {"announced a byte over", "/sized-over", false, 0},
        {"unannounced, at the cap", "/chunked-at", true, 1},
        {"unannounced, a byte over", "/chunked-over", false, 1},
        {"compressed under the cap, inflating far over it", "/gzip", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        if (c.fits)
            EXPECT_NO_THROW(client.getStreamed(url(c.target), seen.sink()));
        else
            EXPECT_THROW(client.getStreamed(url(c.target), seen.sink()), CallError);
        EXPECT_EQ(client.answerTooLarge(), !c.fits);
        EXPECT_EQ(seen.heads.size(), c.headsTold);
        EXPECT_LE(seen.body.size(), Cap);
        EXPECT_FALSE(client.sinkGaveUp());
    }
    // A held answer: the same bound, also for a body that does not announce its length.
    EXPECT_EQ(client.get(url("/chunked-at")), atCap);
    EXPECT_FALSE(client.answerTooLarge());
    EXPECT_THROW(client.get(url("/chunked-over")), CallError);
    EXPECT_TRUE(client.answerTooLarge());
    EXPECT_THROW(client.get(url("/sized-over")), CallError);
    EXPECT_TRUE(client.answerTooLarge());
}
