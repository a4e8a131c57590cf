// The QQ sign-in protocol against the bundled game world: account check, picture code, login,
// and what crossed the wire on the way.
#include "GameWorld.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "TestWorld.h"

#include "core/QQDigest.h"
#include "net/CallError.h"
#include "net/HostSettings.h"
#include "net/HttpClient.h"
#include "signin/QQLogin.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using tallosim::GameWorld;
using tallosim::JournalEntry;

namespace {

class QQLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tallosim::WorldOptions options;
        options.holdClock = true;
        world = std::make_unique<GameWorld>(options);
        QString error;
        ASSERT_TRUE(world->start(&error)) << error.toStdString();
        hosts = worldHosts(*world);
    }

    // Entries match by prefix and keep the journal's order, so "/check" finds "/check?uin=..." and
    // back() gives the latest request. The journal covers the whole test, including requests by
    // earlier QQLogin objects.
    std::vector<JournalEntry> requestsTo(const QString& path) const
    {
        std::vector<JournalEntry> found;
        for (const JournalEntry& e : world->journal().entries()) {
            if (e.target.startsWith(path))
                found.push_back(e);
        }
        return found;
    }

    // Whole targets are compared, so the order of the parameters counts too. Nothing is escaped
    // here: callers pass p and code exactly as they must appear, with the code already in upper
    // case.
    QString loginTarget(const QString& account, const QString& p, const QString& code) const
    {
        return QStringLiteral("/login?u=") + account + QStringLiteral("&p=") + p + QStringLiteral("&verifycode=") +
               code + QStringLiteral("&aid=15000101&u1=http%3A%2F%2F") +
               hosts.value(QStringLiteral("QzoneImageCacheHost")) +
               QStringLiteral(
                   "%2Fqzone%2Fv5%2Floginsucc.html%3Fpara%3Dizone&ptredirect=0&h=1&from_ui=1&dumy=&fp=loginerroralert");
    }

    // Gives one item per Cookie line, so comparing with a one-item list proves both the text and
    // that the cookies went out on a single line.
    static QStringList cookieHeaders(const JournalEntry& entry)
    {
        QStringList values;
        for (const auto& [name, value] : entry.headers) {
            if (name.compare(QStringLiteral("Cookie"), Qt::CaseInsensitive) == 0)
                values << value;
        }
        return values;
    }

    std::unique_ptr<GameWorld> world;
    HostSettings hosts;
};

} // namespace

TEST(QQLoginNumber, IsQQNumberSearchesForARunOfFiveToElevenDigits)
{
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"10001", true}, {"1234", false},        {"abc12345", true},  {"12a345", false},
        {"", false},     {"123456789012", true}, {"  98765  ", true}, {"１２３４５", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QQLogin::isQQNumber(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST_F(QQLoginTest, AnAccountWithoutPictureSignsInWithTheCodeTheCheckGave)
{
    QQLogin login(hosts);
    const QString account = world->demoAccount();
    const QQLogin::CheckResult check = login.CheckAccount(account);
    ASSERT_TRUE(check.answered);
    EXPECT_FALSE(check.needsPicture);
    EXPECT_EQ(check.code, world->pictureCode(account));
    EXPECT_FALSE(check.code.isEmpty());
    const QString checkCookies = login.LoginCookies;
    EXPECT_TRUE(checkCookies.contains(QStringLiteral("confirmuin=") + account)) << checkCookies.toStdString();

    const std::vector<JournalEntry> checks = requestsTo(QStringLiteral("/check"));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].method, QStringLiteral("GET"));
    EXPECT_EQ(checks[0].version, QStringLiteral("HTTP/1.1"));
    const QRegularExpressionMatch r =
        QRegularExpression(QStringLiteral("^/check\\?uin=%1&appid=15000101&r=([0-9.e-]+)$").arg(account))
            .match(checks[0].target);
    ASSERT_TRUE(r.hasMatch()) << checks[0].target.toStdString();
    bool number = false;
    const double random = r.captured(1).toDouble(&number);
    EXPECT_TRUE(number && random >= 0 && random < 1) << r.captured(1).toStdString();
    EXPECT_EQ(checks[0].header(QStringLiteral("x-flash-version")), QStringLiteral("10,1,102,64"));
    EXPECT_EQ(checks[0].header(QStringLiteral("User-Agent")), QString());

    const QQLogin::SignInResult result = login.SignIn(account, world->demoPassword(), check.code);
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_TRUE(login.LoginCookies.contains(QStringLiteral("skey="))) << login.LoginCookies.toStdString();
    EXPECT_FALSE(login.LoginCookies.contains(QStringLiteral("confirmuin"))) << "only the login answer's cookies";

    const std::vector<JournalEntry> logins = requestsTo(QStringLiteral("/login"));
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(
        logins[0].target.toStdString(),
        loginTarget(account, signInDigest(world->demoPassword(), check.code), check.code.toUpper()).toStdString());
    EXPECT_EQ(cookieHeaders(logins[0]), QStringList{checkCookies}) << "the check's cookies go along";
    EXPECT_TRUE(requestsTo(QStringLiteral("/getimage")).empty()) << "no picture is fetched";
}

TEST_F(QQLoginTest, APictureAccountGetsItsPictureOnTheCheckClientAndSignsInWithTheCode)
{
    QQLogin login(hosts);
    const QString account = world->codeAccount();
    const QQLogin::CheckResult check = login.CheckAccount(account);
    ASSERT_TRUE(check.answered);
    ASSERT_TRUE(check.needsPicture);
    EXPECT_TRUE(check.code.isEmpty());
    const QString checkCookies = login.LoginCookies;

    const QByteArray picture = login.LoadPictureCode(account, check.pictureType);
    ASSERT_TRUE(picture.startsWith("\xff\xd8")) << "a JPEG picture";
    EXPECT_TRUE(login.LoginCookies.startsWith(checkCookies + QStringLiteral("; verifysession=")))
        << "the check's cookies first, then the picture's: " << login.LoginCookies.toStdString();

    const std::vector<JournalEntry> images = requestsTo(QStringLiteral("/getimage"));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^/getimage\\?aid=10000101&vc_type=%1&uin=%2&0\\.\\d{15}$").arg(check.pictureType, account))
            .match(images[0].target)
            .hasMatch())
        << images[0].target.toStdString();
    EXPECT_EQ(cookieHeaders(images[0]), QStringList{checkCookies}) << "one cookie line, the collected string";

    const QString code = world->pictureCode(account).toLower();
    const QQLogin::SignInResult result = login.SignIn(account, world->codePassword(), code);
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_TRUE(login.LoginCookies.contains(QStringLiteral("skey=")));
    const std::vector<JournalEntry> logins = requestsTo(QStringLiteral("/login"));
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].target.toStdString(),
              loginTarget(account, signInDigest(world->codePassword(), code), code.toUpper()).toStdString());
}

TEST_F(QQLoginTest, ARefusedSignInGivesTheServicesMessageAndKeepsTheCookies)
{
    QQLogin login(hosts);
    const QString account = world->demoAccount();
    // The check comes first to supply the right code, so the password alone can be the reason for
    // the refusal.
    const QQLogin::CheckResult check = login.CheckAccount(account);
    ASSERT_TRUE(check.answered);
    const QString before = login.LoginCookies;
    const QQLogin::SignInResult result = login.SignIn(account, QStringLiteral("wrong-password"), check.code);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, QStringLiteral("您输入的帐号或密码不正确，请重新输入。"));
    // Unlike a successful sign-in, a refusal leaves the collected cookies untouched.
    EXPECT_EQ(login.LoginCookies, before);
}

// The code goes out raised to upper case: every letter a to z, the first and the last included, and
// nothing else (the characters on either side of the range, digits, letters beyond ASCII stay as typed).
// The digest is taken over the code as typed.
TEST_F(QQLoginTest, ThePictureCodeGoesOutWithAToZRaised)
{
    const struct {
        const char* typed;
        const char* sent;
    } cases[] = {
        {"abyz", "ABYZ"}, {"zzzz", "ZZZZ"}, {"aaaa", "AAAA"},   {"mQ7k", "MQ7K"},
        {"`{@[", "`{@["}, {"AZ09", "AZ09"}, {"éa中z", "éA中Z"},
    };
    QQLogin login(hosts);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromUtf8(c.typed);
        const qint64 start = world->journal().lastSeq();
        login.SignIn(world->demoAccount(), world->demoPassword(), typed);
        const std::vector<JournalEntry> sent = world->journal().entries(start);
        ASSERT_EQ(sent.size(), 1u);
        const QUrlQuery query(sent[0].target.section(u'?', 1));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("verifycode"), QUrl::FullyDecoded), QString::fromUtf8(c.sent));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("p")), signInDigest(world->demoPassword(), typed));
    }
}

TEST_F(QQLoginTest, ARememberedDigestSendsTheSamePAsTheTypedPassword)
{
    const QString account = world->demoAccount();
    const QString digest = tripleMd5Hex(world->demoPassword());
    ASSERT_EQ(digest.size(), 32);
    const struct {
        const char* name;
        QString field;
    } cases[] = {
        {"typed password", world->demoPassword()},
        {"remembered digest", digest},
        {"remembered digest in lower case", digest.toLower()},
    };
    QStringList targets;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QQLogin login(hosts);
        const QQLogin::CheckResult check = login.CheckAccount(account);
        ASSERT_TRUE(check.answered);
        EXPECT_TRUE(login.SignIn(account, c.field, check.code).ok);
        targets << requestsTo(QStringLiteral("/login")).back().target;
    }
    EXPECT_EQ(targets.value(1), targets.value(0));
    EXPECT_EQ(targets.value(2), targets.value(0));
}

TEST_F(QQLoginTest, FailuresAreSilentAndEmpty)
{
    // The copy is redirected to loopback port 1, where no listener is expected, so each call meets
    // a failed connection; hosts itself still points at the world for the second half.
    HostSettings nowhere = hosts;
    for (const QString& name : HostSettings::names())
        nowhere.set(name, QStringLiteral("127.0.0.1:1"));
    QQLogin login(nowhere);
    const QQLogin::CheckResult check = login.CheckAccount(world->demoAccount());
    EXPECT_FALSE(check.answered);
    EXPECT_TRUE(login.LoadPictureCode(world->codeAccount(), QStringLiteral("abc")).isEmpty());
    const QQLogin::SignInResult result =
        login.SignIn(world->demoAccount(), world->demoPassword(), QStringLiteral("!ABC"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.isEmpty());
    EXPECT_TRUE(login.LoginCookies.isEmpty());

    // An answer without the script call: no sign-in, no message.
    tallosim::Fault htmlPage;
    // The fault is limited to /login, so the check before it still works and supplies a real code.
    htmlPage.listener = QStringLiteral("QQLoginHost");
    htmlPage.endpoint = QStringLiteral("/login");
    htmlPage.kind = tallosim::FaultKind::HtmlPage;
    world->addFault(htmlPage);
    QQLogin refused(hosts);
    const QQLogin::CheckResult fine = refused.CheckAccount(world->demoAccount());
    ASSERT_TRUE(fine.answered);
    const QQLogin::SignInResult page = refused.SignIn(world->demoAccount(), world->demoPassword(), fine.code);
    EXPECT_FALSE(page.ok);
    EXPECT_TRUE(page.message.isEmpty());
}

// Answers shaped to make a search retry the rest of the line from each of many starts ("'a'a'a…",
// "ptuiCB('ptuiCB('…"): read at once and, as a small copy of each was before, as no answer at all.
// (The check's is twice the size that first took 59 s, so the old search outlasts ctest's two minutes.)
TEST(QQLoginAnswers, AnswersBuiltToStallTheSearchAreNoAnswer)
{
    const QQLogin::CheckResult check = QQLogin::readCheckAnswer(QByteArray("'a").repeated(100'000));
    EXPECT_FALSE(check.answered);
    const QQLogin::SignInResult signIn =
        QQLogin::readSignInAnswer(QByteArray("ptuiCB('4','0','','0','a'").repeated(40'000));
    EXPECT_FALSE(signIn.ok);
    EXPECT_TRUE(signIn.message.isEmpty());
}

// A sign-in given up from another thread (a closed dialog) does not wait out a silent service: the
// request in flight ends although the client would have listened to the silence for a minute, and a
// sign-in given up sends nothing more.
TEST_F(QQLoginTest, AGivenUpRequestEndsWithoutWaitingOutTheSilence)
{
    tallosim::Fault silence;
    silence.listener = QStringLiteral("QQLoginHost");
    silence.endpoint = QStringLiteral("/check");
    silence.kind = tallosim::FaultKind::Silence;
    silence.seconds = 120;
    silence.times = 1;
    world->addFault(silence);

    HttpClient client;
    prepareLoginClient(client, QString(), hosts, 60000, 120000);
    std::atomic<bool> givenUp = false;
    client.setAbandonFlag(&givenUp);
    std::string failure;
    const qint64 before = world->journal().lastSeq();
    std::thread request([&] {
        try {
            client.get("http://" + hosts.value(QStringLiteral("QQLoginHost")).toUtf8() + "/check?uin=10001");
        } catch (const CallError& e) {
            failure = e.what();
        }
    });
    const bool arrived = world->journal().waitFor(before, std::chrono::milliseconds(TestWaitLimitMs));
    givenUp = true;
    withinLimit("the given-up request to end", [&] { request.join(); });
    ASSERT_TRUE(arrived) << "the request never reached the world";
    EXPECT_EQ(failure, "the request was given up");
    EXPECT_EQ(world->journal().entries().back().status, 0) << "it ended before the world answered";

    EXPECT_THROW(client.get("http://" + hosts.value(QStringLiteral("QQLoginHost")).toUtf8() + "/check?uin=10001"),
                 CallError);

    QQLogin login(hosts);
    login.abandon();
    const qint64 sent = world->journal().lastSeq();
    EXPECT_FALSE(login.CheckAccount(world->demoAccount()).answered);
    EXPECT_TRUE(login.LoadPictureCode(world->codeAccount(), QStringLiteral("abc")).isEmpty());
    EXPECT_FALSE(login.SignIn(world->demoAccount(), world->demoPassword(), QStringLiteral("!ABC")).ok);
    EXPECT_EQ(world->journal().lastSeq(), sent) << "nothing more goes out";
}

TEST_F(QQLoginTest, AnAccountTextCannotAddParametersToTheRequests)
{
    QQLogin login(hosts);
    // The result is ignored because only the sent request matters. Unescaped, the & would begin a
    // second appid and the # would cut off the rest as a fragment; escaped they are %26 and %23,
    // and = is %3D.
    login.CheckAccount(QStringLiteral("10001&appid=1#x"));
    const std::vector<JournalEntry> checks = requestsTo(QStringLiteral("/check"));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_TRUE(checks[0].target.startsWith(QStringLiteral("/check?uin=10001%26appid%3D1%23x&appid=15000101&r=")))
        << checks[0].target.toStdString();
}

TEST_F(QQLoginTest, TheWorldsHostsFileLoadsIntoTheHostSettings)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hosts.xml"));
    ASSERT_TRUE(world->writeHostsFile(path));
    HostSettings loaded;
    QString error;
    ASSERT_TRUE(loaded.load(path, &error)) << error.toStdString();
    for (const QString& name : HostSettings::names())
        EXPECT_EQ(loaded.value(name), world->host(name)) << name.toStdString();
}
