/*
 * Sends the calls that collect from, move, serve and invite guests on the user's own floor, and
 * writes their results into the shown chairs. A function builds the request from what the driver
 * passed in, then hands careAnswer a success step that edits ShownState on the UI thread. Requests
 * and answers are tied together by the session's CurrentChair and TargetChair, which must be set
 * before the answer is handled. These hold row references, not records, so a floor laid out again
 * in between is noticed and the handling stops with a CallError. Follow-up calls, such as buying a
 * prop or claiming the task bonus, are queued with afterAnswer rather than sent from inside a
 * handler.
 */
#include "care/GuestCalls.h"

#include "care/CareCall.h"
#include "care/CareRules.h"
#include "care/ChosenChair.h"
#include "care/DailyEvents.h"
#include "care/StoreUpgrades.h"
#include "game/AnswerValue.h"
#include "game/CoinRefusals.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "net/CallError.h"
#include "state/ShownState.h"

#include <QHash>

namespace {

// A guest as the move, service and placement answers give it: its stay ends "ot" seconds from now.
void seatGuest(ChairRecord& chair, const AnswerValue& result, qint64 now)
{
    chair.GuestType = int32Of(readAnswerInt(result, u"tp"));
    chair.Ask = int32Of(readAnswerInt(result, u"ac"));
    chair.State = int32Of(readAnswerInt(result, u"st"));
    chair.Ha = int32Of(readAnswerInt(result, u"ha"));
    // "ot" is a remaining time, while EndTime is a moment: with now at 1000000 and "ot" at 600,
    // the stay ends at 1000600. The driver compares EndTime with the clock to decide when to
    // collect.
    chair.EndTime = int32Of(now + int32Of(readAnswerInt(result, u"ot")));
}

// The chair this call acts on, gone when the floor was shown again meanwhile.
void requireChair(const ShownState& state, const RowRef& ref)
{
    if (!state.chair(ref))
        throw CallError("the chair this call acts on is gone");
}

// Edits the chair in place and turns a stale reference into a CallError, so a handler cannot carry
// on as if the change had been made.
template <typename Edit> void editChairOf(ShownState& state, const RowRef& ref, Edit&& edit)
{
    if (!state.editChair(ref, std::forward<Edit>(edit)))
        throw CallError("the chair this call acts on is gone");
}

// Sends one service request, and at most one more after a purchase: the second round passes mayBuy
// as false, which closes the loop. `chosen` is copied into the follow-up because that runs after
// this answer's handling, when the driver's reading may have changed.
void serve(GameSession& session, const ChosenChair& chosen, bool mayBuy)
{
    // The answer's handler, and a prop bought for the guest, act on it as CurrentChair.
    session.CurrentChair = chosen.row;
    GameCall call = careCall(GameService::Game, QStringLiteral("/?c=guest&a=serviceGuest"));
    call.lines = {{QStringLiteral("b"), session.BToken},
                  {QStringLiteral("floor_id"), chosen.floorId},
                  {QStringLiteral("chair_id"), QString::number(chosen.record.Id)},
                  {QStringLiteral("prop_id"), QString::number(chosen.record.Ask)},
                  {QStringLiteral("guest_id"), QString::number(chosen.record.Id)}};
    call.failureLine = QStringLiteral("[系统]服务顾客失败。");
    // The guest asks for a prop the user has none of: buy ten, then serve once more. Once only, so a
    // game that keeps refusing (the purchase refused, say) cannot keep the worker buying. Both calls
    // are the worker's, made once this answer's handling is over.
    const auto buyFirst = [mayBuy, chosen](GameSession& s, qint64 error) {
        // Returning false hands the error back to the common check, which writes the refusal line.
        // That covers other errors and a second refusal for the same missing prop.
        if (error != CareRules::MissingPropError || !mayBuy)
            return false;
        // A prop the game would not sell for want of coins is not asked for again before the coins have
        // grown: the service's refusal is then the line.
        if (s.refusedForCoins.holds(Purchase::buyProp(chosen.record.Ask), Balances::of(s.context.state.userInfo())))
            return false;
        s.afterAnswer([&s, chosen] {
            BuyProp(s, chosen);
            serve(s, chosen, /*mayBuy=*/false);
        });
        // True marks the answer as dealt with, so no refusal line appears for a service that is
        // about to be tried again.
        return true;
    };
    const auto served = [](GameSession& s, const AnswerValue& answer) {
        ShownState& state = s.context.state;
        const AnswerValue& result = answerMember(answer, u"result");
        // Counted before the chair is edited, so the service still counts if the edit then fails.
        // The bonus test at the end relies on this new value.
        state.addToCounter(Counter::servicetime, 1);
        editChairOf(state, s.CurrentChair, [&](ChairRecord& chair) {
            chair.GuestType = int32Of(readAnswerInt(result, u"tp"));
            chair.Ask = int32Of(readAnswerInt(result, u"ac"));
            chair.State = int32Of(readAnswerInt(result, u"st"));
            chair.Ha = int32Of(readAnswerInt(result, u"ha"));
            bool ok = false;
            // Here "ot" is read as text and parsed, unlike in seatGuest, so a value that is not a
            // whole number is rejected instead of giving a false end time.
            const qint64 ot = readAnswerText(result, u"ot").toLongLong(&ok);
            if (!ok)
                throw CallError("a service end that is not a whole number");
            chair.EndTime = int32Of(s.now() + int32Of(ot));
            // Min, Prop, Num and Steal belong to the chair's previous state and are not in this
            // answer, so they are reset by hand.
            chair.Min = chair.Prop = chair.Num = 0;
            chair.Steal = false;
        });
        s.appendLog(QStringLiteral("[系统]服务顾客成功,信誉增加：") +
                    QString::number(readAnswerInt(result, u"gcredit")) + u'。');
        // The count has just gone up, so the bonus is claimed on the 5th, 10th, 15th service and
        // so on. The claim is a call of its own and waits until this answer is finished.
        if (state.counter(Counter::servicetime) % CareRules::ServicesPerTaskBonus == 0)
            s.afterAnswer([&s] { GetTaskBonus(s, CareRules::ServiceTaskId); });
    };
    call.handler =
        careAnswer(session, CareRefusal::Positive,
                   {QStringLiteral("[系统]服务顾客失败,错误:"), QStringLiteral("[系统]服务顾客失败，错误未知。")},
                   served, buyFirst);
    runGameCall(session, call);
}

} // namespace

// Asks once for the whole floor, then clears the work chairs named in the answer. An entry holds
// either coins under "g" or one item whose member name is the prop's id. For example, "g" of 50 on
// one chair and "7" of 2 on another give 50 coins and two of prop 7.
void CheckAllOutOwn(GameSession& session, const QString& floorId)
{
    session.showStatus(QStringLiteral("开始对自己捡东西"));
    GameCall call = careCall(GameService::Api, QStringLiteral("/?c=guest&a=checkAllOut"));
    call.lines = {{QStringLiteral("floor_id"), floorId}, {QStringLiteral("b"), session.BToken}};
    call.failureLine = QStringLiteral("[系统]收获自己东西失败。");
    const auto collected = [](GameSession& s, const AnswerValue& answer) {
        ShownState& state = s.context.state;
        // The collection is booked before the entries are read, so it counts even if one of them
        // stops the handling.
        state.addToCounter(Counter::checkAllTime, 1);
        state.addEarning(Earning::OwnCollections);
        qint64 coins = 0;
        QString harvest;
        const AnswerValue& result = answerMember(answer, u"result");
        // Each entry names its chair by the id as text; the first row of that id is the one meant.
        QHash<QString, int> rowOfId;
        const std::vector<ChairRow>& work = state.chairRows(ChairList::MyWorkChair);
        for (size_t i = 0; i < work.size(); ++i) {
            const QString id = work[i].record ? QString::number(work[i].record->Id) : QString();
            if (work[i].record && !rowOfId.contains(id))
                rowOfId.insert(id, int(i));
        }
        for (const AnswerValue::Member& entry : result.members()) {
            const auto found = rowOfId.constFind(entry.name);
            // A chair the floor does not show stops the handling: the coins so far are not added.
            if (found == rowOfId.constEnd())
                throw CallError("a collected chair that is not on the floor");
            const int row = *found;
            const AnswerValue& value = entry.value;
            if (value.member(u"g")) {
                coins += readAnswerWhole(value, u"g");
            } else {
                if (!value.isObject() || value.members().empty())
                    throw CallError("a collected chair without its item");
                // Only the first member is read as the item.
                const AnswerValue::Member& item = value.members().front();
                bool ok = false;
                const qint32 id = item.name.toInt(&ok);
                // A prop the table does not know is left out of the log line, but its chair is
                // still cleared below.
                if (const PropEntry* prop = ok ? state.findProp(id) : nullptr)
                    harvest += prop->name + QString::number(readAnswerInt(value, item.name)) + QStringLiteral("个,");
            }
            // The chair is emptied as soon as its entry is read. Level and Id are left alone,
            // since they describe the chair and not its guest.
            editChairOf(state, state.chairRef(ChairList::MyWorkChair, row), [](ChairRecord& chair) {
                chair.GuestType = chair.Ask = chair.State = chair.Ha = chair.EndTime = 0;
                chair.Steal = false;
            });
        }
        // The coins are summed over the entries and added in one edit; an unknown balance starts
        // from 0.
        state.editUserInfo([coins](UserInfo& user) { user.MyGB = user.MyGB.value_or(0) + coins; });
        state.addToCounter(Counter::MBAdd, coins);
        s.appendLog(QStringLiteral("[系统]从自家收获:") + harvest + QStringLiteral("金币") + QString::number(coins) +
                    QStringLiteral("个。"));
    };
    call.handler = careAnswer(
        session, CareRefusal::NotZero,
        {QStringLiteral("[系统]从自家收获物品失败,错误:"), QStringLiteral("[系统]从自家收获物品失败,错误未知。")},
        collected);
    runGameCall(session, call);
}

void MoveGuest(GameSession& session, const ChosenChair& rest, const std::optional<ChosenChair>& work)
{
    // Both references are set before the early return, so they change even when the rest chair has
    // no guest and nothing is sent. The answer's handler finds its two chairs through them.
    session.TargetChair = rest.row;
    session.CurrentChair = work ? work->row : RowRef{};
    if (rest.record.GuestType == 0)
        return;
    session.showStatus(QStringLiteral("开始移动顾客"));
    // The work chair's id fills both "guest_id" and "to_chair_id"; without a work chair both go
    // out empty.
    const QString workChair = work ? QString::number(work->record.Id) : QString();
    GameCall call = careCall(GameService::Game, QStringLiteral("/?c=guest&a=moveGuest"));
    call.lines = {{QStringLiteral("b"), session.BToken},
                  {QStringLiteral("floor_id"), rest.floorId},
                  {QStringLiteral("chair_id"), QString::number(rest.record.Id)},
                  {QStringLiteral("guest_id"), workChair},
                  {QStringLiteral("to_chair_id"), workChair}};
    call.failureLine = QStringLiteral("[系统]移动顾客失败。");
    const auto moved = [](GameSession& s, const AnswerValue& answer) {
        ShownState& state = s.context.state;
        const AnswerValue& result = answerMember(answer, u"result");
        // Both chairs are checked before either is edited. Otherwise a missing work chair would
        // leave the rest chair emptied and the guest shown nowhere.
        requireChair(state, s.TargetChair);
        requireChair(state, s.CurrentChair);
        editChairOf(state, s.TargetChair, [](ChairRecord& rest) { rest.GuestType = rest.Ha = rest.EndTime = 0; });
        editChairOf(state, s.CurrentChair, [&](ChairRecord& work) {
            // The guest's figures come from the answer, not from the rest chair's record, because
            // the game sets a new state and end time for the work chair.
            seatGuest(work, result, s.now());
            work.Min = work.Prop = work.Num = 0;
            work.Steal = false;
        });
        s.appendLog(QStringLiteral("[系统]移动顾客成功。"));
        state.addToCounter(Counter::stealTime, 1);
    };
    call.handler = careAnswer(
        session, CareRefusal::Positive,
        {QStringLiteral("[系统]移动顾客失败，错误："), QStringLiteral("[系统]移动顾客失败,错误未知。")}, moved);
    runGameCall(session, call);
}

// The first attempt may buy the missing prop; the retry that serve queues itself may not.
void ServiceGuest(GameSession& session, const ChosenChair& chair)
{
    serve(session, chair, /*mayBuy=*/true);
}

// First of two steps: the invitation only reports which guest came. No chair changes here;
// GoderInviteGuest places the guest afterwards. In this answer "g_id" is a guest type, looked up
// in the guest table for its name.
void GoderGetGuest(GameSession& session, const QString& floorId)
{
    GameCall call = careCall(GameService::Game, QStringLiteral("/?c=goder&a=getGuest"));
    call.lines = {{QStringLiteral("floor_id"), floorId}, {QStringLiteral("b"), session.BToken}};
    call.failureLine = QStringLiteral("[系统]从招财宝宝邀请顾客失败。");
    const auto invited = [](GameSession& s, const AnswerValue& answer) {
        const qint64 type = readAnswerInt(answerMember(answer, u"result"), u"g_id");
        const GuestEntry* guest = s.context.state.findGuest(int32Of(type));
        if (!guest)
            throw CallError("a guest type the table does not know");
        s.appendLog(QStringLiteral("[系统]从招财宝宝处邀请顾客") + guest->name + QStringLiteral("成功。"));
    };
    call.handler = careAnswer(
        session, CareRefusal::NotZero,
        {QStringLiteral("[系统]从招财宝宝邀请顾客失败，错误:"), QStringLiteral("[系统]从招财宝宝邀请顾客失败。")},
        invited);
    runGameCall(session, call);
}

// Second step: finds the rest chair the game chose and seats the guest there. The driver then
// reads the floor again and moves the guest from TargetChair onto the work chair in CurrentChair.
void GoderInviteGuest(GameSession& session, const QString& floorId)
{
    GameCall call = careCall(GameService::Game, QStringLiteral("/?c=goder&a=invitGuest"));
    call.lines = {{QStringLiteral("floor_id"), floorId}, {QStringLiteral("b"), session.BToken}};
    call.failureLine = QStringLiteral("[系统]从招财宝宝移动顾客失败。");
    const auto seated = [](GameSession& s, const AnswerValue& answer) {
        ShownState& state = s.context.state;
        const AnswerValue& result = answerMember(answer, u"result");
        // The rest chair the guest was placed on, named by its id in any scalar form.
        const AnswerValue* placed = result.member(u"g_id");
        // Ids are compared as text, so "12" and 12 name the same chair. If "g_id" is missing or of
        // another type this stays empty, which matches no chair.
        QString chairId;
        if (placed && placed->kind() == AnswerValue::Kind::String)
            chairId = placed->text();
        else if (placed && placed->kind() == AnswerValue::Kind::Number)
            chairId = QString::number(readAnswerInt(result, u"g_id"));
        // Cleared before the search, so a reference left by an earlier call cannot pass the check
        // below and receive this guest.
        s.TargetChair = {};
        const std::vector<ChairRow>& rest = state.chairRows(ChairList::MySleepChair);
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i].record && QString::number(rest[i].record->Id) == chairId) {
                s.TargetChair = state.chairRef(ChairList::MySleepChair, int(i));
                break;
            }
        }
        if (!s.TargetChair.isSet())
            throw CallError("the guest was placed on a chair the floor does not show");
        // Only the figures in the answer are written; the chair's other fields keep their values.
        editChairOf(state, s.TargetChair, [&](ChairRecord& chair) { seatGuest(chair, result, s.now()); });
        s.appendLog(QStringLiteral("[系统]从招财宝宝处移动顾客成功。"));
    };
    call.handler = careAnswer(
        session, CareRefusal::NotZero,
        {QStringLiteral("[系统]从招财宝宝移动顾客失败，错误:"), QStringLiteral("[系统]从招财宝宝移动顾客失败。")},
        seated);
    runGameCall(session, call);
}
