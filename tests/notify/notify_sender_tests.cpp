/*
 * Drives NotifySender end to end: a message is posted, the sender's thread turns it into one HTTP
 * request per channel, a server on loopback receives it, and the outcome comes back through a
 * NotifyRecorder. Since post() does not wait for the sending, tests that look at requests or
 * deliveries first wait for a known number of deliveries. NotifyTiming shortens the deadline, the
 * back-offs and the queue so that failures show quickly, and a ManualClock stands for the passing
 * of an hour. Beyond plain sending, the tests cover failing and hanging receivers, switched off
 * events, a full queue, creation from the settings file, and https.
 */
#include "net/CallError.h"
#include "net/HttpClient.h"
#include "notify/NotifySender.h"
#include "notify/WebhookPresets.h"
#include "notify/WebhookRequest.h"

#include "ManualClock.h"
#include "NotifyRecorder.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using Steady = std::chrono::steady_clock;

// The text has quotes, a line feed, & and %, so every test that compares it also checks the
// escaping on the way. The event can be chosen for the tests of the rules.
Message sample(MessageEvent event = MessageEvent::PictureCodeWanted)
{
    Message message;
    message.event = event;
    message.title = QStringLiteral("需要输入验证码");
    message.text = QStringLiteral("账号登录时要求输入图片验证码 \"请尽快\"\n第二行 & 100%");
    message.account = QStringLiteral("10001");
    message.state = QStringLiteral("等待验证码");
    message.link = QStringLiteral("http://192.168.1.5:8080/code?qq=10001");
    return message;
}

// A handler returns the complete raw answer. An empty optional instead leaves the request
// unanswered, which is how the tests below make a receiver hang.
std::optional<QByteArray> ok(const RawHttpServer::Request&)
{
    return RawHttpServer::answer(200, {"Content-Type: application/json"}, "{\"code\":0}");
}

// No slash at the end, because each preset appends a path that begins with one, such as "/push".
QString localServer(const RawHttpServer& server)
{
    return QStringLiteral("http://") + server.hostPort();
}

// Walks nested objects along a dotted name: "text.content" is the member content of the member
// text. A step that is missing or is no object gives an undefined value, which equals none of the
// expected ones, so the comparison fails without a crash.
QJsonValue member(const QJsonObject& object, const QString& dotted)
{
    QJsonValue value = object;
    for (const QString& part : dotted.split(QLatin1Char('.')))
        value = value.toObject().value(part);
    return value;
}

// Every preset as its service's documentation asks for it: the method, the path, the content type, the
// key where the service looks for it and the message in the fields the service shows.
TEST(NotifySenderTest, EveryPresetReachesItsReceiverAsItsServiceExpects)
{
    const Message message = sample();
    const QString full = Webhook::fullText(message);
    struct Case {
        const char* preset;
        const char* key;
        const char* chat;
        QByteArray target;
        bool json;
        // Names may be dotted for nested members of a JSON body. For a form they are plain keys
        // and the values are compared as strings.
        QList<std::pair<QString, QJsonValue>> fields;
        QByteArray header; // a header line the service reads the key from, or empty
    };
    // The order counts: the channels are made in this order, and request number i is later
    // compared with case number i.
    const QList<Case> cases{
        {"ServerChan",
         "SCT1abc",
         "",
         "/SCT1abc.send",
         false,
         {{QStringLiteral("title"), message.title}, {QStringLiteral("desp"), full}},
         {}},
        {"PushPlus",
         "pp-token",
         "",
         "/send",
         true,
         {{QStringLiteral("token"), QStringLiteral("pp-token")},
          {QStringLiteral("title"), message.title},
          {QStringLiteral("content"), full},
          {QStringLiteral("template"), QStringLiteral("txt")}},
         {}},
        {"Bark",
         "barkKey",
         "",
         "/push",
         true,
         {{QStringLiteral("device_key"), QStringLiteral("barkKey")},
          {QStringLiteral("title"), message.title},
          {QStringLiteral("body"), full}},
         {}},
        {"Gotify",
         "AppTok.en",
         "",
         "/message",
         true,
         {{QStringLiteral("title"), message.title}, {QStringLiteral("message"), full}, {QStringLiteral("priority"), 8}},
         "X-Gotify-Key: AppTok.en"},
        {"ntfy",
         "tallo_topic",
         "",
         "/",
         true,
         {{QStringLiteral("topic"), QStringLiteral("tallo_topic")},
          {QStringLiteral("title"), message.title},
          {QStringLiteral("message"), full}},
         {}},
        {"WeCom",
         "693a-91f6",
         "",
         "/cgi-bin/webhook/send?key=693a-91f6",
         true,
         {{QStringLiteral("msgtype"), QStringLiteral("text")},
          {QStringLiteral("text.content"), QString(message.title + QStringLiteral("\n") + full)}},
         {}},
        {"Discord",
         "1234/abc-DEF_9",
         "",
         "/api/webhooks/1234/abc-DEF_9",
         true,
         {{QStringLiteral("content"), QString(QStringLiteral("**") + message.title + QStringLiteral("**\n") + full)}},
         {}},
        {"Telegram",
         "123:AAx",
         "-1001",
         "/bot123:AAx/sendMessage",
         true,
         {{QStringLiteral("chat_id"), QStringLiteral("-1001")},
          {QStringLiteral("text"), QString(message.title + QStringLiteral("\n") + full)}},
         {}},
    };
    // Ties the table to the list of presets, so adding a preset makes this test fail until it has
    // an entry here.
    ASSERT_EQ(cases.size(), Webhook::presetNames().size()) << "a preset without a case";

    RawHttpServer server(ok);
    QList<ChannelSettings> channels;
    for (const Case& c : cases) {
        ChannelSettings channel;
        channel.preset = QString::fromLatin1(c.preset);
        channel.key = QString::fromLatin1(c.key);
        channel.chat = QString::fromLatin1(c.chat);
        // Set for every preset, also for those that bring an address of their own, so that no
        // request leaves the machine.
        channel.server = localServer(server);
        QString why;
        // A mistake in the table is reported here with its reason and does not turn up later as a
        // failed delivery.
        ASSERT_TRUE(NotifyFile::isUsable(channel, &why)) << c.preset << ": " << why.toStdString();
        channels.append(channel);
    }
    NotifyRecorder recorder;
    NotifySender sender(channels, MessageRules{}, recorder.logger());
    sender.setDelivered(recorder.delivered());
    ASSERT_TRUE(sender.post(message));
    // One post yields one delivery for each channel.
    ASSERT_TRUE(recorder.waitForDeliveries(static_cast<size_t>(cases.size())));

    const std::vector<RawHttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), static_cast<size_t>(cases.size()));
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Matching by position works because the sender serves its channels one after another in
        // the order given.
        const RawHttpServer::Request& request = requests[static_cast<size_t>(i)];
        SCOPED_TRACE(c.preset);
        EXPECT_TRUE(recorder.deliveries()[static_cast<size_t>(i)].sent)
            << recorder.deliveries()[static_cast<size_t>(i)].error.toStdString();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.version, "HTTP/1.1");
        EXPECT_EQ(request.target, c.target);
        EXPECT_TRUE(request.headerValues("Cookie").isEmpty());
        EXPECT_EQ(request.headerValues("User-Agent"), QList<QByteArray>{"Tallo"});
        const QList<QByteArray> types = request.headerValues("Content-Type");
        ASSERT_EQ(types.size(), 1);
        // Only Gotify takes its key from a header here; for the other presets the key is checked
        // in the address or in the body.
        if (!c.header.isEmpty()) {
            EXPECT_TRUE(request.headerLines.contains(c.header));
        }
        if (c.json) {
            // Compared by its beginning, since a charset may follow the type.
            EXPECT_TRUE(types[0].startsWith("application/json")) << types[0].toStdString();
            QJsonParseError parseError;
            const QJsonObject body = QJsonDocument::fromJson(request.body, &parseError).object();
            ASSERT_EQ(parseError.error, QJsonParseError::NoError) << request.body.toStdString();
            // Only the fields listed are compared; a further member in the body does not fail the
            // test.
            for (const auto& [name, value] : c.fields)
                EXPECT_EQ(member(body, name), value) << name.toStdString();
        } else {
            EXPECT_EQ(types[0], "application/x-www-form-urlencoded");
            const QUrlQuery form(QString::fromLatin1(request.body));
            for (const auto& [name, value] : c.fields)
                EXPECT_EQ(form.queryItemValue(name, QUrl::FullyDecoded), value.toString()) << name.toStdString();
        }
    }
    EXPECT_TRUE(recorder.lines().isEmpty()) << recorder.lines().join(QLatin1Char('\n')).toStdString();
}

struct FailingReceiver {
    const char* name;
    // Empty for the receiver that refuses, since no server is started for it.
    std::function<std::optional<QByteArray>(const RawHttpServer::Request&)> answer;
    bool refuses; // the port has no listener at all
};

// A receiver that answers 500, one that never answers and a port nobody listens on: a bounded number
// of tries, one failure line without the channel's secrets, the next channel still served, and post()
// never waits for any of it.
TEST(NotifySenderTest, FailingReceiversAreTriedBoundedLoggedOnceAndPassed)
{
    const FailingReceiver receivers[] = {
        {"answers 500", [](const RawHttpServer::Request&) { return RawHttpServer::answer(500, {}, "oops"); }, false},
        {"hangs", [](const RawHttpServer::Request&) { return std::optional<QByteArray>(); }, false},
        {"refuses", nullptr, true},
    };
    for (const FailingReceiver& receiver : receivers) {
        SCOPED_TRACE(receiver.name);
        // Stays null for the receiver that refuses; the request count further down is read only in
        // the case that answers 500.
        std::unique_ptr<RawHttpServer> bad;
        quint16 badPort = 0;
        if (receiver.refuses) {
            // A port just given up by a listener: nothing answers there.
            const RawHttpServer probe(ok);
            // The probe is destroyed at the end of this block, and with it the listener on the
            // port.
            badPort = probe.port();
        } else {
            bad = std::make_unique<RawHttpServer>(receiver.answer);
            badPort = bad->port();
        }
        RawHttpServer good(ok);
        ChannelSettings failing;
        // The marker word is in the path as well as in the query, because either can hold a
        // service's key. The log line is checked for both.
        failing.url = QStringLiteral("http://127.0.0.1:%1/hook/SECRETPATH?key=SECRETKEY").arg(badPort);
        failing.body = QStringLiteral(R"({"t":"{title}"})");
        ChannelSettings working;
        working.preset = QStringLiteral("Bark");
        working.key = QStringLiteral("barkKey");
        working.server = localServer(good);

        NotifyTiming timing;
        timing.deadlineMs = 1500;
        // One entry for each further try: two entries allow three tries, and an empty list allows
        // one.
        timing.backOffMs = {20, 20};
        NotifyRecorder recorder;
        // The time runs until the sender has been destroyed. Two messages with 1500 ms for the
        // failing channel, and 1000 ms to spare for each, give a bound of 5000 ms.
        const Steady::time_point began = Steady::now();
        {
            // Lives in a block of its own, so the sender is gone before the deliveries and
            // requests are counted, while the recorder its callbacks use is still there.
            NotifySender sender({failing, working}, MessageRules{}, recorder.logger(), timing);
            sender.setDelivered(recorder.delivered());
            for (int i = 0; i < 2; ++i) {
                const Steady::time_point before = Steady::now();
                EXPECT_TRUE(sender.post(sample()));
                // Far below the 1500 ms deadline, so a post() that waited for even one hanging
                // request would show.
                EXPECT_LT(Steady::now() - before, std::chrono::milliseconds(100)) << "post() waited";
            }
            // Two messages to two channels each.
            ASSERT_TRUE(recorder.waitForDeliveries(4));
        }
        // Each failing delivery ends within its deadline, tries and back-off included.
        EXPECT_LT(Steady::now() - began, std::chrono::milliseconds(2 * (timing.deadlineMs + 1000)));

        const std::vector<NotifySender::Delivery> deliveries = recorder.deliveries();
        ASSERT_EQ(deliveries.size(), 4u);
        // The deliveries come message by message and, within a message, channel by channel: 0 and
        // 2 are the failing channel, 1 and 3 the working one after it.
        for (const size_t i : {size_t(0), size_t(2)}) {
            EXPECT_EQ(deliveries[i].channel, 0);
            EXPECT_FALSE(deliveries[i].sent);
            EXPECT_GE(deliveries[i].tries, 1);
            EXPECT_LE(deliveries[i].tries, 3);
            EXPECT_TRUE(deliveries[i + 1].sent) << deliveries[i + 1].error.toStdString();
        }
        // A receiver that answers (or refuses) at once gets every try; one that hangs uses the deadline up.
        if (std::string(receiver.name) != "hangs") {
            EXPECT_EQ(deliveries[0].tries, 3);
            EXPECT_EQ(deliveries[2].tries, 3);
        }
        if (std::string(receiver.name) == "answers 500") {
            // Two messages with three tries each.
            EXPECT_EQ(bad->requests().size(), 6u);
        }
        EXPECT_EQ(good.requests().size(), 2u);

        const QStringList lines = recorder.lines();
        // Both messages failed on this channel, but the second failure falls within the hour after
        // the first and adds no line.
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(
            lines[0].startsWith(QStringLiteral("[系统]通知渠道 Webhook（127.0.0.1:%1） 发送失败：").arg(badPort)))
            << lines[0].toStdString();
        EXPECT_FALSE(lines[0].contains(QStringLiteral("SECRET"))) << lines[0].toStdString();
        EXPECT_FALSE(lines[0].contains(QStringLiteral("/hook"))) << lines[0].toStdString();
    }
}

// The hour is counted on the clock handed to the sender, so the test moves it by hand and takes no
// real time. Failures at 0, 59 and 60 minutes have to give a line, none, and a line.
TEST(NotifySenderTest, AFailingChannelWritesOneLineAnHour)
{
    RawHttpServer bad([](const RawHttpServer::Request&) { return RawHttpServer::answer(500, {}, ""); });
    ChannelSettings channel;
    channel.preset = QStringLiteral("Bark");
    channel.key = QStringLiteral("barkSecretKey");
    channel.server = localServer(bad);
    ManualClock clock;
    NotifyTiming timing;
    timing.backOffMs = {}; // one try each
    NotifyRecorder recorder;
    // The clock is declared before the sender and so outlives it.
    NotifySender sender({channel}, MessageRules{}, recorder.logger(), timing, clock);
    sender.setDelivered(recorder.delivered());

    ASSERT_TRUE(sender.post(sample()));
    ASSERT_TRUE(recorder.waitForDeliveries(1));
    // That is 3,540,000 ms, one minute short of the hour.
    clock.advance(59 * 60 * 1000);
    ASSERT_TRUE(sender.post(sample()));
    ASSERT_TRUE(recorder.waitForDeliveries(2));
    // Reading the lines right after the wait relies on the sender writing a failure's line before
    // it reports the delivery. Reversed, the check of the second line below could come too early.
    EXPECT_EQ(recorder.lines().size(), 1);
    // Brings the total to 3,600,000 ms. Exactly one hour is already enough for a new line.
    clock.advance(60 * 1000);
    ASSERT_TRUE(sender.post(sample()));
    ASSERT_TRUE(recorder.waitForDeliveries(3));
    const QStringList lines = recorder.lines();
    ASSERT_EQ(lines.size(), 2);
    // The line names the channel by preset and host and gives the reason, but not the key.
    EXPECT_EQ(lines[1], QStringLiteral("[系统]通知渠道 Bark（%1） 发送失败：HTTP status 500").arg(bad.hostPort()));
    EXPECT_FALSE(lines.join(QString()).contains(QStringLiteral("barkSecretKey")));
    // The deliveries that wrote no line were still tried, once each.
    EXPECT_EQ(bad.requests().size(), 3u);
}

TEST(NotifySenderTest, EventsTheRulesTurnOffAreNotSent)
{
    RawHttpServer server(ok);
    ChannelSettings channel;
    channel.preset = QStringLiteral("ntfy");
    channel.key = QStringLiteral("topic");
    channel.server = localServer(server);
    MessageRules rules;
    // Only this event is on; the set given here replaces the defaults.
    rules.enabled = {MessageEvent::PlayStopped};
    NotifyRecorder recorder;
    NotifySender sender({channel}, rules, recorder.logger());
    sender.setDelivered(recorder.delivered());
    // Returns true although nothing will be sent: an event that is switched off counts as handled,
    // while false means that a message was dropped or the sender has stopped.
    EXPECT_TRUE(sender.post(sample(MessageEvent::NetworkGone)));
    EXPECT_TRUE(sender.post(sample(MessageEvent::PlayStopped)));
    EXPECT_TRUE(sender.post(sample(MessageEvent::Test))); // the 测试 button is never turned off
    ASSERT_TRUE(recorder.waitForDeliveries(2));
    const std::vector<NotifySender::Delivery> deliveries = recorder.deliveries();
    // Messages are sent in the order they were posted, so a delivery for the switched off event
    // would stand first and fail this check.
    EXPECT_EQ(deliveries[0].message.event, MessageEvent::PlayStopped);
    EXPECT_EQ(deliveries[1].message.event, MessageEvent::Test);
    EXPECT_EQ(server.requests().size(), 2u);
}

// While a receiver hangs, the queue fills up to its limit and a message beyond it is dropped with a line;
// stopping gives up the request in flight at once rather than after its deadline.
TEST(NotifySenderTest, AFullQueueDropsWithALineAndStoppingIsPrompt)
{
    // Declared before the server because its handler holds a reference to it and runs on the
    // server's thread.
    Signal reached;
    RawHttpServer hanging([&reached](const RawHttpServer::Request&) {
        reached.raise();
        return std::optional<QByteArray>();
    });
    ChannelSettings channel;
    channel.preset = QStringLiteral("Gotify");
    channel.key = QStringLiteral("k");
    channel.server = localServer(hanging);
    NotifyTiming timing;
    // Counts waiting messages only. The one being sent has left the queue, so one in flight and
    // one waiting are accepted and the third is refused.
    timing.queueLimit = 1;
    NotifyRecorder recorder;
    NotifySender sender({channel}, MessageRules{}, recorder.logger(), timing);
    ASSERT_TRUE(sender.post(sample()));
    // Makes sure the first message is out of the queue. Without this wait the second could find it
    // still there and be refused itself.
    ASSERT_TRUE(reached.wait("the first message at the hanging receiver"));
    EXPECT_TRUE(sender.post(sample()));  // waits in the queue
    EXPECT_FALSE(sender.post(sample())); // beyond the limit
    // Read without any wait, so post() has to write the line for a dropped message before it
    // returns false.
    ASSERT_EQ(recorder.lines().size(), 1);
    EXPECT_TRUE(recorder.lines()[0].startsWith(QStringLiteral("[系统]通知未发送")))
        << recorder.lines()[0].toStdString();

    const Steady::time_point before = Steady::now();
    // Both a request in flight and a waiting message are outstanding at this point, and neither
    // may hold up the stop.
    withinLimit("the sender to stop", [&] { sender.stop(); });
    EXPECT_LT(Steady::now() - before, std::chrono::milliseconds(3000));
    // A stopped sender takes nothing more. The queue's limit is not what the test is after here,
    // only that post() says no.
    EXPECT_FALSE(sender.post(sample()));
}

} // namespace

namespace {

// Goes through the three states of the settings file in turn: missing, unusable and good. Only the
// last gives a sender, and only the second writes a line.
TEST(NotifySenderTest, TheDataFoldersSenderComesFromItsFile)
{
    ScopedDataRoot root;
    const QString path = NotifyFile::path(root.path());
    QStringList lines;
    const auto logger = [&lines](const QString& line) { lines.append(line); };
    EXPECT_FALSE(NotifySender::forDataFolder(root.path(), logger)); // no file: nothing to send to
    EXPECT_TRUE(lines.isEmpty());

    // The settings file lies in the tallo subfolder, which has to exist before the test writes the
    // file by hand.
    ASSERT_TRUE(QDir().mkpath(root.file(QStringLiteral("tallo"))));
    // Well-formed XML, but a Bark channel without its key, which makes load() refuse the whole
    // file.
    ASSERT_TRUE(writeFileBytes(path, "<Notify><Webhook preset='Bark'/></Notify>"));
    EXPECT_FALSE(NotifySender::forDataFolder(root.path(), logger));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[系统]通知设置无法使用"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("notify.xml"))) << lines[0].toStdString();

    RawHttpServer server(ok);
    NotifySettings settings;
    settings.rules.summaryHour = 8;
    ChannelSettings channel;
    channel.preset = QStringLiteral("Bark");
    channel.key = QStringLiteral("k");
    channel.server = localServer(server);
    settings.channels = {channel};
    // Replaces the unusable file at the same path, so the next call sees good settings.
    ASSERT_TRUE(NotifyFile::save(settings, path));
    const std::unique_ptr<NotifySender> sender = NotifySender::forDataFolder(root.path(), logger);
    ASSERT_TRUE(sender);
    // Shows that the rules come from the file along with the channels.
    EXPECT_EQ(sender->rules().summaryHour, 8);
    NotifyRecorder recorder;
    sender->setDelivered(recorder.delivered());
    ASSERT_TRUE(sender->post(sample()));
    ASSERT_TRUE(recorder.waitForDeliveries(1));
    EXPECT_TRUE(recorder.deliveries()[0].sent);
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace

namespace {

// A webhook of the user's own, in each method it may use: the message's text in the body where there is
// one, its title in the address's query, HTTP/1.1 as any other service client speaks it.
TEST(NotifySenderTest, AWebhookOfOnesOwnGoesOutInItsMethod)
{
    RawHttpServer server(ok);
    const Message message = sample();
    QList<ChannelSettings> channels;
    // One channel per method in a single sender, so one post sends all three requests, and their
    // order is the order of this list.
    for (const char* method : {"GET", "PUT", "POST"}) {
        ChannelSettings channel;
        channel.url = QStringLiteral("http://%1/hook?t={title}&qq={account}").arg(server.hostPort());
        channel.method = QString::fromLatin1(method);
        channel.contentType = QStringLiteral("text/plain; charset=utf-8");
        channel.headers = {QStringLiteral("X-State: {state}")};
        // Given to all three channels, the GET included, to see that a GET leaves it out.
        channel.body = QStringLiteral("{text}");
        channels.append(channel);
    }
    NotifyRecorder recorder;
    NotifySender sender(channels, MessageRules{}, recorder.logger());
    sender.setDelivered(recorder.delivered());
    ASSERT_TRUE(sender.post(message));
    ASSERT_TRUE(recorder.waitForDeliveries(3));
    const std::vector<RawHttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const QByteArray methods[] = {"GET", "PUT", "POST"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(methods[i].toStdString());
        const RawHttpServer::Request& request = requests[i];
        EXPECT_EQ(request.method, methods[i]);
        EXPECT_EQ(request.version, "HTTP/1.1");
        // Taken still encoded, so that an & in a value cannot be mistaken for a separator; each
        // value is decoded after the split.
        const QUrlQuery query(QUrl(QString::fromLatin1(request.target)).query(QUrl::FullyEncoded));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("t"), QUrl::FullyDecoded), message.title);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("qq"), QUrl::FullyDecoded), message.account);
        // The state is Chinese text and goes into the header as its plain UTF-8 bytes.
        EXPECT_EQ(request.headerValues("X-State"), QList<QByteArray>{message.state.toUtf8()});
        // The first channel is the GET, which carries neither a body nor a type for one.
        if (i == 0) {
            EXPECT_TRUE(request.body.isEmpty());
            EXPECT_TRUE(request.headerValues("Content-Type").isEmpty());
        } else {
            EXPECT_EQ(request.body, message.text.toUtf8());
            EXPECT_EQ(request.headerValues("Content-Type"), QList<QByteArray>{"text/plain; charset=utf-8"});
        }
    }
}

} // namespace

namespace {

// A TLS server on loopback whose certificate nobody signed: openssl's own s_server.
class SelfSignedServer {
public:
    // Makes a key and a certificate, then starts the server with them. Whatever fails is recorded
    // and leaves port() at 0, which the test checks before it goes on.
    SelfSignedServer()
    {
        const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        // With -nodes the key has no passphrase, so the server can start without asking for one.
        // The certificate names localhost, so the host name matches and only the missing signature
        // of a known authority is left to object to.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        if (!openssl.waitForFinished(TestWaitLimitMs) || openssl.exitCode() != 0) {
            ADD_FAILURE() << "no certificate: " << openssl.readAllStandardError().toStdString();
            return;
        }
        {
            // The block ends the probe before openssl is started, since the two cannot listen on
            // the same port at once.
            const RawHttpServer probe(ok); // a port just given up
            m_port = probe.port();
        }
        m_server.start(QStringLiteral("openssl"),
                       {QStringLiteral("s_server"), QStringLiteral("-accept"), QString::number(m_port),
                        QStringLiteral("-cert"), cert, QStringLiteral("-key"), key, QStringLiteral("-www")});
        QElapsedTimer waited;
        waited.start();
        QByteArray out;
        // s_server prints ACCEPT once it is listening, so a connection made after this loop does
        // not come too early. The loop also ends if the process exits or the wait limit passes.
        while (!out.contains("ACCEPT") && waited.elapsed() < TestWaitLimitMs &&
               m_server.state() != QProcess::NotRunning) {
            m_server.waitForReadyRead(static_cast<int>(TestWaitLimitMs - waited.elapsed()));
            out += m_server.readAllStandardOutput();
        }
        if (!out.contains("ACCEPT")) {
            ADD_FAILURE() << "openssl s_server did not start: " << m_server.readAllStandardError().toStdString();
            // Set back because the port was chosen before the start and would otherwise look like
            // that of a running server.
            m_port = 0;
        }
    }
    ~SelfSignedServer()
    {
        // s_server runs until it is ended from outside. Waiting afterwards makes sure it is gone
        // before its directory is removed.
        m_server.kill();
        m_server.waitForFinished(TestWaitLimitMs);
    }
    quint16 port() const { return m_port; }

private:
    // Holds the key and the certificate; declared before the process, it is removed after it.
    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
};

// Webhooks may use https, with the certificate checked: one nobody signed is refused. The game's
// clients still speak plain http only.
TEST(NotifySenderTest, HttpsIsAllowedForWebhooksWithTheCertificateChecked)
{
    SelfSignedServer server;
    ASSERT_GT(server.port(), 0);
    ChannelSettings channel;
    channel.url = QStringLiteral("https://localhost:%1/hook").arg(server.port());
    NotifyTiming timing;
    // One try, since repeating the request would meet the same certificate.
    timing.backOffMs = {};
    NotifyRecorder recorder;
    NotifySender sender({channel}, MessageRules{}, recorder.logger(), timing);
    sender.setDelivered(recorder.delivered());
    ASSERT_TRUE(sender.post(sample()));
    ASSERT_TRUE(recorder.waitForDeliveries(1));
    const NotifySender::Delivery delivery = recorder.deliveries()[0];
    EXPECT_FALSE(delivery.sent);
    // Being refused is not enough: the reason has to speak of the certificate, or a port with no
    // listener would pass as well.
    EXPECT_TRUE(delivery.error.contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << delivery.error.toStdString();

    // The same server is still listening, and this client was given no setting at all, so what is
    // tested is its default. The error has to name https, which tells a refused scheme from a
    // failed connection.
    HttpClient game;
    try {
        game.get(QStringLiteral("https://localhost:%1/").arg(server.port()).toLatin1());
        ADD_FAILURE() << "a game client spoke https";
    } catch (const CallError& error) {
        EXPECT_NE(std::string(error.what()).find("https"), std::string::npos) << error.what();
    }
}

} // namespace
