/*
 * Lures a guest off a friend's rest chair onto an empty own one, and collects what can be taken
 * from a friend's work chairs. The steps pass their choices on through shared state, not
 * arguments: the session holds the current friend and both chair references, the parse layer holds
 * the friend's floor. The two functions that send requests therefore rely on these being set, and
 * on that floor having been entered, beforehand. Shown state is read in hand-overs to the UI
 * thread that copy out what the worker needs, and chairs change only after an answer without an
 * error.
 */
#include "friends/FriendLure.h"

#include "core/HandOver.h"
#include "friends/FriendStore.h"
#include "game/AnswerValue.h"
#include "game/CallRunner.h"
#include "game/ErrorText.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "net/CallError.h"
#include "state/ShownState.h"

#include <algorithm>

namespace {

// The defaults stand when the current friend has no record: the calls then go to the Qzone network
// and the log lines carry an empty nickname.
struct Friend {
    bool qzone = true;
    QString nickname;
};

// Returns copies, so the result stays usable after the hand-over that read it. Call it inside a
// hand-over, because it reads the shown state's record.
Friend currentFriend(const GameSession& session)
{
    Friend who;
    if (const FriendRecord* f = session.context.state.friendRecord(session.CurrentFriend)) {
        who.qzone = f->isQzone();
        who.nickname = f->Nickname;
    }
    return who;
}

// The value of an object's first member (a collected chair's coins or item quantity).
const AnswerValue& firstMember(const AnswerValue& object)
{
    // front() on an empty member list is undefined, so an empty object has to be refused here.
    // CheckAllOutFriend also relies on this check when it takes the first member's name.
    if (!object.isObject() || object.members().empty())
        throw CallError("a collected chair without its coins or item");
    return object.members().front().value;
}

// A quantity read by the chair rule: a number, or a text holding a whole number.
qint64 wholeValue(const AnswerValue& value)
{
    // readAnswerWhole looks a member up by name, so the bare value is wrapped in a one-member
    // object to go through the same reading rule.
    const AnswerValue holder = AnswerValue::makeObject({AnswerValue::Member{QStringLiteral("v"), value}});
    return readAnswerWhole(holder, u"v");
}

} // namespace

bool LureMisses::covers(qint32 storeType, qint32 level) const
{
    // With level 5 noted for kind 2, a level 3 chair of kind 2 is covered, a level 6 chair is not,
    // and kind 3 is not covered at any level until it has its own entry.
    const auto found = m_level.find(storeType);
    return found != m_level.end() && level <= found->second;
}

void LureMisses::note(qint32 storeType, qint32 level)
{
    // emplace leaves an existing entry alone, so a repeated kind needs the max below. Noting 3,
    // then 5, then 4 ends at 5; plain assignment would fall back to 4 and repeat a walk already
    // made.
    const auto [at, added] = m_level.emplace(storeType, level);
    if (!added)
        at->second = std::max(at->second, level);
}

LureOutcome StealFromFriends(GameSession& session, LureMisses* misses)
{
    TalloContext& context = session.context;
    ShownState& state = context.state;
    bool freeChair = false;
    qint32 freeLevel = 0;
    int count = 0;
    // The chair, its level and the row count come from one hand-over, so they describe the same
    // moment. The first empty chair in list order is taken, not the best one.
    context.ui.run([&] {
        const std::vector<ChairRow>& rest = state.chairRows(ChairList::MySleepChair);
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i].record && rest[i].record->GuestType == 0) {
                session.TargetChair = state.chairRef(ChairList::MySleepChair, int(i));
                freeLevel = rest[i].record->Level;
                freeChair = true;
                break;
            }
        }
        count = int(state.friendRows().size());
    });
    if (!freeChair)
        return LureOutcome::NoFreeChair;
    // A guest qualifies by the shop kind and the free chair's level alone: a walk for a kind and a
    // level no higher than one that found nothing reads the same floors for nothing.
    const qint32 storeType = session.OwnStoreType;
    // Without a misses object nothing is skipped and every call walks the friends.
    if (misses && misses->covers(storeType, freeLevel))
        return LureOutcome::Skipped;

    bool found = false;
    // The break in the floor loop leaves only that loop; the test of found here is what ends the
    // walk over friends.
    for (int row = 0; row < count && !found; ++row) {
        QByteArray floors;
        bool usable = false;
        // The count may be out of date by now, so a row without a record is passed over, as is a
        // friend marked White. The floors are copied out because they are parsed after the
        // hand-over ends.
        context.ui.run([&] {
            const RowRef ref = state.friendRef(row);
            const FriendRecord* f = state.friendRecord(ref);
            if (!f || f->White)
                return;
            // StealGuest later takes the network and nickname from this reference, so it must
            // still name the friend at whom the guest was found.
            session.CurrentFriend = ref;
            floors = f->Floors;
            usable = true;
        });
        if (!usable)
            continue;
        for (const FriendFloor& floor : friendFloorPairs(floors)) {
            if (floor.type != storeType)
                continue;
            // The id is captured by value, so the posted step does not depend on the loop
            // variable. StealGuest reads this floor back for its request.
            context.ui.post([&state, id = floor.id] {
                state.editParseLayer([&id](ParseLayerInfo& layer) { layer.FriendFloor = id; });
            });
            EnterFriendStore(session);
            // Widened before multiplying, so a large setting cannot overflow 32 bits. The settings
            // are fetched again for each pause, so a change applies during a walk.
            session.delay(qint64(context.timeSettings.get().TimeScan) * 1000);
            context.ui.run([&] {
                // The own chair is read again after the pause; if it is gone, level 0 applies. A
                // level 3 chair accepts a guest sitting on a level 2 or 3 chair, but not on a
                // level 4 one.
                const ChairRecord* target = state.chair(session.TargetChair);
                const qint32 level = target ? target->Level : 0;
                const std::vector<ChairRow>& rest = state.chairRows(ChairList::ParseSleep);
                for (size_t i = 0; i < rest.size(); ++i) {
                    const std::optional<ChairRecord>& c = rest[i].record;
                    if (c && c->GuestType > 0 && c->Ha < 50 && c->Level <= level) {
                        session.OtherChair = state.chairRef(ChairList::ParseSleep, int(i));
                        found = true;
                        return;
                    }
                }
            });
            // Stop before another floor is entered: OtherChair and the parse layer must still
            // describe the floor where the guest sits when StealGuest runs.
            if (found)
                break;
        }
    }
    if (!found) {
        // Noted only after the whole list was walked, since a partial walk would prove nothing
        // about the remaining friends.
        if (misses)
            misses->note(storeType, freeLevel);
        session.appendLog(QStringLiteral("当前没有可偷用户。"));
        return LureOutcome::NoCandidate;
    }
    StealGuest(session);
    session.delay(qint64(context.timeSettings.get().TimeAction) * 1000);
    return LureOutcome::Lured;
}

// Takes everything the request needs in one hand-over, sends it, and moves the guest between the
// two chair records in the answer's handler.
void StealGuest(GameSession& session)
{
    TalloContext& context = session.context;
    ShownState& state = context.state;
    bool ready = false;
    Friend who;
    QString friendFloor;
    QString ownFloor;
    qint32 otherId = 0;
    context.ui.run([&] {
        const ChairRecord* other = state.chair(session.OtherChair);
        const ChairRecord* target = state.chair(session.TargetChair);
        // Both chairs are checked again at the moment of the request. If either is gone, the guest
        // has left, Ha has reached 50 or the own chair is taken, nothing is sent.
        ready = other && other->GuestType != 0 && other->Ha < 50 && target && target->GuestType <= 0;
        if (!ready)
            return;
        otherId = other->Id;
        who = currentFriend(session);
        friendFloor = state.parseLayer().FriendFloor;
        const OwnFloorInfo& own = state.ownFloor();
        // With no valid selection the index would run outside the list; the own floor id then
        // stays empty in the request.
        if (own.selectedFloor >= 0 && own.selectedFloor < own.MyFloors.size())
            ownFloor = own.MyFloors[own.selectedFloor].value;
    });
    if (!ready)
        return;

    const QString head = who.qzone ? QStringLiteral("[空间]从好友【") : QStringLiteral("[朋友]从好友【");
    GameCall call = GameCall::post(who.qzone ? GameNetwork::Qzone : GameNetwork::Pengyou, GameService::Game,
                                   QStringLiteral("/?c=guest&a=stealGuest"));
    // Both id lines carry the chair's id: that is how the game names the guest to lure.
    call.lines = {{QStringLiteral("guest_id"), QString::number(otherId)},
                  {QStringLiteral("chair_id"), QString::number(otherId)},
                  {QStringLiteral("floor_id"), friendFloor},
                  {QStringLiteral("b"), session.BToken},
                  {QStringLiteral("steal_floor_id"), ownFloor}};
    call.failureLine = head + who.nickname + QStringLiteral("】第") + friendFloor + QStringLiteral("层数偷人失败。");
    // The handler captures locals by reference, so it may only run while runGameCall below has not
    // returned.
    call.handler = [&](const CallAnswer& answer) {
        const AnswerValue& root = answer.root();
        const qint64 error = readAnswerInt(root, u"errno");
        if (error != 0) {
            session.appendLog(refusalLine(state, error,
                                          {head + who.nickname + QStringLiteral("】家偷人失败:"),
                                           head + who.nickname + QStringLiteral("】家偷人失败。")}));
            return;
        }
        const AnswerValue& result = answerMember(root, u"result");
        const qint64 now = session.now();
        // Only the guest's values are cleared. Id and Level describe the chair itself and stay,
        // here and in the own chair below.
        state.editChair(session.OtherChair, [](ChairRecord& other) {
            other.GuestType = other.Ask = other.State = other.Ha = other.EndTime = 0;
            other.Min = other.Prop = other.Num = 0;
        });
        state.editChair(session.TargetChair, [&](ChairRecord& target) {
            target.GuestType = int32Of(readAnswerWhole(result, u"tp"));
            target.Ask = int32Of(readAnswerWhole(result, u"ac"));
            target.State = int32Of(readAnswerWhole(result, u"st"));
            target.Ha = int32Of(readAnswerWhole(result, u"ha"));
            // The answer gives the time left, the record holds an end time: with now at 1,000,000
            // and ot at 3600, EndTime becomes 1,003,600.
            target.EndTime = int32Of(now + int32Of(readAnswerWhole(result, u"ot")));
            target.Min = int32Of(readAnswerWhole(result, u"min"));
            target.Prop = int32Of(readAnswerWhole(result, u"prop"));
            target.Num = int32Of(readAnswerWhole(result, u"num"));
            // CheckAllOutFriend sets this mark on chairs it has collected from, so a newly placed
            // guest starts without it.
            target.Steal = false;
        });
        state.addEarning(Earning::Lures);
        session.appendLog(head + who.nickname + QStringLiteral("】第") + friendFloor + QStringLiteral("偷人成功。"));
    };
    runGameCall(session, call);
}

// One request collects the whole floor; the answer then lists, by chair id, what each chair gave.
// The ParseWork rows must still be those of the floor named in the parse layer, or the gains would
// find no matching chair.
void CheckAllOutFriend(GameSession& session)
{
    TalloContext& context = session.context;
    ShownState& state = context.state;
    Friend who;
    QString floor;
    context.ui.run([&] {
        who = currentFriend(session);
        floor = state.parseLayer().FriendFloor;
    });
    // Collect lines at a Pengyou friend carry the head "[校友]".
    const QString collect = who.qzone ? QStringLiteral("[空间]从好友【") : QStringLiteral("[校友]从好友【");
    const QString visit = who.qzone ? QStringLiteral("[空间]到好友【") : QStringLiteral("[校友]到好友【");
    const QString stem = collect + who.nickname + QStringLiteral("】家第") + floor;

    GameCall call = GameCall::post(who.qzone ? GameNetwork::Qzone : GameNetwork::Pengyou, GameService::Api,
                                   QStringLiteral("/?c=guest&a=checkAllOut"));
    call.lines = {{QStringLiteral("b"), session.BToken}, {QStringLiteral("floor_id"), floor}};
    call.failureLine = visit + who.nickname + QStringLiteral("】家第") + floor + QStringLiteral("层收东西失败。");
    call.handler = [&](const CallAnswer& answer) {
        const AnswerValue& root = answer.root();
        const qint64 error = readAnswerInt(root, u"errno");
        if (error != 0) {
            session.appendLog(refusalLine(state, error,
                                          {stem + QStringLiteral("楼层收获物品失败,错误:"),
                                           stem + QStringLiteral("楼层收获物品失败,错误未知。")}));
            return;
        }
        // Counted for an answer without an error, even if its result lists no chair; the log line
        // then reports 0 coins.
        state.addToCounter(Counter::checkAllTime, 1);
        state.addEarning(Earning::FriendCollections);
        qint64 coins = 0;
        QString harvest;
        const AnswerValue& result = answerMember(root, u"result");
        const std::vector<ChairRow>& work = state.chairRows(ChairList::ParseWork);
        for (const AnswerValue::Member& chair : result.members()) {
            const AnswerValue& value = chair.value;
            // The first member's value is taken off the chair whatever its name. A chair answering
            // {"g":120} gives amount 120 and 120 coins; {"101":3} gives amount 3 and three of prop
            // 101.
            const qint64 amount = wholeValue(firstMember(value));
            if (value.member(u"g")) {
                coins += readAnswerInt(value, u"g");
            } else {
                // The prop whose id reads exactly as the name: "0101" or "+101" is no prop 101.
                const QString& propId = value.members().front().name;
                bool ok = false;
                const qint32 id = propId.toInt(&ok);
                ok = ok && QString::number(id) == propId;
                // An unknown prop is left out of the log line, but its amount is still taken off
                // the chair below.
                if (const PropEntry* prop = ok ? state.findProp(id) : nullptr)
                    harvest += prop->name + QString::number(amount) + QStringLiteral("个,");
            }
            // Chair ids arrive as member names, so they are compared as text. A chair not in the
            // list changes no record, though its coins still count.
            for (size_t i = 0; i < work.size(); ++i) {
                if (work[i].record && QString::number(work[i].record->Id) == chair.name) {
                    state.editChair(state.chairRef(ChairList::ParseWork, int(i)), [amount](ChairRecord& c) {
                        // With EndTime at 0 and Steal set, CollectAtFriendIfDue no longer finds
                        // this chair due, even when items remain: Num 10 less an amount of 4
                        // leaves 6.
                        c.EndTime = 0;
                        c.Num = int32Of(qint64(c.Num) - amount);
                        c.Steal = true;
                    });
                    break;
                }
            }
        }
        // The edit below dereferences the balance, so an unset one has to stop the handler first.
        if (!state.userInfo().MyGB)
            throw CallError("the coin balance is not known");
        state.editUserInfo([coins](UserInfo& user) { user.MyGB = *user.MyGB + coins; });
        state.addToCounter(Counter::MBAdd, coins);
        session.appendLog(stem + QStringLiteral("楼层收获:") + harvest + QStringLiteral("金币") +
                          QString::number(coins) + QStringLiteral("个。"));
    };
    runGameCall(session, call);
}
