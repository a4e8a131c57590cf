#include "game/OwnStore.h"

#include "core/BeijingTime.h"
#include "core/HandOver.h"
#include "core/PauseGate.h"
#include "game/AnswerValue.h"
#include "game/CallRunner.h"
#include "game/ErrorText.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "net/CallError.h"
#include "state/ShownState.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>

namespace {

// The experience each floor level takes, by bands of ten levels (the first band has nine).
constexpr std::array<qint64, 70> floorThresholds()
{
    std::array<qint64, 70> t{};
    for (int k = 0; k < 70; ++k) {
        if (k <= 8)
            t[std::size_t(k)] = 400 + 100 * k;
        else if (k <= 19)
            t[std::size_t(k)] = 1800 + 600 * (k - 9);
        else if (k <= 29)
            t[std::size_t(k)] = 8900 + 1100 * (k - 20);
        else if (k <= 39)
            t[std::size_t(k)] = 21800 + 3000 * (k - 30);
        else if (k <= 49)
            t[std::size_t(k)] = 58800 + 10000 * (k - 40);
        else if (k <= 59)
            t[std::size_t(k)] = 168800 + 20000 * (k - 50);
        else
            t[std::size_t(k)] = 378800 + 30000 * (k - 60);
    }
    return t;
}
constexpr std::array<qint64, 70> FloorThresholds = floorThresholds();

ChairRecord readChair(const AnswerValue& c, qint64 now)
{
    ChairRecord r;
    r.Id = int32Of(readAnswerInt(c, u"id"));
    r.X = int32Of(readAnswerInt(c, u"x"));
    r.Y = int32Of(readAnswerInt(c, u"y"));
    r.Level = int32Of(readAnswerInt(c, u"lv"));
    r.Lu = readAnswerBool(c, u"lu");
    r.GuestId = int32Of(readAnswerInt(c, u"g_id"));
    r.GuestType = int32Of(readAnswerInt(c, u"tp"));
    if (r.GuestType < 1)
        return r; // an empty chair: every guest field stays 0, whatever the answer says
    r.Ask = int32Of(readAnswerWhole(c, u"ac"));
    r.State = int32Of(readAnswerWhole(c, u"st"));
    r.Ha = int32Of(readAnswerWhole(c, u"ha"));
    if (c.member(u"ot")) {
        // "ot" and "ct" are the server's end and current times: only their difference counts here.
        const qint64 ot = readAnswerWhole(c, u"ot");
        if (!c.member(u"ct"))
            throw CallError("a chair end time without the server's time");
        const qint64 ct = readAnswerWhole(c, u"ct");
        r.EndTime = int32Of(qint64(int32Of(ot)) - int32Of(ct) + now);
    }
    if (r.X == 1) {
        r.Min = int32Of(readAnswerWhole(c, u"min"));
        r.Prop = int32Of(readAnswerWhole(c, u"prop"));
        r.Num = int32Of(readAnswerWhole(c, u"num"));
    }
    // Every chair with a guest: a work chair's finished guest can have been collected from too.
    r.Steal = readAnswerWhole(c, u"steal") == 1;
    return r;
}

} // namespace

FloorLevel floorLevelOf(qint64 experience)
{
    FloorLevel level;
    level.left = experience;
    for (const qint64 threshold : FloorThresholds) {
        if (level.left > threshold) {
            level.left -= threshold;
            ++level.level;
        }
    }
    return level;
}

void FloorExpToLv(ShownState& state)
{
    const std::optional<qint64> exp = state.ownFloor().MyFloorExp;
    if (!exp)
        return;
    const FloorLevel level = floorLevelOf(*exp);
    state.editOwnFloor([&level](OwnFloorInfo& own) {
        own.MyFloorLv = level.level;
        own.Exp2 = u'/' + QString::number(level.left);
    });
}

bool ReadOwnStore(GameSession& session, qint32 floorId)
{
    const UiHandOver& ui = session.context.ui;
    session.showStatus(QStringLiteral("正在获取个人店铺信息..."));
    const auto done = qScopeGuard([&session] { session.showStatus(QStringLiteral("分析个人店铺信息完毕。")); });

    GameCall call = GameCall::post(GameNetwork::Qzone, GameService::Game, QStringLiteral("/?c=store&a=enterStore"));
    call.lines = {{QStringLiteral("b"), session.BToken}, {QStringLiteral("floor_id"), QString::number(floorId)}};
    // Asked by the floor selector (between the worker's calls, or on the UI thread), the snapshot keeps
    // its answer to itself: what the worker's own last call left in the slot is still there after.
    call.slot = PauseGate::inPostedTask() || ui.onUiThread() ? GameCall::Slot::Own : GameCall::Slot::Answer;
    call.arrived = [&session] { session.showStatus(QStringLiteral("获取个人店铺信息成功，分析中...")); };
    bool laidOut = false;
    call.handler = [&session, &laidOut](const CallAnswer& answer) {
        ApplyOwnStore(session, answer.root());
        // Reached only when the handling did not fail; a refusal returns early and keeps the old floor.
        laidOut = readAnswerInt(answer.root(), u"errno") == 0;
    };
    call.failureLine = QStringLiteral("获取用户店铺信息失败。");
    return runGameCall(session, call) && laidOut;
}

namespace {
// A refusal aside: the floor, its chairs and the user's balances from the answer.
void applyOwnStoreResult(GameSession& session, const AnswerValue& result, OwnFloorInfo& own, UserInfo& userInfo)
{
    ShownState& state = session.context.state;
    const AnswerValue& info = answerMember(result, u"store_info");
    own.MyFloorName = readAnswerText(info, u"name");
    own.MyFloorExp = readAnswerInt(info, u"exp");
    own.MyFloorStar = readAnswerInt(info, u"star");
    FloorExpToLv(state);

    state.clearChairs(ChairList::MyWorkChair);
    state.clearChairs(ChairList::MySleepChair);

    const qint64 now = beijingNow(session.context.clock);
    const AnswerValue& goder = answerMember(result, u"goder");
    own.MyGoder = int32Of(int32Of(readAnswerInt(goder, u"time")) + now);
    own.MyGoderLv = readAnswerInt(goder, u"level");

    const AnswerValue& chairs = answerMember(result, u"chairs", AnswerValue::Kind::Array);
    for (const AnswerValue& c : chairs.elements()) {
        if (!c.isObject())
            throw CallError("a chair that is not an object");
        const ChairRecord record = readChair(c, now);
        const ChairList list = record.X == 1 ? ChairList::MySleepChair : ChairList::MyWorkChair;
        if (state.chairRows(list).size() >= size_t(MaxOwnChairsPerList))
            throw CallError("a floor with more chairs than any floor of the game has");
        state.addChair(list, record);
        if (list == ChairList::MyWorkChair)
            session.OwnStoreType = int32Of(readAnswerInt(info, u"type"));
    }

    const AnswerValue& user = answerMember(result, u"user_info");
    userInfo.MyExp = readAnswerInt(user, u"exp");
    userInfo.MyGB = readAnswerInt(user, u"gb");
    session.appendLog(QStringLiteral("[系统]读取个人信息成功。"));
}
} // namespace

void ApplyOwnStore(GameSession& session, const AnswerValue& answer)
{
    ShownState& state = session.context.state;
    const qint64 error = readAnswerInt(answer, u"errno");
    if (error != 0) {
        session.appendLog(refusalLine(state, error,
                                      {QStringLiteral("[系统]读取自身信息出错:"),
                                       QStringLiteral("[系统]读取自身信息出错,错误未知。"), /*fullStop=*/false}));
        return;
    }
    const AnswerValue& result = answerMember(answer, u"result");
    // The labels of both redrawn once the whole answer is read (the floor's first), however the reading ends.
    state.editUserInfo([&](UserInfo& userInfo) {
        state.editOwnFloor([&](OwnFloorInfo& own) { applyOwnStoreResult(session, result, own, userInfo); });
    });
}
