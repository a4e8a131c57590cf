// tallo-dashboard as a browser meets it, over real HTTP: the start link and its cookie, the checks every
// request passes (Host, Origin, session, CSRF, size, failed logins), the picture code written where the
// program reads it and nowhere else, the log followed as it grows, and the starts it must refuse.
#include "DashboardFixture.h"

#include "TestSupport.h"
#include "state/EarningsLedger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

const QString Waiting = QStringLiteral("10001");  // waits for a picture code
const QString Playing = QStringLiteral("10002");  // plays; needs nothing
const QString Misnamed = QStringLiteral("10003"); // waits, but its record names files elsewhere
// SetUp hides this text in a file beside an account's record, and a later test searches the
// answers for it.
const QByteArray Secret = "SECRET-DIGEST-0123456789abcdef";

// Moves the clock 8 hours ahead and reads the result as UTC, which gives Beijing's date without a
// time zone database: 16:00 UTC becomes 00:00 of the next day. Two calls on either side of that
// moment give different days.
QString beijingToday()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 8 * 3600, QTimeZone::utc())
        .date()
        .toString(QStringLiteral("yyyy-MM-dd"));
}

class DashboardServerTest : public ::testing::Test {
protected:
    // The records and files are laid down before the dashboard starts, then the login yields the
    // cookie, and the cookie opens the page that holds the CSRF token. A failed ASSERT here ends
    // SetUp, and the test body is then not run.
    void SetUp() override
    {
        root = dir.path();
        const QString pictureAt = root + QStringLiteral("/picture-code-10001.jpg");
        const QString codeAt = root + QStringLiteral("/picture-code-10001.txt");
        writeStatus(root, Waiting,
                    statusJson(Waiting, program.pid(), QStringLiteral("picture-code"),
                               QStringLiteral(R"("picture":"%1","codeFile":"%2")").arg(pictureAt, codeAt)));
        ASSERT_TRUE(writeFileBytes(pictureAt, jpeg));
        writeStatus(root, Playing, statusJson(Playing, program.pid(), QStringLiteral("playing")));
        // This file lies inside the dashboard's own root, so being under the root is not enough
        // for a code file to be accepted; the name must fit the account as well.
        outside = root + QStringLiteral("/outside.txt");
        // Taken at its word, this record would have status.json served as the picture and the code
        // written to outside.txt. The tests expect neither.
        writeStatus(root, Misnamed,
                    statusJson(Misnamed, program.pid(), QStringLiteral("picture-code"),
                               QStringLiteral(R"("picture":"%1","codeFile":"%2")")
                                   .arg(root + QStringLiteral("/tallo/10003/status.json"), outside)));
        // What the program keeps beside the record and the dashboard must never hand out.
        ASSERT_TRUE(writeFileBytes(root + QStringLiteral("/tallo/10001/tallo.xml"),
                                   "<User><Password>" + Secret + "</Password></User>"));
        ASSERT_TRUE(dashboard.start(root));
        base = dashboard.base();
        // The redirect is not followed, so the 303 itself and its cookie can be examined.
        const HttpReply login = httpGet(dashboard.link());
        ASSERT_EQ(login.status, 303);
        const QByteArray setCookie = login.header("Set-Cookie");
        // A browser sends back only the name and value, so the attributes after the first
        // semicolon are cut off here and kept apart in cookieAttributes.
        cookie = setCookie.left(setCookie.indexOf(';'));
        ASSERT_TRUE(cookie.startsWith("tallo_session=")) << setCookie.constData();
        cookieAttributes = setCookie;
        const HttpReply page = httpGet(base + QStringLiteral("/account/10001"), {{"Cookie", cookie}});
        ASSERT_EQ(page.status, 200);
        // The token is read from the page's meta tag, since the server hands it out there and not
        // in the cookie.
        const auto m = QRegularExpression(QStringLiteral("name=\"csrf-token\" content=\"([^\"]+)\""))
                           .match(QString::fromUtf8(page.body));
        ASSERT_TRUE(m.hasMatch());
        csrf = m.captured(1).toLatin1();
    }

    // The code is pasted into the JSON body without escaping, so a caller must not pass quotes,
    // backslashes or line breaks: those would test the JSON parser and not the rule for codes.
    HttpReply postCode(const QString& account, const QByteArray& code, Headers headers)
    {
        return http(HttpRequest{"POST",
                                base + QStringLiteral("/account/") + account + QStringLiteral("/code"),
                                std::move(headers),
                                R"({"code":")" + code + R"("})",
                                {}});
    }
    // All that a valid post needs: the session cookie, the dashboard's own origin and the
    // session's CSRF token. Tests that expect a refusal for another reason use these headers, so
    // the credentials cannot be its cause.
    Headers good() const { return {{"Cookie", cookie}, {"Origin", base.toLatin1()}, {"X-CSRF-Token", csrf}}; }

    QTemporaryDir dir;
    QString root, base, outside;
    StandInProgram program;
    DashboardProcess dashboard;
    QByteArray cookie, cookieAttributes, csrf;
    const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0 picture bytes \xff\xd9", 20);
};

TEST_F(DashboardServerTest, TheStartLinkBecomesAStrictHttpOnlyCookie)
{
    // HttpOnly keeps the cookie from scripts in the page, and SameSite=Strict keeps the browser
    // from sending it with requests that come from other sites.
    EXPECT_TRUE(cookieAttributes.contains("HttpOnly"));
    EXPECT_TRUE(cookieAttributes.contains("SameSite=Strict"));
    EXPECT_TRUE(dashboard.link().startsWith(QStringLiteral("http://127.0.0.1:")));
    const HttpReply overview = httpGet(base + QStringLiteral("/"), {{"Cookie", cookie}});
    EXPECT_EQ(overview.status, 200);
    EXPECT_TRUE(overview.body.contains("昵称10002"));
    // With this policy a browser runs scripts from the dashboard's own address but no inline ones,
    // so markup that slipped past the escaping would still not run.
    EXPECT_TRUE(overview.header("Content-Security-Policy").contains("script-src 'self'"));
}

TEST_F(DashboardServerTest, RequestsWithoutTheRightCredentialsOrFromElsewhereAreRefused)
{
    // The false host name below carries the right port, so the name alone is what gets it refused.
    const QByteArray port = QByteArray::number(dashboard.port());
    struct Case {
        const char* name;
        HttpRequest request;
        long status;
    };
    // A missing or unknown session gives 401, a wrong link token or a foreign origin 403, and a
    // foreign Host 421, the last two even with a good cookie. An account whose record names a
    // stray file gets the same 404 as one that waits for no picture, so the answer does not tell
    // them apart.
    const Case cases[] = {
        {"no cookie", {"GET", base + QStringLiteral("/"), {}, {}, {}}, 401},
        {"no cookie, API", {"GET", base + QStringLiteral("/api/overview"), {}, {}, {}}, 401},
        {"made-up cookie", {"GET", base + QStringLiteral("/"), {{"Cookie", "tallo_session=made-up"}}, {}, {}}, 401},
        {"wrong link token", {"GET", base + QStringLiteral("/login?token=wrong"), {}, {}, {}}, 403},
        {"rebound host name",
         {"GET", base + QStringLiteral("/"), {{"Cookie", cookie}, {"Host", "evil.example:" + port}}, {}, {}},
         421},
        {"wrong origin",
         {"GET",
          base + QStringLiteral("/api/overview"),
          {{"Cookie", cookie}, {"Origin", "http://evil.example"}},
          {},
          {}},
         403},
        {"unknown method", {"PUT", base + QStringLiteral("/"), {{"Cookie", cookie}}, {}, {}}, 405},
        {"unknown page", {"GET", base + QStringLiteral("/etc/passwd"), {{"Cookie", cookie}}, {}, {}}, 404},
        {"metrics without token", {"GET", base + QStringLiteral("/metrics"), {}, {}, {}}, 401},
        {"metrics, wrong bearer",
         {"GET", base + QStringLiteral("/metrics"), {{"Authorization", "Bearer nope"}}, {}, {}},
         401},
        {"picture of an account with a stray record",
         {"GET", base + QStringLiteral("/account/10003/picture"), {{"Cookie", cookie}}, {}, {}},
         404},
        {"picture of an account that waits for none",
         {"GET", base + QStringLiteral("/account/10002/picture"), {{"Cookie", cookie}}, {}, {}},
         404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = http(c.request);
        EXPECT_EQ(reply.status, c.status);
        // A refusal must not carry the page it refuses; the nickname would show that it did.
        EXPECT_FALSE(reply.body.contains("昵称10001"));
    }
}

// Follows the page asked for through the whole login: the 401 stores it in a cookie, the start
// link reads that cookie and redirects to the page, and the same answer clears it.
TEST_F(DashboardServerTest, AnAccountsPageAskedForBeforeTheLoginIsWhereTheStartLinkLeads)
{
    // A phone that opens a message's link to the account's page, not yet signed in.
    const HttpReply asked = httpGet(base + QStringLiteral("/account/10001"));
    EXPECT_EQ(asked.status, 401);
    EXPECT_TRUE(asked.body.contains("登录后回到这一页"));
    EXPECT_FALSE(asked.body.contains("昵称10001"));
    // This request had no session, so the only cookie it can get is the one for the page to return
    // to.
    const QByteArray kept = asked.header("Set-Cookie");
    EXPECT_TRUE(kept.startsWith("tallo_next=/account/10001;")) << kept.constData();
    EXPECT_TRUE(kept.contains("HttpOnly"));
    // The message's link never carries the token; the start link does, and now leads to the page asked for.
    const QByteArray next = kept.left(kept.indexOf(';'));
    // The client sends the kept cookie back with the start link, as a browser would. Without it
    // the link leads to "/".
    const HttpReply login = httpGet(dashboard.link(), {{"Cookie", next}});
    ASSERT_EQ(login.status, 303);
    EXPECT_EQ(login.header("Location"), "/account/10001");
    EXPECT_TRUE(login.body.contains("已登录"));
    const QByteArray session = login.header("Set-Cookie");
    ASSERT_TRUE(session.startsWith("tallo_session="));
    // This answer sets two cookies and header() gives the session's, so the emptied one is looked
    // for in the raw headers.
    EXPECT_TRUE(login.headers.contains("tallo_next=;")) << "the kept page is forgotten once used";
    // Uses the session made by this login, not the one from SetUp, to show that the new cookie
    // opens the page.
    const HttpReply page =
        httpGet(base + QStringLiteral("/account/10001"), {{"Cookie", session.left(session.indexOf(';'))}});
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("昵称10001"));
}

TEST_F(DashboardServerTest, TheLoginReturnsToNoOtherSite)
{
    struct Case {
        const char* name;
        QString url;
        Headers headers;
        QByteArray location;
    };
    const QString link = dashboard.link();
    // Encoded so that the address arrives as one value of the query and is decoded by the server
    // before it is judged.
    const QString encodedEvil = QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("https://evil.example/")));
    // The page to return to can come from the link or from the cookie, and both pass the same
    // rule. In the last row %0D%0A decodes to a line break, which, copied into Location, would
    // start a header of its own.
    const Case cases[] = {
        {"the start link alone", link, {}, "/"},
        {"asked for in the link", link + QStringLiteral("&next=%2Faccount%2F10002"), {}, "/account/10002"},
        {"another site in the link", link + QStringLiteral("&next=") + encodedEvil, {}, "/"},
        {"two slashes in the link", link + QStringLiteral("&next=//evil.example/account/1"), {}, "/"},
        {"another site in the cookie", link, {{"Cookie", "tallo_next=https%3A%2F%2Fevil.example%2F"}}, "/"},
        {"a header in the cookie", link, {{"Cookie", "tallo_next=%2Faccount%2F1%0D%0AX-Evil%3A%201"}}, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = httpGet(c.url, c.headers);
        // Each login succeeds, whatever page was asked for: a bad one changes where the login
        // leads, not whether it works.
        ASSERT_EQ(reply.status, 303);
        EXPECT_EQ(reply.header("Location"), c.location);
        EXPECT_FALSE(reply.headers.contains("evil")) << reply.headers.constData();
    }
    // A page that is not one of the dashboard's is not kept for the login either.
    const HttpReply stray = httpGet(base + QStringLiteral("/account/10001/picture"));
    // A picture is no page to return to, so this refused request gets no cookie at all.
    EXPECT_TRUE(stray.header("Set-Cookie").isEmpty()) << stray.headers.constData();
}

// The refusals run first and the one accepted code comes after them, because a missing file is the
// proof that nothing was written.
TEST_F(DashboardServerTest, APictureCodeIsWrittenOnlyWithSessionOriginAndCsrfToken)
{
    const QString codeFile = root + QStringLiteral("/picture-code-10001.txt");
    struct Case {
        const char* name;
        Headers headers;
        long status;
    };
    // Each row drops or spoils one of the three headers in good(). Without the cookie there is no
    // session, hence 401; with it, a fault in the origin or the token gives 403.
    const Case refused[] = {
        {"no cookie", {{"Origin", base.toLatin1()}, {"X-CSRF-Token", csrf}}, 401},
        {"no origin", {{"Cookie", cookie}, {"X-CSRF-Token", csrf}}, 403},
        {"another origin", {{"Cookie", cookie}, {"Origin", "http://evil.example"}, {"X-CSRF-Token", csrf}}, 403},
        {"no CSRF token", {{"Cookie", cookie}, {"Origin", base.toLatin1()}}, 403},
        {"wrong CSRF token", {{"Cookie", cookie}, {"Origin", base.toLatin1()}, {"X-CSRF-Token", csrf + "x"}}, 403},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(postCode(Waiting, "AB12", c.headers).status, c.status);
        // The status alone is not enough: a server that wrote the file and then answered 403 would
        // pass the check above.
        EXPECT_FALSE(QFile::exists(codeFile));
    }
    // The headers are good here, so 400 speaks of the code itself: a space in one, dots and
    // slashes in the other.
    EXPECT_EQ(postCode(Waiting, "AB 12", good()).status, 400);
    EXPECT_EQ(postCode(Waiting, "../../x", good()).status, 400);
    EXPECT_FALSE(QFile::exists(codeFile));

    const HttpReply ok = postCode(Waiting, "AB12", good());
    EXPECT_EQ(ok.status, 200) << ok.body.constData();
    // The file holds the code and one line break, nothing else.
    EXPECT_EQ(readFileBytes(codeFile), QByteArray("AB12\n"));

    // An account that waits for nothing, and one whose record names a file elsewhere: nothing written.
    EXPECT_EQ(postCode(Playing, "AB12", good()).status, 409);
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/picture-code-10002.txt")));
    EXPECT_EQ(postCode(Misnamed, "AB12", good()).status, 409);
    EXPECT_FALSE(QFile::exists(outside));
    // The stray record is refused outright; the dashboard does not fall back to the file name that
    // would fit the account.
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/picture-code-10003.txt")));
}

TEST_F(DashboardServerTest, ThePictureIsServedWhileTheAccountWaits)
{
    const HttpReply picture = httpGet(base + QStringLiteral("/account/10001/picture"), {{"Cookie", cookie}});
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.header("Content-Type"), QByteArray("image/jpeg"));
    // The picture holds bytes that are not valid text, so comparing it whole shows that no text
    // conversion touched it.
    EXPECT_EQ(picture.body, jpeg);
    const QJsonObject status =
        QJsonDocument::fromJson(httpGet(base + QStringLiteral("/api/account/10001"), {{"Cookie", cookie}}).body)
            .object();
    EXPECT_TRUE(status[u"needsCode"].toBool());
    EXPECT_TRUE(status[u"running"].toBool());
}

TEST_F(DashboardServerTest, TheLogIsFollowedLineByLineAsItGrows)
{
    // The log's name carries Beijing's date, so the test must name the file by the same day the
    // server will look for, whatever the machine's zone.
    const QString log = root + QStringLiteral("/tallo/10002/logs/tallo-") + beijingToday() + QStringLiteral(".log");
    QDir().mkpath(QFileInfo(log).absolutePath());
    ASSERT_TRUE(writeFileBytes(log, "2027-01-04 10:00:00 [大楼]一\n2027-01-04 10:00:01 [大楼]二\n"));
    const QString api = base + QStringLiteral("/api/account/10002/log");
    // With neither day nor from, the answer is today's log from its beginning.
    QJsonObject first = QJsonDocument::fromJson(httpGet(api, {{"Cookie", cookie}}).body).object();
    ASSERT_EQ(first[u"lines"].toArray().size(), 2);
    EXPECT_EQ(first[u"lines"][1].toString(), QStringLiteral("2027-01-04 10:00:01 [大楼]二"));
    // The position to go on from. A client hands it back as it came, together with the day.
    const qint64 next = first[u"next"].toInteger();

    QFile file(log);
    // The file stays open across the next request, like a log that a running program is still
    // writing.
    ASSERT_TRUE(file.open(QIODevice::Append));
    // One whole line and the start of another, which has no line break yet.
    file.write("2027-01-04 10:00:02 [大楼]三\n2027-01-04 10:00:03 [大楼]半");
    // Without the flush the text could still sit in this process's buffer, where the server cannot
    // see it.
    file.flush();
    const QString from =
        api + QStringLiteral("?day=") + beijingToday() + QStringLiteral("&from=") + QString::number(next);
    QJsonObject second = QJsonDocument::fromJson(httpGet(from, {{"Cookie", cookie}}).body).object();
    // The line still being written waits for its end.
    ASSERT_EQ(second[u"lines"].toArray().size(), 1);
    EXPECT_EQ(second[u"lines"][0].toString(), QStringLiteral("2027-01-04 10:00:02 [大楼]三"));
    // Completes the half line; closing the file writes out what is buffered before the next
    // request.
    file.write("行\n");
    file.close();
    // The position now comes from the second answer. It must lie before the half line, or the
    // third answer would give only its end.
    const QString after = api + QStringLiteral("?day=") + beijingToday() + QStringLiteral("&from=") +
                          QString::number(second[u"next"].toInteger());
    QJsonObject third = QJsonDocument::fromJson(httpGet(after, {{"Cookie", cookie}}).body).object();
    ASSERT_EQ(third[u"lines"].toArray().size(), 1);
    // The line arrives once and whole, though it was written in two parts with a request in
    // between.
    EXPECT_EQ(third[u"lines"][0].toString(), QStringLiteral("2027-01-04 10:00:03 [大楼]半行"));
}

// The test writes a ledger directly and then reads it through the server. The inner block closes
// the database before the request, so the writer holds nothing open while the server reads.
TEST_F(DashboardServerTest, TheLedgerGivesTheLastThirtyDays)
{
    {
        EarningsLedger ledger;
        QString error;
        ASSERT_TRUE(
            ledger.open(root + QStringLiteral("/tallo/10002/ledger.sqlite"), EarningsLedger::Access::Write, &error))
            << error.toStdString();
        const QDate today = QDate::fromString(beijingToday(), QStringLiteral("yyyy-MM-dd"));
        EarningsDelta d;
        d[Earning::Coins] = 321;
        ASSERT_TRUE(ledger.add(today, d, &error));
        // Today and the 29 days before it make thirty, so this is the oldest day still inside. The
        // entry at -30 must be missing from the answer.
        ASSERT_TRUE(ledger.add(today.addDays(-29), d, &error));
        ASSERT_TRUE(ledger.add(today.addDays(-30), d, &error)); // one day too old
    }
    const QJsonObject o =
        QJsonDocument::fromJson(httpGet(base + QStringLiteral("/api/account/10002/ledger"), {{"Cookie", cookie}}).body)
            .object();
    const QJsonArray days = o[u"days"].toArray();
    // Three days were written and two come back.
    ASSERT_EQ(days.size(), 2);
    // Today comes second, after the day 29 days back, so the days run from oldest to newest.
    EXPECT_EQ(days[1][u"day"].toString(), beijingToday());
    EXPECT_EQ(days[1][u"figures"][0].toInteger(), 321);
}

TEST_F(DashboardServerTest, OversizedRequestsAreRefusedOrCutOff)
{
    // 20 KiB is over the limit for a request but small enough for the server to answer properly
    // with 413.
    const HttpReply big = postCode(Waiting, QByteArray(20 * 1024, 'A'), good());
    EXPECT_EQ(big.status, 413);
    // At 2 MiB the server may cut the connection before it answers, so no exact status is
    // expected, only that the request did not succeed.
    const HttpReply huge = postCode(Waiting, QByteArray(2 * 1024 * 1024, 'A'), good());
    EXPECT_NE(huge.status, 200);
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/picture-code-10001.txt")));
    // The server still answers.
    EXPECT_EQ(httpGet(base + QStringLiteral("/api/overview"), {{"Cookie", cookie}}).status, 200);
}

// The same bound as in the access tests, here seen over HTTP. The successful login in SetUp does
// not count as a failure.
TEST_F(DashboardServerTest, FailedLoginsAreBoundedEvenForTheRightToken)
{
    // Five different wrong tokens each get 403, and the sixth attempt gets 429 though its token is
    // right. The five is written out here, so another limit in the server needs this number
    // changed.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(httpGet(base + QStringLiteral("/login?token=guess") + QString::number(i)).status, 403) << i;
    EXPECT_EQ(httpGet(dashboard.link()).status, 429);
    // The session already made still works.
    EXPECT_EQ(httpGet(base + QStringLiteral("/"), {{"Cookie", cookie}}).status, 200);
}

// Asks for pages, data and static files with a good session and searches both body and headers for
// three secrets: the one planted beside the record, the start link's token and the session id. The
// CSRF token is not among them, since the pages carry it on purpose.
TEST_F(DashboardServerTest, NoAnswerCarriesASecretOfTheAccountsOrTheSession)
{
    // Had the link no token this would be empty, and since an empty text is found in any other,
    // the checks below would fail and not pass unnoticed.
    const QByteArray token = QUrlQuery(QUrl(dashboard.link())).queryItemValue(QStringLiteral("token")).toLatin1();
    const QByteArray session = cookie.mid(cookie.indexOf('=') + 1);
    // Account 10001 is used because the planted secret lies in its directory and its record names
    // two files by full path. /metrics answers here to the session cookie alone; without any
    // credentials it gives 401.
    const QString pages[] = {
        QStringLiteral("/"),
        QStringLiteral("/account/10001"),
        QStringLiteral("/api/overview"),
        QStringLiteral("/api/account/10001"),
        QStringLiteral("/api/account/10001/log"),
        QStringLiteral("/api/account/10001/ledger"),
        QStringLiteral("/account/10001/picture"),
        QStringLiteral("/metrics"),
        QStringLiteral("/static/app.js"),
        QStringLiteral("/login"),
    };
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        const HttpReply reply = httpGet(base + page, {{"Cookie", cookie}});
        // An error page would hold no secret either, so the search means something only if the
        // real answer came.
        EXPECT_EQ(reply.status, 200);
        for (const QByteArray& secret : {Secret, token, session}) {
            EXPECT_FALSE(reply.body.contains(secret));
            EXPECT_FALSE(reply.headers.contains(secret));
        }
        EXPECT_FALSE(reply.body.contains(root.toUtf8())) << "a page names a file of the machine";
    }
}

// Each of these starts must end by itself with exit code 1 and say what is missing.
TEST(DashboardStart, ListeningBeyondLoopbackNeedsAPasswordAndHttps)
{
    QTemporaryDir dir;
    const QString hashFile = dir.filePath(QStringLiteral("hash"));
    // No case here gets as far as a login, so no password belonging to this hash is needed.
    ASSERT_TRUE(writeFileBytes(hashFile, "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
                                         "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g\n"));
    struct Case {
        const char* name;
        QStringList arguments;
        const char* says;
    };
    // The first three rows add one requirement after another: a password, then a certificate, then
    // a host name, and each must be told of the next thing it lacks. The third passes the hash
    // file as certificate and key, so the host name is asked for although that file holds neither.
    const Case cases[] = {
        {"no password", {QStringLiteral("--listen"), QStringLiteral("0.0.0.0")}, "必须设置密码"},
        {"password, no certificate",
         {QStringLiteral("--listen"), QStringLiteral("0.0.0.0"), QStringLiteral("--password-file"), hashFile},
         "HTTPS"},
        {"every address, no host name",
         {QStringLiteral("--listen"), QStringLiteral("0.0.0.0"), QStringLiteral("--password-file"), hashFile,
          QStringLiteral("--cert"), hashFile, QStringLiteral("--key"), hashFile},
         "--host"},
        {"not a hash", {QStringLiteral("--password-file"), dir.filePath(QStringLiteral("missing"))}, "密码文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DashboardProcess dashboard;
        QString output;
        EXPECT_EQ(dashboard.runToEnd(dir.path(), c.arguments, &output), 1);
        EXPECT_TRUE(output.contains(QString::fromUtf8(c.says))) << output.toStdString();
        // The search minds letter case, so the "HTTPS" in the second message does not count as a
        // link.
        EXPECT_FALSE(output.contains(QStringLiteral("http"))) << "printed a link: " << output.toStdString();
    }
}

// Builds a whole HTTPS setup with the real tools: a certificate from openssl, a hash from the
// dashboard's own binary, then a server on every address that is used through the form and through
// the metrics.
TEST(DashboardStart, OverHttpsThePasswordSignsInAndTheMetricsTakeIt)
{
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem")), key = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // The openssl program must be on the machine. -nodes leaves the key without a passphrase,
    // since nobody is there to type one, and the alternative name must be localhost because
    // clients compare it with the host they call.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), cert});
    ASSERT_TRUE(openssl.waitForFinished(TestWaitLimitMs));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

    QProcess hasher;
    // The password goes in through standard input, so it does not show in the list of processes.
    // Closing the channel tells the program that no more input will come.
    hasher.start(QStringLiteral(TALLO_DASHBOARD_BINARY), {QStringLiteral("--hash-password")});
    hasher.write("tallo pass\n");
    hasher.closeWriteChannel();
    ASSERT_TRUE(hasher.waitForFinished(TestWaitLimitMs));
    const QByteArray hash = hasher.readAllStandardOutput().trimmed();
    ASSERT_TRUE(hash.startsWith("$argon2id$")) << hash.constData();
    const QString hashFile = dir.filePath(QStringLiteral("hash"));
    // The file ends in a line break after the hash, as it would if the output had been redirected
    // into it, so the server must cope with that when it reads the hash.
    ASSERT_TRUE(writeFileBytes(hashFile, hash + '\n'));

    StandInProgram program;
    writeStatus(dir.path(), QStringLiteral("10001"),
                statusJson(QStringLiteral("10001"), program.pid(), QStringLiteral("sleeping")));
    DashboardProcess dashboard;
    // Has all that the refused starts above lacked: a password, a certificate with its key, and a
    // host name.
    ASSERT_TRUE(
        dashboard.start(dir.path(), {QStringLiteral("--listen"), QStringLiteral("0.0.0.0"), QStringLiteral("--host"),
                                     QStringLiteral("localhost"), QStringLiteral("--password-file"), hashFile,
                                     QStringLiteral("--cert"), cert, QStringLiteral("--key"), key}));
    // With a password set the printed link only leads to the login and carries no credential.
    EXPECT_FALSE(dashboard.link().contains(QStringLiteral("token"))) << dashboard.link().toStdString();
    // The name must be localhost on three counts: it is what --host allows, what the certificate
    // is made out to and what the Origin header has to match.
    const QString base = QStringLiteral("https://localhost:") + QString::number(dashboard.port());
    const QByteArray origin = base.toLatin1();

    // Plain HTTP gets no page.
    EXPECT_NE(httpGet(QStringLiteral("http://localhost:") + QString::number(dashboard.port()) + u'/').status, 200);
    // One request serves for all the logins below; only its body changes. The certificate signed
    // itself, so the client is given that same file to check the server against.
    HttpRequest login{"POST",
                      base + QStringLiteral("/login"),
                      {{"Origin", origin}, {"Content-Type", "application/x-www-form-urlencoded"}},
                      "password=wrong",
                      cert};
    EXPECT_EQ(http(login).status, 403);
    // The form shown for an account's page carries it, and the login returns there (never elsewhere).
    const HttpReply form = http(HttpRequest{"GET", base + QStringLiteral("/account/10001"), {}, {}, cert});
    EXPECT_EQ(form.status, 401);
    EXPECT_TRUE(form.body.contains(R"(<input type="hidden" name="next" value="/account/10001">)"))
        << form.body.constData();
    // Browsers accept a cookie with the __Host- prefix only if it is Secure, has the path / and
    // names no domain, so another host or a plain HTTP page cannot set it.
    EXPECT_TRUE(form.header("Set-Cookie").startsWith("__Host-tallo_next=")) << form.headers.constData();
    EXPECT_TRUE(form.header("Set-Cookie").contains("; Secure"));
    // The password is right and next decodes to //evil.example/, which a browser would take for
    // another site. The login still succeeds but leads to "/".
    login.body = "password=tallo%20pass&next=%2F%2Fevil.example%2F";
    const HttpReply elsewhere = http(login);
    ASSERT_EQ(elsewhere.status, 303);
    EXPECT_EQ(elsewhere.header("Location"), "/");
    // The same login with one of the dashboard's own pages, so the field is obeyed when it passes
    // the rule.
    login.body = "password=tallo%20pass&next=%2Faccount%2F10001";
    const HttpReply returned = http(login);
    ASSERT_EQ(returned.status, 303);
    EXPECT_EQ(returned.header("Location"), "/account/10001");
    login.body = "password=tallo%20pass";
    const HttpReply ok = http(login);
    ASSERT_EQ(ok.status, 303);
    const QByteArray setCookie = ok.header("Set-Cookie");
    EXPECT_TRUE(setCookie.startsWith("__Host-tallo_session=")) << setCookie.constData();
    EXPECT_TRUE(setCookie.contains("; Secure"));
    const HttpReply page =
        http(HttpRequest{"GET", base + u'/', {{"Cookie", setCookie.left(setCookie.indexOf(';'))}}, {}, cert});
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("昵称10001"));
    // This header tells the browser to use HTTPS for this host from now on, even for a link that
    // says http.
    EXPECT_TRUE(page.header("Strict-Transport-Security").contains("max-age"));

    // No cookie is sent: a scraper signs in with each request, by a user name and password joined
    // with a colon and encoded as base64.
    const HttpReply metrics =
        http(HttpRequest{"GET",
                         base + QStringLiteral("/metrics"),
                         {{"Authorization", "Basic " + QByteArray("prometheus:tallo pass").toBase64()}},
                         {},
                         cert});
    EXPECT_EQ(metrics.status, 200);
    EXPECT_TRUE(metrics.body.contains("tallo_account_running{account=\"10001\"} 1"));
    const HttpReply wrong = http(HttpRequest{"GET",
                                             base + QStringLiteral("/metrics"),
                                             {{"Authorization", "Basic " + QByteArray("prometheus:nope").toBase64()}},
                                             {},
                                             cert});
    EXPECT_EQ(wrong.status, 401);
}

} // namespace
