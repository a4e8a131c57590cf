/*
 * Builds the dashboard's answers as bytes: HTML pages, JSON for the page's script and the metrics
 * text. Nothing here reads files or keeps state; the caller passes in the records, the time and
 * the CSRF token. The HTML functions put together a body and hand it to page(), which adds the
 * head and, when there is a token, the scripts. The cards, the account page and the JSON take
 * their state text from shownState(), so a stopped program reads the same in each of them.
 */
#include "dashboard/DashboardPages.h"

#include "state/EarningsLedger.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

namespace {

// Replaces <, >, & and the double quote but not the single quote, so an attribute that takes its
// result must stand in double quotes, as those below do.
QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

// A stopped program leaves its last state in the record, so `running` is asked first; otherwise an
// account whose program has gone would still look busy. An empty stateText falls back to the
// state's name.
QString shownState(const AccountStatus& s)
{
    if (!s.running)
        return QStringLiteral("未运行");
    return s.stateText.isEmpty() ? s.stateName() : s.stateText;
}

// `title` is escaped here, while `pageName` and `body` go in as they are: callers pass a literal
// name and a body whose texts they have escaped. An empty `csrf` leaves out the meta element and
// both scripts, which is how the login and message pages come to run no script.
QByteArray page(const QString& title, const QString& pageName, const QByteArray& csrf, const QString& body)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    if (!csrf.isEmpty())
        html += QStringLiteral("<meta name=\"csrf-token\" content=\"") + esc(QString::fromLatin1(csrf)) +
                QStringLiteral("\">");
    html += QStringLiteral("<title>") + esc(title) +
            QStringLiteral("</title><link rel=\"stylesheet\" href=\"/static/app.css\"></head><body data-page=\"") +
            pageName + QStringLiteral("\">") + body;
    if (!csrf.isEmpty())
        html +=
            QStringLiteral("<script src=\"/static/chart.min.js\"></script><script src=\"/static/app.js\"></script>");
    html += QStringLiteral("</body></html>\n");
    return html.toUtf8();
}

// Each place marker takes a number, so a replaced value cannot bring in a marker that the next
// arg() would fill. With text among the values that would no longer hold.
QString figures(const AccountStatus& s)
{
    return QStringLiteral("今日：金币 %1 · 接待客人 %2 · 好友楼层 %3 · 收取 %4 · 失败 %5")
        .arg(s.today.coins)
        .arg(s.today.guests)
        .arg(s.today.friends)
        .arg(s.today.collections)
        .arg(s.today.failures);
}

// One arg() fills both %1 places. The account goes in unescaped because it is the folder's name,
// which the reader takes only when it is digits; nickname, state text and plan lines come from the
// record and are escaped.
QString card(const AccountStatus& s)
{
    QString html = QStringLiteral("<a class=\"card\" data-account=\"%1\" href=\"/account/%1\">").arg(s.account);
    html += QStringLiteral("<div class=\"head\"><span class=\"nick\">") + esc(s.nickname) +
            QStringLiteral("</span> <span class=\"qq\">") + s.account + QStringLiteral("</span></div>");
    // The class is made of the state's fixed name, not of stateText, which is free text; a stopped
    // program gets "state-gone" whatever state its record holds.
    html += QStringLiteral("<div class=\"state state-") + (s.running ? s.stateName() : QStringLiteral("gone")) +
            QStringLiteral("\">") + esc(shownState(s)) + QStringLiteral("</div>");
    html += QStringLiteral("<div class=\"today\">") + figures(s) + QStringLiteral("</div>");
    if (s.running && s.state == StatusRecord::State::PictureCode)
        html += QStringLiteral("<div class=\"needs\">需要输入验证码</div>");
    html += QStringLiteral("<ol class=\"plan\">");
    for (const QString& line : s.plan)
        html += QStringLiteral("<li>") + esc(line) + QStringLiteral("</li>");
    html += QStringLiteral("</ol></a>");
    return html;
}

} // namespace

// Adds eight hours and reads the result as UTC, so the machine's own time zone plays no part.
// 57599 (15:59:59 UTC) gives 1970-01-01, and 57600 becomes 86400 and gives 1970-01-02.
QString DashboardPages::beijingDay(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds + 8 * 3600, QTimeZone::utc())
        .date()
        .toString(QStringLiteral("yyyy-MM-dd"));
}

// Serves both the overview and the single account, so a key changed here changes in both answers.
QJsonObject DashboardPages::statusJson(const AccountStatus& s)
{
    QJsonObject o;
    o.insert(QStringLiteral("account"), s.account);
    o.insert(QStringLiteral("nickname"), s.nickname);
    o.insert(QStringLiteral("program"), s.program);
    o.insert(QStringLiteral("running"), s.running);
    // Still the last recorded state when the program has stopped, unlike stateText beside it; a
    // reader of the JSON has to look at `running` as well.
    o.insert(QStringLiteral("state"), s.stateName());
    o.insert(QStringLiteral("stateText"), shownState(s));
    o.insert(QStringLiteral("since"), s.since);
    o.insert(QStringLiteral("until"), s.until);
    o.insert(QStringLiteral("doing"), s.doing);
    o.insert(QStringLiteral("why"), s.why);
    o.insert(QStringLiteral("needsCode"), s.waitsForCode());
    o.insert(QStringLiteral("plan"), QJsonArray::fromStringList(s.plan));
    o.insert(QStringLiteral("counters"), QJsonObject{{QStringLiteral("visits"), s.counters.visits},
                                                     {QStringLiteral("lures"), s.counters.lures},
                                                     {QStringLiteral("collections"), s.counters.collections},
                                                     {QStringLiteral("services"), s.counters.services},
                                                     {QStringLiteral("upgrades"), s.counters.upgrades}});
    o.insert(QStringLiteral("today"), QJsonObject{{QStringLiteral("day"), s.today.day},
                                                  {QStringLiteral("coins"), s.today.coins},
                                                  {QStringLiteral("guests"), s.today.guests},
                                                  {QStringLiteral("friends"), s.today.friends},
                                                  {QStringLiteral("collections"), s.today.collections},
                                                  {QStringLiteral("failures"), s.today.failures}});
    o.insert(QStringLiteral("lastPass"), s.lastPass);
    o.insert(QStringLiteral("written"), s.written);
    return o;
}

// `now` is the server's time, which lets the reader set the records' times against the clock of
// the server and not of the browser. Without accounts the array is there and empty.
QByteArray DashboardPages::overviewJson(const std::vector<AccountStatus>& all, qint64 now)
{
    QJsonArray accounts;
    for (const AccountStatus& s : all)
        accounts.append(statusJson(s));
    return QJsonDocument(QJsonObject{{QStringLiteral("now"), now}, {QStringLiteral("accounts"), accounts}})
        .toJson(QJsonDocument::Compact);
}

QByteArray DashboardPages::overviewPage(const std::vector<AccountStatus>& all, const QByteArray& csrf)
{
    QString body = QStringLiteral("<header><h1>Tallo 账号一览</h1><span id=\"updated\"></span></header><main "
                                  "id=\"accounts\" class=\"cards\">");
    // The cards keep the order of `all`; nothing is sorted here.
    for (const AccountStatus& s : all)
        body += card(s);
    if (all.empty())
        body += QStringLiteral("<p class=\"empty\">数据文件夹里还没有账号的状态记录。</p>");
    body += QStringLiteral("</main>");
    return page(QStringLiteral("Tallo 账号一览"), QStringLiteral("overview"), csrf, body);
}

QByteArray DashboardPages::accountPage(const AccountStatus& s, const QByteArray& csrf)
{
    QString body = QStringLiteral("<header><a href=\"/\" class=\"back\">← 全部账号</a><h1><span id=\"nick\">") +
                   esc(s.nickname) + QStringLiteral("</span> <span class=\"qq\">") + s.account +
                   QStringLiteral("</span></h1></header><main id=\"account\" data-account=\"") + s.account +
                   QStringLiteral("\">");
    // The line under the state depends on `running`: what the program is doing while it runs, and
    // the record's `why` once it has stopped.
    body += QStringLiteral("<section><div id=\"state\" class=\"state\">") + esc(shownState(s)) +
            QStringLiteral("</div><div id=\"doing\">") + esc(s.running ? s.doing : s.why) +
            QStringLiteral("</div><div id=\"today\" class=\"today\">") + figures(s) +
            QStringLiteral("</div><div id=\"resumed\" class=\"resumed\"></div></section>");
    // The picture-code form is always there and shown by the script while the account waits, so a
    // page opened before the wait shows the picture as soon as it comes.
    body += QStringLiteral("<section id=\"code\" class=\"code\" hidden><h2>需要输入验证码</h2>"
                           "<img id=\"picture\" alt=\"验证码图片\"><form id=\"code-form\">"
                           "<input id=\"code-input\" name=\"code\" autocomplete=\"off\" inputmode=\"text\" "
                           "maxlength=\"16\" placeholder=\"验证码\" required>"
                           "<button type=\"submit\">提交</button></form><div id=\"code-result\"></div></section>");
    body += QStringLiteral("<section><h2>计划</h2><ol id=\"plan\" class=\"plan\">");
    for (const QString& line : s.plan)
        body += QStringLiteral("<li>") + esc(line) + QStringLiteral("</li>");
    body += QStringLiteral("</ol></section>");
    // The chart and the log leave here as empty elements. Their data have requests of their own,
    // answered by the server's ledger() and logLines(), so building the page reads neither file.
    body += QStringLiteral("<section><h2>最近 30 天收益</h2><div class=\"chart\"><canvas id=\"chart\"></canvas>"
                           "</div></section>");
    body += QStringLiteral("<section><h2>今天的日志</h2><pre id=\"log\"></pre></section></main>");
    // Without a nickname the account number is the title, so the browser's tab is not left blank.
    return page(s.nickname.isEmpty() ? s.account : s.nickname, QStringLiteral("account"), csrf, body);
}

// Has two forms. With a password it is a plain HTML form that posts to /login and needs no script;
// without one there is nothing to type, and the text sends the reader to the start link. `message`
// is shown above either one when it is not empty.
QByteArray DashboardPages::loginPage(bool withPassword, const QString& message, const QString& next)
{
    QString body = QStringLiteral("<header><h1>Tallo 登录</h1></header><main>");
    if (!message.isEmpty())
        body += QStringLiteral("<p class=\"error\">") + esc(message) + QStringLiteral("</p>");
    if (withPassword) {
        body += QStringLiteral("<form method=\"post\" action=\"/login\"><label>密码 <input type=\"password\" "
                               "name=\"password\" autocomplete=\"current-password\" required></label>");
        // The hidden field brings `next` back with the posted password. It is escaped for the
        // attribute, and the server checks it again when it returns, since a browser can send
        // anything in it.
        if (!next.isEmpty())
            body += QStringLiteral("<input type=\"hidden\" name=\"next\" value=\"") + esc(next) + QStringLiteral("\">");
        body += QStringLiteral("<button type=\"submit\">登录</button></form>");
    } else
        body += next.isEmpty() ? QStringLiteral("<p>请打开 tallo-dashboard 启动时显示的链接。</p>")
                               : QStringLiteral("<p>请打开 tallo-dashboard 启动时显示的链接，登录后回到这一页。</p>");
    body += QStringLiteral("</main>");
    return page(QStringLiteral("Tallo 登录"), QStringLiteral("login"), {}, body);
}

QByteArray DashboardPages::messagePage(const QString& title, const QString& message)
{
    // page() escapes the title for the head; the heading is part of the body, so it needs an
    // escape of its own.
    return page(title, QStringLiteral("message"), {},
                QStringLiteral("<header><h1>") + esc(title) + QStringLiteral("</h1></header><main><p>") + esc(message) +
                    QStringLiteral("</p></main>"));
}

// Figures travel as bare arrays beside one list of captions, so position alone ties a figure to
// its caption: a change in the order of one needs the same change in the other.
QByteArray DashboardPages::ledgerJson(const std::vector<LedgerDay>& days, const QString& from, const QString& to)
{
    QJsonArray captions;
    for (int i = 0; i < EarningCount; ++i)
        captions.append(LedgerTable::caption(static_cast<Earning>(i)));
    QJsonArray rows;
    // A day missing from `days` gets no row and no zeros. `from` and `to` state the whole span, so
    // the gaps can still be seen, and with no days at all the answer keeps its shape.
    for (const LedgerDay& d : days) {
        QJsonArray amounts;
        for (qint64 a : d.figures.amounts)
            amounts.append(a);
        rows.append(QJsonObject{{QStringLiteral("day"), d.day.toString(QStringLiteral("yyyy-MM-dd"))},
                                {QStringLiteral("figures"), amounts}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("from"), from},
                                     {QStringLiteral("to"), to},
                                     {QStringLiteral("captions"), captions},
                                     {QStringLiteral("days"), rows}})
        .toJson(QJsonDocument::Compact);
}

namespace {

// One row of the table in metrics(). `value` is a plain function pointer, so its lambda cannot
// capture anything; it works from the record it is given.
struct Metric {
    const char* name;
    const char* help;
    qint64 (*value)(const AccountStatus&);
};

} // namespace

// The text format wants the samples of one metric together under a single HELP and TYPE, so each
// metric walks through the accounts, and not the other way round.
QByteArray DashboardPages::metrics(const std::vector<AccountStatus>& all)
{
    // Account numbers are digits (the reader takes no other folder), so a label needs no escaping;
    // nicknames stay out of the labels.
    QByteArray out;
    out += "# HELP tallo_account_running Whether the account's program runs (1) or not (0).\n"
           "# TYPE tallo_account_running gauge\n";
    for (const AccountStatus& s : all)
        out += "tallo_account_running{account=\"" + s.account.toLatin1() + "\"} " + (s.running ? "1" : "0") + '\n';
    out += "# HELP tallo_account_state The account's state: 1 for the state it is in, 0 for the others.\n"
           "# TYPE tallo_account_state gauge\n";
    for (const AccountStatus& s : all) {
        // The extra "not-running" stands in for the recorded state once the program has gone. A
        // stopped account thus has 1 there and 0 for its old state, rather than keeping a 1 for
        // something that has ended.
        const QString current = s.running ? s.stateName() : QStringLiteral("not-running");
        QStringList states;
        // Counts from 0 up to and including Ended, so it relies on the states being numbered
        // without gaps and on Ended being the last. A state added after it would get no line, and
        // an account in that state would show no 1.
        for (int i = 0; i <= static_cast<int>(StatusRecord::State::Ended); ++i)
            states << StatusRecord::stateName(static_cast<StatusRecord::State>(i));
        states << QStringLiteral("not-running");
        for (const QString& state : states)
            out += "tallo_account_state{account=\"" + s.account.toLatin1() + "\",state=\"" + state.toLatin1() + "\"} " +
                   (state == current ? "1" : "0") + '\n';
    }
    // A new figure needs just a row here; the loop below writes its header and samples.
    static const Metric figures[] = {
        {"tallo_today_coins", "Coins earned on the Beijing game day.",
         [](const AccountStatus& s) { return s.today.coins; }},
        {"tallo_today_guests", "Guests served on the Beijing game day.",
         [](const AccountStatus& s) { return s.today.guests; }},
        {"tallo_today_collections", "Collections on the Beijing game day.",
         [](const AccountStatus& s) { return s.today.collections; }},
        {"tallo_today_failures", "Failed game calls on the Beijing game day.",
         [](const AccountStatus& s) { return s.today.failures; }},
        {"tallo_last_pass_timestamp_seconds", "Unix time the last whole pass ended (0: none yet).",
         [](const AccountStatus& s) { return s.lastPass; }},
        {"tallo_status_written_timestamp_seconds", "Unix time the account's status record was written.",
         [](const AccountStatus& s) { return s.written; }},
    };
    for (const Metric& m : figures) {
        out += QByteArray("# HELP ") + m.name + ' ' + m.help + "\n# TYPE " + m.name + " gauge\n";
        for (const AccountStatus& s : all)
            out += QByteArray(m.name) + "{account=\"" + s.account.toLatin1() + "\"} " + QByteArray::number(m.value(s)) +
                   '\n';
    }
    return out;
}

// The form's maxlength of 16 binds only the browser, so the limit is checked again here. Comparing
// with ASCII ranges turns away accented letters and full-width digits, and so the later toLatin1()
// in the server loses nothing.
bool DashboardPages::validPictureCode(const QString& code)
{
    if (code.isEmpty() || code.size() > 16)
        return false;
    for (QChar c : code) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}
