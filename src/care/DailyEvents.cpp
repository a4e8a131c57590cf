/*
 * Claims the once-a-day rewards a start page offers, and the service task's bonus when the page's
 * count says it is due. startDailyEvents reads the page's result and makes the calls one after
 * another on its own thread. Except for the landlady's question, they go through run, which joins
 * a request to the shared refusal check and a success step. The landlady takes two calls: the
 * first finds the right option, the second sends it. Coins and counters sit in ShownState, which
 * belongs to the UI thread, so they are changed in answer handlers or through a hand-over.
 * startPageEventsDay sends nothing and only works out which game day a page belongs to.
 */
#include "care/DailyEvents.h"

#include "care/CareCall.h"
#include "care/CareRules.h"
#include "core/BeijingTime.h"
#include "core/HandOver.h"
#include "core/Pattern.h"
#include "core/TextScans.h"
#include "game/AnswerValue.h"
#include "game/CallRunner.h"
#include "game/ErrorText.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "net/CallError.h"
#include "state/ShownState.h"

#include <functional>
#include <optional>

namespace {

// The daily events keep their answers apart: they start from handlers still reading Answer.
void run(GameSession& session, const char* pathAndQuery, FormLines lines, CareRefusal refusal, RefusalWords words,
         const char* failureLine, std::function<void(GameSession&, const AnswerValue& answer)> success)
{
    GameCall call = careCall(GameService::Game, QString::fromLatin1(pathAndQuery));
    call.lines = std::move(lines);
    call.slot = GameCall::Slot::EventAnswer;
    call.failureLine = QString::fromUtf8(failureLine);
    call.handler = careAnswer(session, refusal, std::move(words), std::move(success));
    runGameCall(session, call);
}

// Books a reward twice: on the shown balance and on the counter of coins gained. A balance not yet
// known counts as 0, so a reward of 200 then shows 200. Called from answer handlers, where
// ShownState may be edited.
void addCoins(GameSession& session, qint64 coins)
{
    ShownState& state = session.context.state;
    state.editUserInfo([coins](UserInfo& user) { user.MyGB = user.MyGB.value_or(0) + coins; });
    state.addToCounter(Counter::MBAdd, coins);
}

QString bToken(const GameSession& session)
{
    return session.BToken;
}

void pause(GameSession& session)
{
    // TimeAction is in seconds and delay takes milliseconds; widening to 64 bits before the
    // multiplication keeps a large setting from overflowing.
    session.delay(qint64(session.context.timeSettings.get().TimeAction) * 1000);
}

} // namespace

void GetTaskBonus(GameSession& session, int tid)
{
    run(session, "/?c=task&a=getTaskBonus",
        {{QStringLiteral("tid"), QString::number(tid)}, {QStringLiteral("b"), bToken(session)}}, CareRefusal::Positive,
        {QStringLiteral("[系统]完成任务失败，错误:"), QStringLiteral("[系统]完成任务失败，错误未知。")},
        "[系统]领取任务失败。", [](GameSession& s, const AnswerValue& answer) {
            const AnswerValue& result = answerMember(answer, u"result");
            // A reward without "gb" still counts as done: it is logged without an amount and the
            // balance stays as it is.
            if (!result.member(u"gb")) {
                s.appendLog(QStringLiteral("[系统]任务完成。"));
                return;
            }
            const qint64 gb = readAnswerInt(result, u"gb");
            addCoins(s, gb);
            s.appendLog(QStringLiteral("[系统]任务完成，获得金币:") + QString::number(gb) + u'。');
        });
}

// Reads the question and picks the option, then leaves the sending to AddHireMoney. It builds its
// call directly and has its own handler, so no error number is judged here: the options are looked
// for straight away.
void GetHireInfo(GameSession& session)
{
    static const Pattern thousand("1000");
    GameCall call = GameCall::post(GameNetwork::Qzone, GameService::Game, QStringLiteral("/?c=user&a=getHireInfo"));
    call.lines = {{QStringLiteral("b"), bToken(session)}};
    call.slot = GameCall::Slot::EventAnswer;
    call.failureLine = QStringLiteral("[系统]获取包租婆的问题失败。");
    // The handler fills this local through a reference, so it is only valid because runGameCall
    // has finished with the answer when it returns. It stays empty when no option matches, and
    // then nothing is sent.
    std::optional<QString> right;
    call.handler = [&session, &right](const CallAnswer& answer) {
        // The options in the answer's order; the first whose text holds "1000" is the right one.
        const AnswerValue& options = answerMember(answerMember(answer.root(), u"result"), u"answer");
        for (const AnswerValue::Member& option : options.members()) {
            // An option of another type ends the search at once, even if a later one would have
            // matched.
            if (option.value.kind() != AnswerValue::Kind::String)
                throw CallError("a landlady option that is not a text");
            if (thousand.contains(option.value.text().toUtf8())) {
                // The option's member name, not its text, is what AddHireMoney sends as "id".
                right = option.name;
                return;
            }
        }
        session.appendLog(QStringLiteral("[系统]辅助判断答题出错，请用户自己上线处理包租婆的答题。"));
    };
    // The answer is sent from the calling thread once the question is read, not from the hand-over.
    if (runGameCall(session, call) && right)
        AddHireMoney(session, *right);
}

void AddHireMoney(GameSession& session, const QString& id)
{
    run(session, "/?c=user&a=addHireMoney", {{QStringLiteral("id"), id}, {QStringLiteral("b"), bToken(session)}},
        CareRefusal::Positive,
        {QStringLiteral("[系统]回答包租婆问题失败，错误："), QStringLiteral("[系统]回答包租婆问题失败，错误未知。")},
        "[系统]回答包租婆的问题出错。", [](GameSession& s, const AnswerValue& answer) {
            // The "score" of the answer is the number of coins won, so it goes to the balance as
            // it stands.
            const qint64 score = readAnswerInt(answerMember(answer, u"result"), u"score");
            addCoins(s, score);
            s.appendLog(QStringLiteral("[系统]回答包租婆问题成功,获取金币:") + QString::number(score) + u'。');
        });
}

// The answer's content is not read: passing the refusal check is enough for the success line, and
// no balance changes.
void GetMilk(GameSession& session)
{
    run(session, "/?c=user&a=getMilk", {{QStringLiteral("b"), bToken(session)}}, CareRefusal::Positive,
        {QStringLiteral("[系统]获取牛奶失败，错误："), QStringLiteral("[系统]获取牛奶失败。")}, "[系统]获取牛奶失败。",
        [](GameSession& s, const AnswerValue&) { s.appendLog(QStringLiteral("[系统]获取牛奶成功。")); });
}

void Fanpai(GameSession& session, int position)
{
    run(session, "/?c=act&a=fanpai",
        {{QStringLiteral("b"), bToken(session)}, {QStringLiteral("position"), QString::number(position)}},
        CareRefusal::NotZero,
        {QStringLiteral("[系统]处理每日翻牌事件失败，错误:"), QStringLiteral("[系统]处理每日翻牌事件失败，错误未知。")},
        "[系统]处理每日翻牌事件失败。",
        [](GameSession& s, const AnswerValue&) { s.appendLog(QStringLiteral("[系统]处理每日翻牌事件成功。")); });
}

void startDailyEvents(GameSession& session, const AnswerValue& result)
{
    // A count of zero or less means the offer is not open; then neither the request nor its pause
    // happens.
    if (readAnswerInt(result, u"hire") > 0) {
        GetHireInfo(session);
        pause(session);
    }
    if (readAnswerInt(result, u"milk") > 0) {
        GetMilk(session);
        pause(session);
    }
    if (const std::optional<Pattern::Match> m =
            TextScans::numbersJoinedByBars(3).search(readAnswerText(result, u"fanpai").toUtf8())) {
        // Each card is a request and a wait on the UI thread during sign-in: a page that names 100000
        // would hold the window for days. No real day has more than a few; beyond the cap they are ignored.
        bool ok = false;
        const qulonglong named = m->group(2).toULongLong(&ok);
        // A number too long for 64 bits fails to parse and is treated like one above the cap. So 3
        // turns positions 3, 2, 1; 100000 turns 20 down to 1; 0 turns none.
        const int count = !ok || named > qulonglong(MaxDailyCards) ? MaxDailyCards : int(named);
        for (int position = count; position >= 1; --position) {
            Fanpai(session, position);
            pause(session);
        }
    }
    const AnswerValue& task = answerMember(answerMember(result, u"tasks"), u"1000");
    // The service count is "c" in the first element of the task's "d" array.
    const AnswerValue& progress = answerElement(answerMember(task, u"d", AnswerValue::Kind::Array), 0);
    const qint64 services = readAnswerInt(progress, u"c");
    // The shown state is the UI thread's: a new game day runs these on the worker's thread.
    bool bonusDue = false;
    // The hand-over has to finish before bonusDue is read below, since the lambda writes to it by
    // reference. The bonus is due only at a count of exactly 5; the services made later are
    // checked by the service call's own handler.
    session.context.ui.run([&session, services, &bonusDue] {
        ShownState& state = session.context.state;
        state.setCounter(Counter::servicetime, services);
        bonusDue = state.counter(Counter::servicetime) == CareRules::ServicesPerTaskBonus;
    });
    if (bonusDue)
        GetTaskBonus(session, CareRules::ServiceTaskId);
}

std::optional<qint64> startPageEventsDay(const AnswerValue& result, qint64 today)
{
    // Gives 0 for a member that is missing or not a number, which the tests below all take as
    // "nothing there".
    const auto number = [&result](QStringView name) -> double {
        const AnswerValue* v = result.member(name);
        return v && v->kind() == AnswerValue::Kind::Number ? v->number() : 0.0;
    };
    // Beyond any time a record holds, the server's time says nothing.
    const double time = number(u"time");
    // The server's time wins over the offers, which are looked at only when it is unusable. The
    // lower bound rejects the 0 of an absent time, and the upper one keeps the cast within range.
    if (time >= 1.0 && time < 4.0e9)
        return beijingDay(static_cast<qint64>(time));
    bool cards = false;
    if (const AnswerValue* fanpai = result.member(u"fanpai"); fanpai && fanpai->kind() == AnswerValue::Kind::String) {
        if (const std::optional<Pattern::Match> m = TextScans::numbersJoinedByBars(3).search(fanpai->text().toUtf8()))
            cards = m->group(2).toULongLong() > 0;
    }
    if (number(u"hire") > 0 || number(u"milk") > 0 || cards)
        return today;
    return std::nullopt;
}
