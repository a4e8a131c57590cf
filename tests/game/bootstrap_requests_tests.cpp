// The session bootstrap's requests as they cross the wire, field by field, and its steps on answers that
// are not what they should be: an exchange without the open id and key, a start page without the
// game's init object, game files that are not XML. One loopback listener per host the steps use.
#include "GameServices.h"
#include "ManualClock.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "core/HandOver.h"
#include "game/GameSession.h"
#include "game/GameTables.h"
#include "game/SessionBootstrap.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

using Request = RawHttpServer::Request;
using Fields = QList<std::pair<QString, QString>>;

// 2026-12-14 10:00:00 on the test clock, as a Beijing Unix time.
constexpr qint64 kNow = 1797213600;

// The value ends with a blank after its last semicolon, which is why the Cookie check trims it
// before comparing. The skey here, @Ab1, is also what the expected g_tk is computed from, so the
// two must be changed together.
const QString SignInCookies = QStringLiteral("uin=o10001; skey=@Ab1; p_uin=o10001; ");

// A header list given by the caller replaces the default one entirely; it is not added to it. A
// case that sets cookies and still wants a content type has to name both.
QByteArray page(const QByteArray& body, const QList<QByteArray>& headers = {"Content-Type: text/html"})
{
    return RawHttpServer::answer(200, headers, body);
}

// A request's path and its query fields in order, as sent.
std::pair<QString, Fields> split(const Request& r)
{
    const QString target = QString::fromUtf8(r.target);
    const qsizetype mark = target.indexOf(u'?');
    Fields fields;
    // Nothing is percent-decoded, so values compare exactly as they were sent. A target without a
    // question mark gives no fields, while one that ends in a bare question mark gives a single
    // field with an empty name.
    if (mark >= 0) {
        for (const QString& field : target.mid(mark + 1).split(u'&')) {
            const qsizetype eq = field.indexOf(u'=');
            // A field without an equals sign keeps its whole text as the name, because left(-1)
            // returns the full string. Since a null QString equals an empty one, "params" and
            // "params=" look the same to the tests.
            fields << std::pair{field.left(eq), eq < 0 ? QString() : field.mid(eq + 1)};
        }
    }
    // With no question mark, mark is -1 and left(-1) again returns the whole target as the path.
    return {target.left(mark), fields};
}

class BootstrapRequestsTest : public ::testing::Test, protected TestServices<ManualClock> {
protected:
    BootstrapRequestsTest()
    {
        for (const QString& name : {QStringLiteral("QzoneOpenInfoHost"), QStringLiteral("QzoneGameHost"),
                                    QStringLiteral("PengyouGameHost"), QStringLiteral("GameResourceHost")}) {
            servers[name] = std::make_unique<RawHttpServer>([this, name](const Request&) {
                std::lock_guard lock(mutex);
                const auto found = answers.find(name);
                return std::optional<QByteArray>(found == answers.end() ? page("") : found->second);
            });
            context.hosts.set(name, servers[name]->hostPort());
        }
        timeSettings.set(quickTimings());
        session.Uin = QStringLiteral("10001");
        session.QQCookie = SignInCookies;
    }

    // The reply stays in force for every later request to that host until another call replaces
    // it, which is how the case loops below swap one bad answer for the next.
    void answer(const QString& host, const QByteArray& raw)
    {
        std::lock_guard lock(mutex);
        answers[host] = raw;
    }

    // The list covers the whole test, not just the last step. A name that the constructor did not
    // set up makes at() throw.
    std::vector<Request> requestsTo(const QString& host) const { return servers.at(host)->requests(); }

    std::mutex mutex;
    std::map<QString, QByteArray> answers;
    std::map<QString, std::unique_ptr<RawHttpServer>> servers;
};

TEST_F(BootstrapRequestsTest, TheKeyExchangeAndBothStartPagesAskWithEveryFieldInItsPlace)
{
    answer(QStringLiteral("QzoneOpenInfoHost"),
           page("_Callback({\"ret\":0,\"openid\":\"0A1B\",\n  \"openkey\":\"K9Z\",\"pf\":\"qzone\"});"));
    DeriveGTk(session);
    ExchangeOpenKey(session);
    OpenQzoneStartPage(session);
    OpenPengyouStartPage(session);
    ASSERT_EQ(session.OpenId, QStringLiteral("0A1B"));
    ASSERT_EQ(session.OpenKey, QStringLiteral("K9Z"));
    ASSERT_FALSE(session.GTk.isEmpty());

    const std::vector<Request> exchange = requestsTo(QStringLiteral("QzoneOpenInfoHost"));
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0].method, "GET");
    EXPECT_EQ(split(exchange[0]).first, QStringLiteral("/cgi-bin/qzapp/userapp_getopeninfo.cgi"));
    EXPECT_EQ(split(exchange[0]).second, (Fields{{QStringLiteral("uin"), QStringLiteral("10001")},
                                                 {QStringLiteral("s"), QStringLiteral("0.%1").arg(kNow)},
                                                 {QStringLiteral("g_tk"), gtkOf("@Ab1")}}));

    const std::vector<Request> qzone = requestsTo(QStringLiteral("QzoneGameHost"));
    ASSERT_EQ(qzone.size(), 1u);
    EXPECT_EQ(qzone[0].method, "GET");
    EXPECT_EQ(split(qzone[0]).first, QStringLiteral("/index.php"));
    EXPECT_EQ(split(qzone[0]).second, (Fields{{QStringLiteral("openid"), QStringLiteral("0A1B")},
                                              {QStringLiteral("openkey"), QStringLiteral("K9Z")},
                                              {QStringLiteral("keyname"), QStringLiteral("600")},
                                              {QStringLiteral("params"), QString()},
                                              {QStringLiteral("qz_style"), QStringLiteral("19")},
                                              {QStringLiteral("canvastype"), QStringLiteral("home")}}));

    const std::vector<Request> pengyou = requestsTo(QStringLiteral("PengyouGameHost"));
    ASSERT_EQ(pengyou.size(), 1u);
    EXPECT_EQ(pengyou[0].method, "GET");
    EXPECT_EQ(split(pengyou[0]).first, QStringLiteral("/index.php"));
    EXPECT_EQ(split(pengyou[0]).second, (Fields{{QStringLiteral("openid"), QStringLiteral("0A1B")},
                                                {QStringLiteral("openkey"), QStringLiteral("K9Z")}}));

    // All three carry the sign-in cookies, once (the line as read ends at its last non-blank).
    for (const Request& r : {exchange[0], qzone[0], pengyou[0]})
        EXPECT_EQ(r.headerValues("Cookie"), QList<QByteArray>{SignInCookies.toUtf8().trimmed()})
            << r.target.constData();
}

TEST_F(BootstrapRequestsTest, AnExchangeWithoutTheOpenIdAndKeyLeavesBothEmpty)
{
    struct Case {
        const char* name;
        QByteArray answer;
    };
    const Case cases[] = {
        {"no open id at all", page(R"({"ret":-3,"msg":"login"})")},
        {"no blank after the comma", page(R"({"openid":"0A1B","openkey":"K9Z"})")},
        {"the key before the id", page(R"({"openkey":"K9Z", "openid":"0A1B"})")},
        {"an open id without its key", page(R"({"openid":"0A1B", "pf":"qzone"})")},
        {"a failed request", RawHttpServer::answer(500, {}, R"({"openid":"0A1B", "openkey":"K9Z"})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        answer(QStringLiteral("QzoneOpenInfoHost"), c.answer);
        ExchangeOpenKey(session);
        EXPECT_EQ(logTextsOf(state), QStringList{QStringLiteral("[空间]交换腾讯密钥失败。")});
        EXPECT_TRUE(session.OpenId.isEmpty());
        EXPECT_TRUE(session.OpenKey.isEmpty());
    }
}

TEST_F(BootstrapRequestsTest, AStartPageWithoutTheInitObjectStillKeepsItsCookies)
{
    answer(QStringLiteral("QzoneGameHost"),
           page("<html><script>function initWorld(){ return null; }</script></html>",
                {"Set-Cookie: game_sess=S1; path=/", "Set-Cookie: zone=4; path=/", "Content-Type: text/html"}));
    OpenQzoneStartPage(session);
    EXPECT_EQ(logTextsOf(state), QStringList{QStringLiteral("[系统]获取用户基本信息失败。")});
    EXPECT_EQ(session.GameCookie, QStringLiteral("game_sess=S1; zone=4"));
    EXPECT_EQ(state.userInfo().MyNick, QString()) << "the labels are left as they were";
    EXPECT_TRUE(state.ownFloor().MyFloors.isEmpty());

    // The Pengyou page needs nothing but its cookies; failing, it says so and keeps none.
    answer(QStringLiteral("PengyouGameHost"), page("<html></html>", {"Set-Cookie: py=7; path=/"}));
    OpenPengyouStartPage(session);
    EXPECT_EQ(session.PengyouCookie, QStringLiteral("py=7"));
    EXPECT_EQ(logTextsOf(state).size(), 1) << "no line on success";
    session.PengyouCookie.clear();
    answer(QStringLiteral("PengyouGameHost"), RawHttpServer::answer(502, {"Set-Cookie: py=8; path=/"}, ""));
    OpenPengyouStartPage(session);
    EXPECT_EQ(session.PengyouCookie, QString());
    EXPECT_EQ(logTextsOf(state).last(), QStringLiteral("[朋友]访问网站信息失败。"));
}

TEST_F(BootstrapRequestsTest, AnInitObjectNestedThirtyThousandDeepIsTheStartPagesFailureLineOnASmallUiStack)
{
    const QByteArray deep = QByteArray(30000, '[') + QByteArray(30000, ']');
    answer(QStringLiteral("QzoneGameHost"),
           page("<html><script>function initWorld(){ var init = {\"nick\":\"x\",\"floors\":" + deep +
                "}; return init;}</script></html>"));
    // The start page is read on the UI thread: here one whose stack is small, the handler running on it
    // (and the shown state belonging to it).
    QStringList lines;
    runOnSmallStack([&] {
        QObject uiHere;
        const UiHandOver smallUi(&uiHere);
        ShownState stateHere(clock);
        TalloContext here{clock, stateHere, smallUi, timeSettings, configSettings, context.hosts, {}};
        GameSession onSmallStack(here);
        onSmallStack.QQCookie = SignInCookies;
        OpenQzoneStartPage(onSmallStack);
        EXPECT_FALSE(onSmallStack.Answer) << "no answer kept";
        lines = logTextsOf(stateHere);
    });
    EXPECT_EQ(lines, QStringList{QStringLiteral("[系统]获取用户网站信息失败。")});
    EXPECT_EQ(requestsTo(QStringLiteral("QzoneGameHost")).size(), 1u);
}

// Answers shaped to make a search retry the rest of the text from each of many starts: the open-key
// answer as one id after another, the start page as one initWorld head after another on a single line.
// Each ends at once in its step's failure line, as a small copy of it did before. (Sizes twice those
// that first took 93 s and 44 s, so that the old searches outlast ctest's two minutes.)
TEST_F(BootstrapRequestsTest, AnswersBuiltToStallTheSearchEndInTheStepsFailureLine)
{
    answer(QStringLiteral("QzoneOpenInfoHost"), page(QByteArray("{\"openid\":\"").repeated(60'000)));
    ExchangeOpenKey(session);
    EXPECT_EQ(logTextsOf(state), QStringList{QStringLiteral("[空间]交换腾讯密钥失败。")});
    EXPECT_TRUE(session.OpenId.isEmpty());

    state.clearLog();
    answer(QStringLiteral("QzoneGameHost"),
           page("<script>" + QByteArray("function initWorld(){ var init = {").repeated(21'000) + "</script>"));
    OpenQzoneStartPage(session);
    EXPECT_EQ(logTextsOf(state), QStringList{QStringLiteral("[系统]获取用户基本信息失败。")});
    EXPECT_EQ(state.userInfo().MyNick, QString());
}

TEST_F(BootstrapRequestsTest, GameFilesThatAreNotXmlAreEachOneLineAndChangeNoTable)
{
    session.BToken = QStringLiteral("7.7");
    state.editGuestLookup([&](auto& rows) { rows = {GuestEntry{3, 0, 0, 0, 1, QStringLiteral("白领")}}; });
    state.editErrorLookup([&](auto& rows) { rows = {ErrorEntry{12, QStringLiteral("店铺已关门")}}; });
    struct Case {
        const char* name;
        QByteArray body;
    };
    const Case cases[] = {
        {"an empty body", ""},
        {"a file cut short", "<?xml version=\"1.0\"?><config version=\"9.9\"><guest><g f=\"1\""},
        {"a JSON answer", R"({"error":404})"},
        {"an HTML error page", "<html><body><h1>Not Found</h1><br></body></html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        answer(QStringLiteral("GameResourceHost"), page(c.body, {"Content-Type: text/xml"}));
        LoadGameConfig(session);
        LoadLanguage(session);
        EXPECT_EQ(logTextsOf(state), (QStringList{QStringLiteral("[系统]读取配置文件失败。"),
                                                  QStringLiteral("[系统]读取系统语言失败。")}));
        EXPECT_EQ(session.BToken, QStringLiteral("7.7"));
        ASSERT_EQ(state.guests().size(), 1u);
        EXPECT_EQ(state.guests()[0].name, QStringLiteral("白领"));
        ASSERT_EQ(state.errors().size(), 1u);
    }
    const std::vector<Request> sent = requestsTo(QStringLiteral("GameResourceHost"));
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, "/skyscraper/qzone/res/config.xml");
    EXPECT_EQ(sent[1].target, "/skyscraper/qzone/res/language/CH.xml");
}

// `count` entries of one table, each with its id (from 1000 up) and a text.
QByteArray rows(const char* tag, const char* textName, int count)
{
    QByteArray out;
    out.reserve(count * 24);
    for (int i = 0; i < count; ++i)
        out += '<' + QByteArray(tag) + " i='" + QByteArray::number(1000 + i) + "' " + textName + "='x'/>";
    return out;
}

TEST_F(BootstrapRequestsTest, TablesOfSizesNoGameFileHasAreTheStepsFailureLineAndChangeNothing)
{
    constexpr int Limit = 100000;
    const auto language = [](int errors, int props, int tasks) -> QByteArray {
        return "<?xml version='1.0'?><language><game/><error>" + rows("e", "t", errors) + "</error><prop>" +
               rows("p", "n", props) + "</prop><task>" + rows("t", "info", tasks) + "</task></language>";
    };
    const auto configuration = [](int guests) -> QByteArray {
        QByteArray out = "<?xml version='1.0'?><data><config version='9.9'/><guest>";
        for (int i = 0; i < guests; ++i)
            out += "<g f='" + QByteArray::number(i) + "' lv='1'/>";
        return out + "</guest></data>";
    };
    const QString configFailed = QStringLiteral("[系统]读取配置文件失败。");
    const QString languageFailed = QStringLiteral("[系统]读取系统语言失败。");
    const QString guestsNamed = QStringLiteral("[系统]分析系统所有游客名称完毕。");
    const QString errorsRead = QStringLiteral("[系统]分析系统所有错误名称完毕。");
    // Before each case: one row in each of these tables, which a refused table keeps.
    const struct {
        const char* name;
        QByteArray file;
        bool language;
        QStringList lines;
        size_t guestRows, errorRows, propRows; // afterwards
        bool errorsKept;                       // the error table is the one from before
    } cases[] = {
        {"errors at the limit", language(Limit, 1, 1), true,
         QStringList{guestsNamed, errorsRead, QStringLiteral("[系统]分析系统所有道具名称完毕。"),
                     QStringLiteral("[系统]分析系统所有任务完毕。")},
         1, size_t(Limit), 1, false},
        {"errors one past it", language(Limit + 1, 1, 1), true, QStringList{guestsNamed, languageFailed}, 1, 1, 1,
         true},
        {"props one past it", language(1, Limit + 1, 1), true, QStringList{guestsNamed, errorsRead, languageFailed}, 1,
         1, 1, false},
        {"each table under the limit, the file more than two tables' worth", language(Limit - 1, Limit - 1, Limit - 1),
         true, QStringList{languageFailed}, 1, 1, 1, true},
        {"guests at the limit", configuration(Limit), false, QStringList{QStringLiteral("[系统]读取配置信息成功。")},
         size_t(Limit), 1, 1, true},
        {"guests one past it", configuration(Limit + 1), false, QStringList{configFailed}, 1, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        state.editGuestLookup([&](auto& rows) { rows = {GuestEntry{3, 0, 0, 0, 1, QStringLiteral("白领")}}; });
        state.editErrorLookup([&](auto& rows) { rows = {ErrorEntry{12, QStringLiteral("店铺已关门")}}; });
        state.editPropLookup([&](auto& rows) { rows = {PropEntry{101, QStringLiteral("洗发水")}}; });
        answer(QStringLiteral("GameResourceHost"), page(c.file, {"Content-Type: text/xml"}));
        if (c.language)
            LoadLanguage(session);
        else
            LoadGameConfig(session);
        EXPECT_EQ(logTextsOf(state), c.lines);
        EXPECT_EQ(state.guests().size(), c.guestRows);
        EXPECT_EQ(state.errors().size(), c.errorRows);
        EXPECT_EQ(state.props().size(), c.propRows);
        EXPECT_EQ(state.findError(12) != nullptr, c.errorsKept);
    }
}

} // namespace
