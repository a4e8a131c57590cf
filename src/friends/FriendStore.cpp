#include "friends/FriendStore.h"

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

namespace {

qint64 required(const AnswerValue& chair, QStringView name)
{
    if (!chair.member(name))
        throw CallError("a chair without one of id, x, y, lv");
    return readAnswerWhole(chair, name);
}

// The friend floor call: a Qzone friend's floors on the game host, a Pengyou friend's on the API host.
GameCall enterStoreCall(const GameSession& session, bool qzone, const QString& floorId)
{
    GameCall call =
        qzone ? GameCall::post(GameNetwork::Qzone, GameService::Game, QStringLiteral("/?c=store&a=enterStore"))
              : GameCall::post(GameNetwork::Pengyou, GameService::Api, QStringLiteral("/?c=store&a=enterStore"));
    call.lines = {{QStringLiteral("b"), session.BToken}, {QStringLiteral("floor_id"), floorId}};
    return call;
}

// Rows for each member of "chairs", in answer order: rest chairs (x = 1) to one list, the others to
// the other. The rows added before a failing member stay.
void fillChairs(ShownState& state, const AnswerValue& result, qint64 now, ChairList rest, ChairList work)
{
    const AnswerValue& chairs = answerMember(result, u"chairs");
    for (const AnswerValue::Member& member : chairs.members()) {
        if (!member.value.isObject())
            throw CallError("a chair that is not an object");
        const ChairRecord record = readFriendChair(member.value, now);
        const ChairList list = record.X == 1 ? rest : work;
        state.addChair(list, record);
    }
}

// Holds copies of what the log lines need, so they can be built after the UI thread has been left.
// The defaults stand when the friend's record is gone.
struct FriendHead {
    bool qzone = true;
    QString nickname;
    QString floor;
    QString head() const { return qzone ? QStringLiteral("[空间]获取好友【") : QStringLiteral("[朋友]获取好友【"); }
    QString line(const char* tail) const
    {
        // For a Qzone friend "A" on floor "2", the success tail gives "[空间]获取好友【A】第2楼层信息成功。".
        return head() + nickname + QStringLiteral("】第") + floor + QString::fromUtf8(tail);
    }
};

} // namespace

std::vector<FriendFloor> friendFloorPairs(const QByteArray& floors)
{
    std::vector<FriendFloor> out;
    for (const Pattern::Match& m : TextScans::numbersJoinedByBars(2).searchAll(floors))
        out.push_back({QString::fromLatin1(m.group(1)), m.group(2).toInt()});
    return out;
}

ChairRecord readFriendChair(const AnswerValue& c, qint64 now)
{
    ChairRecord r;
    r.Id = int32Of(required(c, u"id"));
    r.X = int32Of(required(c, u"x"));
    r.Y = int32Of(required(c, u"y"));
    r.Level = int32Of(required(c, u"lv"));
    r.GuestId = int32Of(readAnswerWhole(c, u"g_id"));
    r.GuestType = int32Of(readAnswerWhole(c, u"tp"));
    if (r.GuestType < 1)
        return r; // no guest: every guest field stays 0 whatever the member holds
    r.Ask = int32Of(readAnswerWhole(c, u"ac"));
    r.State = int32Of(readAnswerWhole(c, u"st"));
    r.Ha = int32Of(readAnswerWhole(c, u"ha"));
    if (c.member(u"ot")) {
        if (!c.member(u"ct"))
            throw CallError("a chair end time without the server's time");
        r.EndTime = int32Of(now + int32Of(readAnswerWhole(c, u"ot")) - int32Of(readAnswerWhole(c, u"ct")));
    }
    r.Min = int32Of(readAnswerWhole(c, u"min"));
    r.Prop = int32Of(readAnswerWhole(c, u"prop"));
    r.Num = int32Of(readAnswerWhole(c, u"num"));
    r.Steal = readAnswerWhole(c, u"steal") == 1;
    return r;
}

void EnterFriendStore(GameSession& session)
{
    TalloContext& context = session.context;
    FriendHead who;
    context.ui.run([&] {
        const FriendRecord* f = context.state.friendRecord(session.CurrentFriend);
        if (f) {
            who.qzone = f->isQzone();
            who.nickname = f->Nickname;
        }
        who.floor = context.state.parseLayer().FriendFloor;
    });
    session.showStatus(QStringLiteral("正在进入好友【") + who.nickname + QStringLiteral("】的第") + who.floor +
                       QStringLiteral("楼层。"));
    // The lists go as the read is sent: after a read that fails they hold nothing, not the previous
    // floor's chairs (perhaps another friend's), on which the scan would collect and time this friend
    // and the lure would pick a guest.
    context.ui.post([&state = context.state] {
        state.clearChairs(ChairList::ParseWork);
        state.clearChairs(ChairList::ParseSleep);
    });
    GameCall call = enterStoreCall(session, who.qzone, who.floor);
    call.arrived = [&context] {
        context.ui.post([&state = context.state] { state.addToCounter(Counter::FriendEnterTime, 1); });
    };
    call.handler = [&session](const CallAnswer& answer) { EnterFriendStoreAnswer(session, answer.root()); };
    call.failureLine = who.line("楼层信息失败。");
    runGameCall(session, call);
}

void EnterFriendStoreAnswer(GameSession& session, const AnswerValue& answer)
{
    ShownState& state = session.context.state;
    FriendHead who;
    if (const FriendRecord* f = state.friendRecord(session.CurrentFriend)) {
        who.qzone = f->isQzone();
        who.nickname = f->Nickname;
    }
    who.floor = state.parseLayer().FriendFloor;
    const qint64 error = readAnswerInt(answer, u"error");
    if (error != 0) {
        session.appendLog(refusalLine(state, error, {who.line("楼层信息出错:"), who.line("楼层信息出错,错误未知。")}));
        return;
    }
    const AnswerValue& result = answerMember(answer, u"result");
    state.editParseLayer([&result](ParseLayerInfo& layer) {
        const AnswerValue& info = answerMember(result, u"store_info");
        layer.FriendFloorName = readAnswerText(info, u"name");
        layer.FriendFloorExp = readAnswerInt(info, u"exp");
        layer.FriendFloorStar = readAnswerInt(info, u"star");
        layer.FriendFloorType = readAnswerInt(info, u"type");
    });
    fillChairs(state, result, beijingNow(session.context.clock), ChairList::ParseSleep, ChairList::ParseWork);
    session.appendLog(who.line("楼层信息成功。"));
}

void ViewFriendFloor(GameSession& session, const QString& floorId, bool qzone)
{
    ShownState& state = session.context.state;
    GameCall call = enterStoreCall(session, qzone, floorId);
    // Asked by the window between the worker's own calls: an answer of its own all the same.
    call.slot = GameCall::Slot::Own;
    call.arrived = [&session, &state] {
        session.context.ui.post([&state] {
            state.clearChairs(ChairList::FriendWork);
            state.clearChairs(ChairList::FriendSleep);
        });
    };
    call.handler = [&session, &state](const CallAnswer& answer) {
        const AnswerValue& root = answer.root();
        if (readAnswerInt(root, u"error") != 0)
            return;
        const AnswerValue& result = answerMember(root, u"result");
        state.editFriendView([&result](FriendViewInfo& view) {
            const AnswerValue& info = answerMember(result, u"store_info");
            view.FriendFloorName = readAnswerText(info, u"name");
            view.FriendFloorExp = readAnswerInt(info, u"exp");
            view.FriendFloorStar = readAnswerInt(info, u"star");
        });
        fillChairs(state, result, beijingNow(session.context.clock), ChairList::FriendSleep, ChairList::FriendWork);
    };
    runGameCall(session, call); // no failure line: the viewer says nothing
}
