#include "care/StoreUpgrades.h"

#include "care/CareCall.h"
#include "care/ChosenChair.h"
#include "game/AnswerValue.h"
#include "game/CallError.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"

namespace {

const QString UpChair = QStringLiteral("/?c=store&a=upChair");

GameCall upgradeCall(const QString& type, const QString& chairId, const QString& floorId, const QString& token)
{
    GameCall call = CareCall(GameService::Game, UpChair);
    call.lines = {{QStringLiteral("type"), type},
                  {QStringLiteral("chair_id"), chairId},
                  {QStringLiteral("floor_id"), floorId},
                  {QStringLiteral("is_mb"), QStringLiteral("0")},
                  {QStringLiteral("b"), token}};
    return call;
}

GameCall openCall(const QString& type, const QString& floorId, const QString& token)
{
    GameCall call = CareCall(GameService::Game, UpChair);
    call.lines = {{QStringLiteral("floor_id"), floorId},
                  {QStringLiteral("type"), type},
                  {QStringLiteral("is_mb"), QStringLiteral("0")},
                  {QStringLiteral("b"), token}};
    return call;
}

using Success = std::function<void(GameSession&, const AnswerValue&)>;

// The new chair of an opening: its place and level, no guest.
Success appendChair(ChairList list, const char* line)
{
    return [list, line](GameSession& s, const AnswerValue& answer) {
        const AnswerValue& result = AnswerMember(answer, u"result");
        ChairRecord chair;
        chair.Id = Int32Of(ReadAnswerInt(result, u"id"));
        chair.X = Int32Of(ReadAnswerInt(result, u"x"));
        chair.Y = Int32Of(ReadAnswerInt(result, u"y"));
        chair.Level = Int32Of(ReadAnswerInt(result, u"lv"));
        ShownState& state = s.context.state;
        state.chairChanged(list, state.addChair(list, chair));
        s.AppendLog(QString::fromUtf8(line));
    };
}

// The level of an upgraded chair.
Success raiseLevel(RowRef GameSession::*which, ChairList list, const char* line)
{
    return [which, list, line](GameSession& s, const AnswerValue& answer) {
        const qint64 level = ReadAnswerInt(AnswerMember(answer, u"result"), u"lv");
        ShownState& state = s.context.state;
        ChairRecord* chair = state.chair(s.*which);
        if (!chair)
            throw CallError("the upgraded chair is gone");
        chair->Level = Int32Of(level);
        state.chairChanged(list, (s.*which).index);
        s.AppendLog(QString::fromUtf8(line));
    };
}

// Runs the call with its answer judged by `refusal`; true when its success path ran to its end.
bool runAccepted(GameSession& session, GameCall& call, CareRefusal refusal, RefusalWords words, Success success)
{
    bool accepted = false;
    call.handler = CareAnswer(session, refusal, std::move(words),
                              [&accepted, &success](GameSession& s, const AnswerValue& answer) {
                                  success(s, answer);
                                  accepted = true;
                              });
    RunGameCall(session, call);
    return accepted;
}

} // namespace

bool UpgradeRestChair(GameSession& session, const ChosenChair& rest)
{
    session.TargetChair = rest.row;
    GameCall call = upgradeCall(QStringLiteral("1"), QString::number(rest.record.Id), rest.floorId, session.BToken);
    call.failureLine = QStringLiteral("[系统]升级用户休息椅子失败。");
    return runAccepted(
        session, call, CareRefusal::NotZero,
        {QStringLiteral("[系统]升级我的休息椅子失败，错误:"), QStringLiteral("[系统]升级我的休息椅子失败。")},
        raiseLevel(&GameSession::TargetChair, ChairList::MySleepChair, "[系统]升级我的休息椅子成功。"));
}

bool OpenRestChair(GameSession& session, const QString& floorId)
{
    GameCall call = openCall(QStringLiteral("1"), floorId, session.BToken);
    call.failureLine = QStringLiteral("[系统]打开我的休息椅子失败。");
    return runAccepted(
        session, call, CareRefusal::NotZero,
        {QStringLiteral("[系统]打开我的休息椅子失败，错误:"), QStringLiteral("[系统]打开我的休息椅子失败。")},
        appendChair(ChairList::MySleepChair, "[系统]新开我的休息椅子成功。"));
}

bool UpgradeWorkChair(GameSession& session, const ChosenChair& work)
{
    session.CurrentChair = work.row;
    GameCall call = upgradeCall(QStringLiteral("2"), QString::number(work.record.Id), work.floorId, session.BToken);
    call.failureLine = QStringLiteral("[系统]升级用户椅子失败。");
    return runAccepted(
        session, call, CareRefusal::NotZero,
        {QStringLiteral("[系统]升级我的工作椅子失败，错误:"), QStringLiteral("[系统]升级我的工作椅子失败。")},
        raiseLevel(&GameSession::CurrentChair, ChairList::MyWorkChair, "[系统]升级我的工作椅子成功。"));
}

bool OpenWorkChair(GameSession& session, const QString& floorId)
{
    GameCall call = openCall(QStringLiteral("2"), floorId, session.BToken);
    call.failureLine = QStringLiteral("[系统]打开我的椅子失败。");
    return runAccepted(session, call, CareRefusal::NotZero,
                       {QStringLiteral("[系统]打开我的椅子失败，错误:"), QStringLiteral("[系统]打开我的椅子失败。")},
                       appendChair(ChairList::MyWorkChair, "[系统]新开我的椅子成功。"));
}

bool UpStar(GameSession& session, const QString& floorId)
{
    GameCall call = CareCall(GameService::Game, QStringLiteral("/?c=store&a=upStar"));
    call.lines = {{QStringLiteral("floor_id"), floorId}, {QStringLiteral("b"), session.BToken}};
    call.failureLine = QStringLiteral("[系统]升星失败。");
    // Only a raise the answer shows is a purchase: the ledger books nothing else.
    bool raised = false;
    const auto raise = [&raised](GameSession& s, const AnswerValue& answer) {
        const AnswerValue& result = AnswerMember(answer, u"result");
        if (!result.member(u"star"))
            return; // nothing raised, nothing to say
        ShownState& state = s.context.state;
        state.ownFloor().MyFloorStar = ReadAnswerInt(result, u"star");
        state.notifyOwnFloor();
        bool ok = false;
        const qint64 spent = ReadAnswerText(result, u"gb").toLongLong(&ok);
        if (!ok)
            throw CallError("a star price that is not a whole number");
        UserInfo& user = state.userInfo();
        // A balance never read stays unknown: a price taken from nothing would show a debt.
        if (user.MyMB)
            user.MyMB = *user.MyMB - spent;
        state.notifyUserInfo();
        s.AppendLog(QStringLiteral("[系统]升级主人楼层成功。"));
        raised = true;
    };
    call.handler = CareAnswer(
        session, CareRefusal::NotZero,
        {QStringLiteral("[系统]升级主人楼层失败，错误:"), QStringLiteral("[系统]升级主人楼层失败。")}, raise);
    RunGameCall(session, call);
    return raised;
}

bool BuyProp(GameSession& session, const ChosenChair& work)
{
    GameCall call = CareCall(GameService::Game, QStringLiteral("/?c=prop&a=buyPropItem"));
    call.lines = {{QStringLiteral("damond"), QStringLiteral("0")},
                  {QStringLiteral("prop_id"), QString::number(work.record.Ask)},
                  {QStringLiteral("num"), QStringLiteral("10")},
                  {QStringLiteral("b"), session.BToken}};
    call.failureLine = QStringLiteral("[系统]购买道具失败。");
    const auto bought = [](GameSession& s, const AnswerValue& answer) {
        EarningsDelta purchase;
        purchase[Earning::Purchases] = 1;
        // Read without the failing rules: an answer without a cost is still a purchase made.
        const AnswerValue* result = answer.member(u"result");
        const AnswerValue* cost = result ? result->member(u"cost") : nullptr;
        if (cost && cost->exactInteger() && *cost->exactInteger() > 0)
            purchase[Earning::PurchaseCost] = *cost->exactInteger();
        s.context.state.addEarnings(purchase);
        s.AppendLog(QStringLiteral("[系统]购买道具成功。"));
    };
    return runAccepted(session, call, CareRefusal::Positive,
                       {QStringLiteral("[系统]购买道具失败，错误:"), QStringLiteral("[系统]购买道具失败。")}, bought);
}
