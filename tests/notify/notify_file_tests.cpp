/*
 * Checks the notification settings file and the filling of webhook templates, neither of which
 * needs a network here. The file tests save and load settings below a scratch data root, looking
 * at the values, the file mode and the reason given for each refusal. The template tests put a
 * message full of special characters through Webhook::build and read the result back with Qt's
 * JSON and query parsers, so an escaping slip shows as a parse error, an extra field or a changed
 * text. The tests share no state, only the functions that build their sample data.
 */
#include "notify/NotifySettings.h"
#include "notify/WebhookRequest.h"

#include "TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The file's mode bits, as ls shows them.
unsigned modeOf(const QString& path)
{
    struct stat info {};
    // The mask drops the file type and keeps the permission bits: a regular file with mode 0100600
    // gives 0600. A failed stat gives 0, which is no mode the tests expect.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777u : 0u;
}

// One channel of each shape the file can hold: a preset with a key, a preset that needs a chat as
// well, an address of the user's own and a mail account. Only some events are switched on, so that
// the off state is seen to come back too.
NotifySettings everyKind()
{
    NotifySettings settings;
    settings.rules.enabled = {MessageEvent::PictureCodeWanted, MessageEvent::DailySummary};
    settings.rules.networkGoneMinutes = 25;
    settings.rules.summaryHour = 7;
    settings.rules.dashboardUrl = QStringLiteral("http://192.168.1.5:8080/");
    ChannelSettings bark;
    bark.name = QStringLiteral("手机");
    bark.preset = QStringLiteral("Bark");
    bark.key = QStringLiteral("abcDEF123");
    ChannelSettings telegram;
    telegram.preset = QStringLiteral("Telegram");
    telegram.key = QStringLiteral("123456:AAbb-cc_dd");
    telegram.chat = QStringLiteral("-100123");
    ChannelSettings custom;
    custom.url = QStringLiteral("https://hooks.example.com/x?token=secret&t={title}");
    custom.method = QStringLiteral("PUT");
    custom.contentType = QStringLiteral("text/plain; charset=utf-8");
    custom.headers = {QStringLiteral("X-Account: {account}"), QStringLiteral("Authorization: Bearer zzz")};
    // The line break, the two leading spaces and the markup characters would be lost or changed if
    // the file were written without escaping or read back with its white space trimmed.
    custom.body = QStringLiteral("{title}\n  {text} <&> \"quoted\"");
    ChannelSettings mail;
    mail.kind = ChannelSettings::Kind::Mail;
    mail.host = QStringLiteral("smtp.example.com");
    mail.port = 465;
    mail.security = ChannelSettings::Security::Tls;
    mail.from = QStringLiteral("me@example.com");
    mail.to = {QStringLiteral("a@example.com"), QStringLiteral("b@example.org")};
    mail.user = QStringLiteral("me");
    mail.password = QStringLiteral("c2RamVDhBUS5gJDu");
    settings.channels = {bark, telegram, custom, mail};
    return settings;
}

TEST(NotifyFileTest, WritesOwnerOnlyAndReadsBackEveryChannelAndRule)
{
    ScopedDataRoot root;
    const QString path = NotifyFile::path(root.path());
    EXPECT_EQ(path, root.path() + QStringLiteral("/tallo/notify.xml"));
    const NotifySettings written = everyKind();
    QString error;
    // The test creates no folder beforehand, although the path lies in a subfolder of the data
    // root.
    ASSERT_TRUE(NotifyFile::save(written, path, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(path), 0600u);

    const std::optional<NotifySettings> read = NotifyFile::load(path, &error);
    ASSERT_TRUE(read) << error.toStdString();
    // Asserted before the loop, which indexes the channels read by the number of channels written.
    ASSERT_EQ(read->channels.size(), written.channels.size());
    for (qsizetype i = 0; i < written.channels.size(); ++i)
        EXPECT_TRUE(read->channels[i] == written.channels[i]) << "channel " << i;
    EXPECT_EQ(read->rules.networkGoneMinutes, 25);
    EXPECT_EQ(read->rules.summaryHour, 7);
    EXPECT_EQ(read->rules.dashboardUrl, written.rules.dashboardUrl);
    // NetworkGone is on in the default rules, as the missing file test shows, yet it must be off
    // here: the set in the file replaces the defaults and is not added to them.
    EXPECT_TRUE(read->rules.isOn(MessageEvent::PictureCodeWanted));
    EXPECT_TRUE(read->rules.isOn(MessageEvent::DailySummary));
    EXPECT_FALSE(read->rules.isOn(MessageEvent::NetworkGone));
    EXPECT_FALSE(read->rules.isOn(MessageEvent::PlayStopped));

    // Saved again over a file that others were let read, it is owner-only once more.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);
    // The file has mode 0604 at this point. Writing into it while keeping its mode would leave it
    // readable by others.
    ASSERT_TRUE(NotifyFile::save(*read, path, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(path), 0600u);
}

// A missing file is a normal state and not an error: load() returns settings, where a bad file
// makes it return nothing.
TEST(NotifyFileTest, MissingFileIsNoChannelAndTheDefaultRules)
{
    ScopedDataRoot root;
    const std::optional<NotifySettings> read = NotifyFile::load(NotifyFile::path(root.path()));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->channels.isEmpty());
    EXPECT_TRUE(read->rules.isOn(MessageEvent::NetworkGone));
    // Compared with a freshly made MessageRules and not with a number, so the test holds when the
    // default is changed.
    EXPECT_EQ(read->rules.networkGoneMinutes, MessageRules{}.networkGoneMinutes);
}

TEST(NotifyFileTest, RefusesABadFileAsAWholeSayingWhy)
{
    struct Case {
        const char* name;
        const char* xml;
        // Only a piece of the reason is matched, such as the offending name, so the wording around
        // it may change.
        const char* says; // part of the reason
    };
    // Numbers are tried just outside their range: hour 24 where 23 is the last of a day, 0
    // minutes, and a port above 65535. The key 'a/../b?x' would alter the path and the query of
    // the address it is put into. The mail receiver with a line break in it would end its SMTP
    // command line early and begin another.
    const Case cases[] = {
        {"not xml", "<Notify><Webhook", "不是有效的 XML"},
        {"wrong root", "<Options/>", "<Notify>"},
        {"unknown element", "<Notify><Sms number='1'/></Notify>", "Sms"},
        {"unknown attribute", "<Notify><Webhook preset='Bark' key='k' colour='red'/></Notify>", "colour"},
        {"unknown event", "<Notify><Rules><Event name='Lunch' on='1'/></Rules></Notify>", "Lunch"},
        {"event flag neither 1 nor 0", "<Notify><Rules><Event name='NetworkGone' on='yes'/></Rules></Notify>",
         "1 或 0"},
        {"minutes out of range", "<Notify><Rules networkGoneMinutes='0'/></Notify>", "networkGoneMinutes"},
        {"hour 24", "<Notify><Rules summaryHour='24'/></Notify>", "summaryHour"},
        {"hour not a number", "<Notify><Rules summaryHour='nine'/></Notify>", "summaryHour"},
        {"two rules", "<Notify><Rules/><Rules/></Notify>", "Rules"},
        {"unknown preset", "<Notify><Webhook preset='Pigeon' key='k'/></Notify>", "Pigeon"},
        {"preset without key", "<Notify><Webhook preset='Bark'/></Notify>", "密钥"},
        {"key that changes the address", "<Notify><Webhook preset='ServerChan' key='a/../b?x'/></Notify>", "密钥"},
        {"telegram without chat", "<Notify><Webhook preset='Telegram' key='1:a'/></Notify>", "chat"},
        {"gotify without server", "<Notify><Webhook preset='Gotify' key='k'/></Notify>", "服务器"},
        {"own url not http", "<Notify><Webhook url='ftp://example.com/x'/></Notify>", "网址"},
        {"method DELETE", "<Notify><Webhook url='https://example.com/' method='DELETE'/></Notify>", "GET"},
        {"header without colon",
         "<Notify><Webhook url='https://example.com/'><Header>X-Bad</Header></Webhook></Notify>", "X-Bad"},
        {"two bodies", "<Notify><Webhook url='https://example.com/'><Body>a</Body><Body>b</Body></Webhook></Notify>",
         "Body"},
        {"mail without receiver", "<Notify><Mail host='smtp.example.com' from='a@b.c'/></Notify>", "收件人"},
        {"mail receiver not an address",
         "<Notify><Mail host='smtp.example.com' from='a@b.c'><To>x@y.z&gt;\r\nRCPT</To></Mail></Notify>", "收件人"},
        {"mail user without password",
         "<Notify><Mail host='smtp.example.com' from='a@b.c' user='u'><To>x@y.z</To></Mail></Notify>", "密码"},
        {"mail port beyond 65535",
         "<Notify><Mail host='smtp.example.com' port='70000' from='a@b.c'><To>x@y.z</To></Mail></Notify>", "port"},
        {"mail security unknown",
         "<Notify><Mail host='smtp.example.com' security='ssl3' from='a@b.c'><To>x@y.z</To></Mail></Notify>",
         "security"},
    };
    // The file lies directly in the root here, so no subfolder has to be made first; load() takes
    // the path it is given.
    ScopedDataRoot root;
    const QString path = root.file(QStringLiteral("notify.xml"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFileBytes(path, c.xml));
        // A new string for each case, so that the reason of an earlier case cannot satisfy the
        // checks of a later one.
        QString error;
        EXPECT_FALSE(NotifyFile::load(path, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("notify.xml"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
    }
}

// Holds characters that mean something in each place a template can fill. Quotes, the backslash
// and the line feed matter to JSON; &, =, % and + matter to a form or a query; {key} looks like a
// placeholder. Put into a JSON string unescaped, the part \"},\"x\":\"y would close the string and
// the object. The literal %20 must come back as these three characters and not as a space.
Message trickyMessage()
{
    Message message;
    message.event = MessageEvent::PlayStopped;
    message.title = QStringLiteral("停止了 \"引号\" & {key}");
    message.text = QStringLiteral("第一行\n第二行\\ \"},\"x\":\"y a=b&c=d\t%20 +");
    message.account = QStringLiteral("123456");
    message.state = QStringLiteral("已停止");
    message.link = QStringLiteral("http://192.168.1.5:8080/a?b=1&c=2");
    return message;
}

// Whatever the message holds, each place of the request keeps its form and gives the text back.
TEST(WebhookTemplateTest, FillsEachPlaceWithTheEscapingItNeeds)
{
    const Message message = trickyMessage();
    {
        SCOPED_TRACE("json body");
        // The template's parts are given in order: address, method, content type, header lines and
        // body.
        const WebhookRequest request = Webhook::build(
            {QStringLiteral("http://h/p"),
             QStringLiteral("POST"),
             QStringLiteral("application/json; charset=utf-8"),
             {},
             QStringLiteral(R"({"t":"{title}","x":"{text}","a":"{account}","s":"{state}","l":"{link}"})")},
            message);
        QJsonParseError parseError;
        const QJsonObject body = QJsonDocument::fromJson(request.body, &parseError).object();
        ASSERT_EQ(parseError.error, QJsonParseError::NoError) << request.body.toStdString();
        // Exactly the five members of the template: the message's text must not have added one of
        // its own.
        EXPECT_EQ(body.size(), 5);
        EXPECT_EQ(body[QStringLiteral("t")].toString(), message.title);
        EXPECT_EQ(body[QStringLiteral("x")].toString(), message.text);
        EXPECT_EQ(body[QStringLiteral("a")].toString(), message.account);
        EXPECT_EQ(body[QStringLiteral("s")].toString(), message.state);
        EXPECT_EQ(body[QStringLiteral("l")].toString(), message.link);
        EXPECT_TRUE(request.headerLines.contains("Content-Type: application/json; charset=utf-8"));
    }
    {
        SCOPED_TRACE("form body and url query");
        // The method is given in lower case to see that the request carries it in upper case.
        const WebhookRequest request = Webhook::build({QStringLiteral("http://h/p?who={account}&t={title}"),
                                                       QStringLiteral("post"),
                                                       QStringLiteral("application/x-www-form-urlencoded"),
                                                       {},
                                                       QStringLiteral("title={title}&text={text}")},
                                                      message);
        EXPECT_EQ(request.method, "POST");
        const QUrlQuery form(QString::fromLatin1(request.body));
        // QUrlQuery splits at & and =, so two items show that those characters inside the message
        // were encoded. It does not read + as a space either, so a space has to be sent as %20 to
        // come back right.
        EXPECT_EQ(form.queryItems().size(), 2) << request.body.toStdString();
        EXPECT_EQ(form.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded), message.title);
        EXPECT_EQ(form.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), message.text);
        // The query is taken still encoded. Decoded first, the & inside the title would look like
        // a separator and the count would be wrong.
        const QUrlQuery query(QUrl(QString::fromUtf8(request.url)).query(QUrl::FullyEncoded));
        EXPECT_EQ(query.queryItems().size(), 2) << request.url.toStdString();
        EXPECT_EQ(query.queryItemValue(QStringLiteral("t"), QUrl::FullyDecoded), message.title);
        EXPECT_EQ(QUrl(QString::fromUtf8(request.url)).path(), QStringLiteral("/p"));
    }
    {
        SCOPED_TRACE("plain text body, header values, GET without a body");
        const WebhookRequest plain = Webhook::build({QStringLiteral("http://h/p"),
                                                     QStringLiteral("PUT"),
                                                     QStringLiteral("text/plain"),
                                                     {QStringLiteral("X-Text: {text}")},
                                                     QStringLiteral("[{text}]")},
                                                    message);
        // Plain text has no escaping to apply: the bytes are the message's own UTF-8, line breaks
        // included.
        EXPECT_EQ(plain.body, "[" + message.text.toUtf8() + "]");
        // The message's text has a line break, which inside a header value would end the header
        // and make the rest a line of its own.
        for (const QByteArray& line : plain.headerLines) {
            EXPECT_FALSE(line.contains('\n')) << line.toStdString();
            EXPECT_FALSE(line.contains('\r')) << line.toStdString();
        }
        // A body template and a content type are given on purpose: for a GET both have to be left
        // out.
        const WebhookRequest get = Webhook::build({QStringLiteral("http://h/p"),
                                                   QStringLiteral("GET"),
                                                   QStringLiteral("application/json"),
                                                   {},
                                                   QStringLiteral("{text}")},
                                                  message);
        EXPECT_TRUE(get.body.isEmpty());
        for (const QByteArray& line : get.headerLines)
            EXPECT_FALSE(line.startsWith("Content-Type")) << line.toStdString();
    }
}

TEST(WebhookTemplateTest, APresetsKeyIsFilledOnceAndAMessageCannotReachIt)
{
    ChannelSettings channel;
    channel.preset = QStringLiteral("PushPlus");
    channel.key = QStringLiteral("tok123");
    Message message = trickyMessage();
    // The text is nothing but two placeholder names. templateOf() puts in the channel's key before
    // build() puts in the message, so a second pass over the finished text would place the key
    // here.
    message.text = QStringLiteral("{key} {server}");
    const WebhookRequest request = Webhook::build(Webhook::templateOf(channel), message);
    // The channel names no server, so this is the address the preset itself brings.
    EXPECT_EQ(request.url, "https://www.pushplus.plus/send");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body[QStringLiteral("token")].toString(), QStringLiteral("tok123"));
    // The names arrive as they were written. The line feed after them shows that the content goes
    // on after the message's text, which is why only its beginning is compared.
    EXPECT_TRUE(body[QStringLiteral("content")].toString().startsWith(QStringLiteral("{key} {server}\n")));
    EXPECT_EQ(Webhook::hostOf(QString::fromUtf8(request.url)), QStringLiteral("www.pushplus.plus"));
}

} // namespace
