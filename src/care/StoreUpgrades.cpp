#include "care/StoreUpgrades.h"

#include "care/CareCall.h"
#include "care/ChosenChair.h"
#include "game/AnswerValue.h"
#include "game/CoinRefusals.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "net/CallError.h"
#include "state/ShownState.h"

namespace {

// Opening and upgrading share this address; what tells them apart is the chair_id line, which only
// an upgrade sends.
const QString UpChair = QStringLiteral("/?c=store&a=upChair");

GameCall upgradeCall(const QString& type, const QString& chairId, const QString& floorId, const QString& token)
{
    GameCall call = careCall(GameService::Game, UpChair);
    call.lines = {{QStringLiteral("type"), type},
                  {QStringLiteral("chair_id"), chairId},
                  {QStringLiteral("floor_id"), floorId},
                  {QStringLiteral("is_mb"), QStringLiteral("0")},
                  {QStringLiteral("b"), token}};
    return call;
}

GameCall openCall(const QString& type, const QString& floorId, const QString& token)
{
    GameCall call = careCall(GameService::Game, UpChair);
    call.lines = {{QStringLiteral("floor_id"), floorId},
                  {QStringLiteral("type"), type},
                  {QStringLiteral("is_mb"), QStringLiteral("0")},
                  {QStringLiteral("b"), token}};
    return call;
}

// A success path: true when it made the purchase (a star answer without a star did not).
using Success = std::function<bool(GameSession&, const AnswerValue&)>;

// The new chair of an opening: its place and level, no guest.
Success appendChair(ChairList list, const char* line)
{
    return [list, line](GameSession& s, const AnswerValue& answer) {
        const AnswerValue& result = answerMember(answer, u"result");
        ChairRecord chair;
        chair.Id = int32Of(readAnswerInt(result, u"id"));
        chair.X = int32Of(readAnswerInt(result, u"x"));
        chair.Y = int32Of(readAnswerInt(result, u"y"));
        chair.Level = int32Of(readAnswerInt(result, u"lv"));
        ShownState& state = s.context.state;
        state.addChair(list, chair);
        s.appendLog(QString::fromUtf8(line));
        return true;
    };
}

// The level of an upgraded chair.
Success raiseLevel(RowRef GameSession::*which, const char* line)
{
    return [which, line](GameSession& s, const AnswerValue& answer) {
        const qint64 level = readAnswerInt(answerMember(answer, u"result"), u"lv");
        ShownState& state = s.context.state;
        if (!state.editChair(s.*which, [level](ChairRecord& chair) { chair.Level = int32Of(level); }))
            throw CallError("the upgraded chair is gone");
        s.appendLog(QString::fromUtf8(line));
        return true;
    };
}

// The name of the purchase a call makes, as the window stands when its answer comes (UI thread).
using PurchaseName = std::function<QString(const ShownState&)>;

PurchaseName named(QString name)
{
    return [name = std::move(name)](const ShownState&) { return name; };
}

// An opening is priced by the chairs its list holds before it.
PurchaseName opening(ChairList list, QString (*name)(qint64))
{
    return [list, name](const ShownState& state) { return name(qint64(state.chairRows(list).size())); };
}

// Runs the call with its answer judged by `refusal`; true when its success path made the purchase. A
// refusal whose text names a want of coins is noted against the balance it lacked as the window shows it.
bool runPurchase(GameSession& session, GameCall& call, CareRefusal refusal, RefusalWords words, PurchaseName purchase,
                 Success success)
{
    bool made = false;
    const auto noteShortage = [refusal, purchase](GameSession& s, qint64 error) {
        if (!isRefusal(refusal, error))
            return false;
        const ShownState& state = s.context.state;
        if (const std::optional<Balance> lacking = shortOf(state, error))
            s.refusedForCoins.refused(purchase(state), *lacking, Balances::of(state.userInfo()));
        return false; // the refusal line is written as for any refusal
    };
    call.handler = careAnswer(
        session, refusal, std::move(words),
        [&made, purchase, success = std::move(success)](GameSession& s, const AnswerValue& answer) {
            const QString name = purchase(s.context.state); // before an opening adds its row
            if (success(s, answer)) {
                s.refusedForCoins.made(name);
                made = true;
            }
        },
        noteShortage);
    runGameCall(session, call);
    return made;
}

} // namespace

namespace Purchase {
QString upStar(qint64 star)
{
    return QStringLiteral("UpStar ") + QString::number(star);
}
QString openWorkChair(qint64 chairsNow)
{
    return QStringLiteral("OpenWorkChair ") + QString::number(chairsNow);
}
QString openRestChair(qint64 chairsNow)
{
    return QStringLiteral("OpenRestChair ") + QString::number(chairsNow);
}
QString upgradeWorkChair(qint64 level)
{
    return QStringLiteral("UpgradeWorkChair ") + QString::number(level);
}
QString upgradeRestChair(qint64 level)
{
    return QStringLiteral("UpgradeRestChair ") + QString::number(level);
}
QString buyProp(qint64 propId)
{
    return QStringLiteral("BuyProp ") + QString::number(propId);
}
} // namespace Purchase

bool UpgradeRestChair(GameSession& session, const ChosenChair& rest)
{
    session.TargetChair = rest.row;
    GameCall call = upgradeCall(QStringLiteral("1"), QString::number(rest.record.Id), rest.floorId, session.BToken);
    call.failureLine = QStringLiteral("[系统]升级用户休息椅子失败。");
    return runPurchase(
        session, call, CareRefusal::NotZero,
        {QStringLiteral("[系统]升级我的休息椅子失败，错误:"), QStringLiteral("[系统]升级我的休息椅子失败。")},
        named(Purchase::upgradeRestChair(rest.record.Level)),
        raiseLevel(&GameSession::TargetChair, "[系统]升级我的休息椅子成功。"));
}

bool OpenRestChair(GameSession& session, const QString& floorId)
{
    GameCall call = openCall(QStringLiteral("1"), floorId, session.BToken);
    call.failureLine = QStringLiteral("[系统]打开我的休息椅子失败。");
    return runPurchase(
        session, call, CareRefusal::NotZero,
        {QStringLiteral("[系统]打开我的休息椅子失败，错误:"), QStringLiteral("[系统]打开我的休息椅子失败。")},
        opening(ChairList::MySleepChair, Purchase::openRestChair),
        appendChair(ChairList::MySleepChair, "[系统]新开我的休息椅子成功。"));
}

bool UpgradeWorkChair(GameSession& session, const ChosenChair& work)
{
    session.CurrentChair = work.row;
    GameCall call = upgradeCall(QStringLiteral("2"), QString::number(work.record.Id), work.floorId, session.BToken);
    call.failureLine = QStringLiteral("[系统]升级用户椅子失败。");
    return runPurchase(
        session, call, CareRefusal::NotZero,
        {QStringLiteral("[系统]升级我的工作椅子失败，错误:"), QStringLiteral("[系统]升级我的工作椅子失败。")},
        named(Purchase::upgradeWorkChair(work.record.Level)),
        raiseLevel(&GameSession::CurrentChair, "[系统]升级我的工作椅子成功。"));
}

bool OpenWorkChair(GameSession& session, const QString& floorId)
{
    GameCall call = openCall(QStringLiteral("2"), floorId, session.BToken);
    call.failureLine = QStringLiteral("[系统]打开我的椅子失败。");
    return runPurchase(session, call, CareRefusal::NotZero,
                       {QStringLiteral("[系统]打开我的椅子失败，错误:"), QStringLiteral("[系统]打开我的椅子失败。")},
                       opening(ChairList::MyWorkChair, Purchase::openWorkChair),
                       appendChair(ChairList::MyWorkChair, "[系统]新开我的椅子成功。"));
}

bool UpStar(GameSession& session, const QString& floorId)
{
    GameCall call = careCall(GameService::Game, QStringLiteral("/?c=store&a=upStar"));
    call.lines = {{QStringLiteral("floor_id"), floorId}, {QStringLiteral("b"), session.BToken}};
    call.failureLine = QStringLiteral("[系统]升星失败。");
    // Only a raise the answer shows is a purchase: the ledger books nothing else.
    const auto raise = [](GameSession& s, const AnswerValue& answer) {
        const AnswerValue& result = answerMember(answer, u"result");
        if (!result.member(u"star"))
            return false; // nothing raised, nothing to say
        ShownState& state = s.context.state;
        const qint64 star = readAnswerInt(result, u"star");
        state.editOwnFloor([star](OwnFloorInfo& own) { own.MyFloorStar = star; });
        bool ok = false;
        const qint64 spent = readAnswerText(result, u"gb").toLongLong(&ok);
        if (!ok)
            throw CallError("a star price that is not a whole number");
        state.editUserInfo([spent](UserInfo& user) {
            // A balance never read stays unknown: a price taken from nothing would show a debt.
            if (user.MyMB)
                user.MyMB = *user.MyMB - spent;
        });
        s.appendLog(QStringLiteral("[系统]升级主人楼层成功。"));
        return true;
    };
    // The star raised from, as the floor's snapshot showed it when the driver chose to raise it.
    const PurchaseName fromStar = [](const ShownState& state) {
        return Purchase::upStar(state.ownFloor().MyFloorStar.value_or(0));
    };
    return runPurchase(session, call, CareRefusal::NotZero,
                       {QStringLiteral("[系统]升级主人楼层失败，错误:"), QStringLiteral("[系统]升级主人楼层失败。")},
                       fromStar, raise);
}

bool BuyProp(GameSession& session, const ChosenChair& work)
{
    GameCall call = careCall(GameService::Game, QStringLiteral("/?c=prop&a=buyPropItem"));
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
        s.appendLog(QStringLiteral("[系统]购买道具成功。"));
        return true;
    };
    return runPurchase(session, call, CareRefusal::Positive,
                       {QStringLiteral("[系统]购买道具失败，错误:"), QStringLiteral("[系统]购买道具失败。")},
                       named(Purchase::buyProp(work.record.Ask)), bought);
}
