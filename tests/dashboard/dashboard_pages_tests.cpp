// What the dashboard answers, made from records: hostile game text stays text, the metrics parse as
// Prometheus's text format, the game day turns at Beijing midnight on a machine in any time zone.
#include "dashboard/DashboardPages.h"

#include "state/EarningsLedger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Puts markup into the free-text fields of a status while the account stays a plain number. The
// tests below also use it as an ordinary record and change only the fields they are about.
AccountStatus hostile()
{
    AccountStatus s;
    s.account = QStringLiteral("10001");
    s.nickname = QStringLiteral("<script>alert(1)</script><img src=x onerror=alert(2)>\"'&");
    s.program = QStringLiteral("tallo-headless");
    s.running = true;
    // Together with running = true this state makes the account one that needs a code from the
    // user.
    s.state = StatusRecord::State::PictureCode;
    s.stateText = QStringLiteral("<b>等验证码</b>");
    s.doing = QStringLiteral("<iframe src=//x>");
    s.plan = {QStringLiteral("<svg onload=alert(3)>"), QStringLiteral("friends due: 小明 15:50:00")};
    s.today.coins = 1200;
    s.today.guests = 7;
    return s;
}

TEST(DashboardPages, GameTextInEveryPageIsEscaped)
{
    const AccountStatus s = hostile();
    const std::pair<const char*, QByteArray> pages[] = {
        {"overview", DashboardPages::overviewPage({s}, "csrf")},
        {"account", DashboardPages::accountPage(s, "csrf")},
    };
    for (const auto& [name, bytes] : pages) {
        SCOPED_TRACE(name);
        const QString html = QString::fromUtf8(bytes);
        // The nickname's script is looked for with its "alert", because the pages hold script tags
        // of their own and a bare "<script" would match those.
        for (const char* raw : {"<script>alert", "<img src=x", "<iframe", "<svg", "<b>"})
            EXPECT_FALSE(html.contains(QLatin1String(raw))) << raw;
        // The escaped form must be there as well: a page that simply left the nickname out would
        // pass the checks above.
        EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
        // The only scripts are the dashboard's own files.
        EXPECT_EQ(html.count(QStringLiteral("<script")), 2);
        EXPECT_TRUE(html.contains(QStringLiteral("<script src=\"/static/app.js\"></script>")));
    }
    // A nickname can hold a quote: it never ends an attribute, because no record text goes into one.
    EXPECT_FALSE(QString::fromUtf8(DashboardPages::accountPage(s, "csrf")).contains(QStringLiteral("\"'&\"")));
}

TEST(DashboardPages, TheOverviewSaysWhichAccountsNeedTheUserAndWhichAreGone)
{
    AccountStatus waiting = hostile();
    AccountStatus gone = hostile();
    gone.account = QStringLiteral("20002");
    // The state is still PictureCode from hostile(), so this flag alone must turn needsCode off
    // and replace the state text.
    gone.running = false;
    const QJsonArray accounts = QJsonDocument::fromJson(DashboardPages::overviewJson({waiting, gone}, 1800000000))
                                    .object()[u"accounts"]
                                    .toArray();
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_TRUE(accounts[0][u"needsCode"].toBool());
    EXPECT_EQ(accounts[0][u"stateText"].toString(), waiting.stateText);
    EXPECT_EQ(accounts[0][u"today"][u"coins"].toInteger(), 1200);
    EXPECT_FALSE(accounts[1][u"needsCode"].toBool());
    EXPECT_EQ(accounts[1][u"stateText"].toString(), QStringLiteral("未运行"));
    // No member names a file: the picture and the code file stay on the machine.
    EXPECT_FALSE(accounts[0].toObject().contains(u"picture"));
    EXPECT_FALSE(accounts[0].toObject().contains(u"codeFile"));
    EXPECT_FALSE(accounts[0].toObject().contains(u"pid"));
}

TEST(DashboardPages, MetricsAreValidPrometheusTextWithOneLinePerAccountAndFigure)
{
    AccountStatus a = hostile();
    a.lastPass = 1799999900;
    AccountStatus b = hostile();
    b.account = QStringLiteral("20002");
    b.running = false;
    const QString text = QString::fromUtf8(DashboardPages::metrics({a, b}));
    // One sample is a name, an account label, perhaps a state label, and a whole number, as in
    // tallo_today_coins{account="10001"} 1200. This is narrower than Prometheus allows: a
    // fraction, another label or a digit in the name would fail here.
    const QRegularExpression sample(QStringLiteral(R"(^[a-z_]+\{account="[0-9]+"(,state="[a-z-]+")?\} -?[0-9]+$)"));
    QStringList declared;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("# TYPE "))) {
            // Split at spaces, "# TYPE tallo_today_coins gauge" has the metric's name as field 2,
            // counted from 0.
            declared << line.section(u' ', 2, 2);
            EXPECT_TRUE(line.endsWith(QStringLiteral(" gauge"))) << line.toStdString();
            continue;
        }
        if (line.startsWith(QStringLiteral("# HELP ")))
            continue;
        EXPECT_TRUE(sample.match(line).hasMatch()) << line.toStdString();
        // declared holds only the names met so far, so this checks the order too: a TYPE line that
        // follows its samples does not count.
        EXPECT_TRUE(declared.contains(line.section(u'{', 0, 0))) << "sample before its TYPE: " << line.toStdString();
    }
    // The line break belongs to the searched text; without it a value of 12000 would also match.
    EXPECT_TRUE(text.contains(QStringLiteral("tallo_today_coins{account=\"10001\"} 1200\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("tallo_last_pass_timestamp_seconds{account=\"10001\"} 1799999900\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("tallo_account_state{account=\"10001\",state=\"picture-code\"} 1\n")));
    // A state the account is not in is still written, with 0, so its series does not vanish when
    // the state changes.
    EXPECT_TRUE(text.contains(QStringLiteral("tallo_account_state{account=\"10001\",state=\"sleeping\"} 0\n")));
    // The record of b still says PictureCode; not running wins over the stored state.
    EXPECT_TRUE(text.contains(QStringLiteral("tallo_account_state{account=\"20002\",state=\"not-running\"} 1\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("tallo_account_running{account=\"20002\"} 0\n")));
    // The nickname is absent altogether, even in escaped form, since this word would survive
    // escaping.
    EXPECT_FALSE(text.contains(QStringLiteral("script")));
}

TEST(DashboardPages, TheGameDayTurnsAtBeijingMidnight)
{
    // 2027-01-04 16:00:00 UTC is 2027-01-05 00:00 in Beijing, whatever the machine's zone (the suite
    // also runs under TZ=UTC).
    const qint64 midnight = 1799020800 + 16 * 3600; // 2027-01-04 00:00 UTC + 16 h
    EXPECT_EQ(DashboardPages::beijingDay(midnight - 1), QStringLiteral("2027-01-04"));
    EXPECT_EQ(DashboardPages::beijingDay(midnight), QStringLiteral("2027-01-05"));
}

TEST(DashboardPages, LedgerDaysKeepTheirFiguresInColumnOrder)
{
    LedgerDay day;
    day.day = QDate(2027, 1, 3);
    // Figures are set by their Earning value but leave as a plain array, so a reader knows them
    // only by position.
    day.figures[Earning::Coins] = 500;
    day.figures[Earning::GuestsServed] = 9;
    const QJsonObject o = QJsonDocument::fromJson(DashboardPages::ledgerJson({day}, QStringLiteral("2026-12-06"),
                                                                             QStringLiteral("2027-01-04")))
                              .object();
    // There is a caption for each kind of figure, although this day sets only two of them.
    EXPECT_EQ(o[u"captions"].toArray().size(), EarningCount);
    EXPECT_EQ(o[u"captions"][0].toString(), LedgerTable::caption(Earning::Coins));
    const QJsonArray days = o[u"days"].toArray();
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0][u"day"].toString(), QStringLiteral("2027-01-03"));
    // Position 0 is Coins and position 1 is GuestsServed. A change in the order of Earning would
    // move them and break these two checks.
    EXPECT_EQ(days[0][u"figures"][0].toInteger(), 500);
    EXPECT_EQ(days[0][u"figures"][1].toInteger(), 9);
}

TEST(DashboardPages, APictureCodeIsOneToSixteenLettersOrDigits)
{
    // Sixteen characters is the last length that passes and seventeen the first that fails. The
    // Chinese characters are letters to Unicode, so the rule has to be about ASCII. A line break
    // or a path must fail because the code ends up as a line in a file.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("ABCD"), true},
        {QStringLiteral("a1b2"), true},
        {QString(16, u'x'), true},
        {QString(17, u'x'), false},
        {QString(), false},
        {QStringLiteral("ab\ncd"), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("验证"), false},
        {QStringLiteral("ab cd"), false},
    };
    for (const auto& [code, valid] : cases)
        EXPECT_EQ(DashboardPages::validPictureCode(code), valid) << code.toStdString();
}

} // namespace
