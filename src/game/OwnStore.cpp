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
    r.Id = Int32Of(ReadAnswerInt(c, u"id"));
    r.X = Int32Of(ReadAnswerInt(c, u"x"));
    r.Y = Int32Of(ReadAnswerInt(c, u"y"));
    r.Level = Int32Of(ReadAnswerInt(c, u"lv"));
    r.Lu = ReadAnswerBool(c, u"lu");
    r.GuestId = Int32Of(ReadAnswerInt(c, u"g_id"));
    r.GuestType = Int32Of(ReadAnswerInt(c, u"tp"));
    if (r.GuestType < 1)
        return r; // an empty chair: every guest field stays 0, whatever the answer says
    r.Ask = Int32Of(ReadAnswerWhole(c, u"ac"));
    r.State = Int32Of(ReadAnswerWhole(c, u"st"));
    r.Ha = Int32Of(ReadAnswerWhole(c, u"ha"));
    if (c.member(u"ot")) {
        // "ot" and "ct" are the server's end and current times: only their difference counts here.
        const qint64 ot = ReadAnswerWhole(c, u"ot");
        if (!c.member(u"ct"))
            throw CallError("a chair end time without the server's time");
        const qint64 ct = ReadAnswerWhole(c, u"ct");
        r.EndTime = Int32Of(qint64(Int32Of(ot)) - Int32Of(ct) + now);
    }
    if (r.X == 1) {
        r.Min = Int32Of(ReadAnswerWhole(c, u"min"));
        r.Prop = Int32Of(ReadAnswerWhole(c, u"prop"));
        r.Num = Int32Of(ReadAnswerWhole(c, u"num"));
    }
    // Every chair with a guest: a work chair's finished guest can have been collected from too.
    r.Steal = ReadAnswerWhole(c, u"steal") == 1;
    return r;
}

} // namespace

FloorLevel FloorLevelOf(qint64 experience)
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
    const FloorLevel level = FloorLevelOf(*exp);
    state.editOwnFloor([&level](OwnFloorInfo& own) {
        own.MyFloorLv = level.level;
        own.Exp2 = u'/' + QString::number(level.left);
    });
}

bool ReadOwnStore(GameSession& session, qint32 floorId)
{
    const UiHandOver& ui = session.context.ui;
    session.ShowStatus(QStringLiteral("正在获取个人店铺信息..."));
    const auto done = qScopeGuard([&session] { session.ShowStatus(QStringLiteral("分析个人店铺信息完毕。")); });

    GameCall call = GameCall::post(GameNetwork::Qzone, GameService::Game, QStringLiteral("/?c=store&a=enterStore"));
    call.lines = {{QStringLiteral("b"), session.BToken}, {QStringLiteral("floor_id"), QString::number(floorId)}};
    // Asked by the floor selector (between the worker's calls, or on the UI thread), the snapshot keeps
    // its answer to itself: what the worker's own last call left in the slot is still there after.
    call.slot = PauseGate::inPostedTask() || ui.onUiThread() ? GameCall::Slot::Own : GameCall::Slot::Answer;
    call.arrived = [&session] { session.ShowStatus(QStringLiteral("获取个人店铺信息成功，分析中...")); };
    bool laidOut = false;
    call.handler = [&session, &laidOut](const CallAnswer& answer) {
        ApplyOwnStore(session, answer.root());
        // Reached only when the handling did not fail; a refusal returns early and keeps the old floor.
        laidOut = ReadAnswerInt(answer.root(), u"errno") == 0;
    };
    call.failureLine = QStringLiteral("获取用户店铺信息失败。");
    return RunGameCall(session, call) && laidOut;
}

namespace {
// A refusal aside: the floor, its chairs and the user's balances from the answer.
void applyOwnStoreResult(GameSession& session, const AnswerValue& result, OwnFloorInfo& own, UserInfo& userInfo)
{
    ShownState& state = session.context.state;
    const AnswerValue& info = AnswerMember(result, u"store_info");
    own.MyFloorName = ReadAnswerText(info, u"name");
    own.MyFloorExp = ReadAnswerInt(info, u"exp");
    own.MyFloorStar = ReadAnswerInt(info, u"star");
    FloorExpToLv(state);

    state.clearChairs(ChairList::MyWorkChair);
    state.clearChairs(ChairList::MySleepChair);

    const qint64 now = BeijingNow(session.context.clock);
    const AnswerValue& goder = AnswerMember(result, u"goder");
    own.MyGoder = Int32Of(Int32Of(ReadAnswerInt(goder, u"time")) + now);
    own.MyGoderLv = ReadAnswerInt(goder, u"level");

    const AnswerValue& chairs = AnswerMember(result, u"chairs", AnswerValue::Kind::Array);
    for (const AnswerValue& c : chairs.elements()) {
        if (!c.isObject())
            throw CallError("a chair that is not an object");
        const ChairRecord record = readChair(c, now);
        const ChairList list = record.X == 1 ? ChairList::MySleepChair : ChairList::MyWorkChair;
        if (state.chairRows(list).size() >= size_t(MaxOwnChairsPerList))
            throw CallError("a floor with more chairs than any floor of the game has");
        state.addChair(list, record);
        if (list == ChairList::MyWorkChair)
            session.OwnStoreType = Int32Of(ReadAnswerInt(info, u"type"));
    }

    const AnswerValue& user = AnswerMember(result, u"user_info");
    userInfo.MyExp = ReadAnswerInt(user, u"exp");
    userInfo.MyGB = ReadAnswerInt(user, u"gb");
    session.AppendLog(QStringLiteral("[系统]读取个人信息成功。"));
}
} // namespace

void ApplyOwnStore(GameSession& session, const AnswerValue& answer)
{
    ShownState& state = session.context.state;
    const qint64 error = ReadAnswerInt(answer, u"errno");
    if (error != 0) {
        session.AppendLog(RefusalLine(state, error,
                                      {QStringLiteral("[系统]读取自身信息出错:"),
                                       QStringLiteral("[系统]读取自身信息出错,错误未知。"), /*fullStop=*/false}));
        return;
    }
    const AnswerValue& result = AnswerMember(answer, u"result");
    // The labels of both redrawn once the whole answer is read (the floor's first), however the reading ends.
    state.editUserInfo([&](UserInfo& userInfo) {
        state.editOwnFloor([&](OwnFloorInfo& own) { applyOwnStoreResult(session, result, own, userInfo); });
    });
}
