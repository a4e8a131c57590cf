/*
 * Walks the friend list once, enters every floor of each friend that is due, collects there if
 * something is ready, and works out when to come back. The friend being handled is kept in the
 * session and the floor in the parse layer, and the collecting and updating steps read both from
 * there, so they only make sense right after a floor was entered. Two times are kept per friend:
 * one from the work chairs, which decides when this walk visits again, and one from the rest
 * chairs.
 */
#include "friends/FriendScan.h"

#include "core/HandOver.h"
#include "friends/FriendLure.h"
#include "friends/FriendStore.h"
#include "game/GameSession.h"
#include "game/GameTables.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A time this many minutes after `from`, kept within the records' 32 bits whatever the settings say.
qint32 minutesAfter(qint64 from, qint32 m)
{
    // Multiplied in 64 bits before narrowing: 100,000,000 minutes are 6,000,000,000 seconds, which
    // a 32-bit product could not hold.
    return int32Of(from + qint64(m) * 60);
}

} // namespace

void ScanFriends(GameSession& session)
{
    TalloContext& context = session.context;
    ShownState& state = context.state;
    int count = 0;
    context.ui.run([&] { count = int(state.friendRows().size()); });
    for (int row = 0; row < count; ++row) {
        // One copy of the settings serves the pause and the due time of this friend; the later
        // delays fetch them afresh.
        const TimeSettings timing = context.timeSettings.get();
        bool skip = false;
        bool white = false;
        qint32 actionTime = 0;
        QByteArray floors;
        context.ui.run([&] {
            // Set before any test, so it also moves on to friends that are then skipped.
            session.CurrentFriend = state.friendRef(row);
            const FriendRecord* f = state.friendRecord(session.CurrentFriend);
            if (!f) {
                skip = true;
                return;
            }
            white = f->White;
            actionTime = f->ActionTime;
            floors = f->Floors;
        });
        if (skip || white)
            continue;
        // The count lives in the session and carries over from one walk to the next. It includes
        // friends that turn out not to be due, but not White ones. With ScanNum at 3, the pause
        // comes before the third friend is handled, and counting restarts at 0.
        if (++session.ScanCount >= timing.ScanNum) {
            session.ScanCount = 0;
            session.delay(qint64(timing.TimeSleep) * 1000);
        }
        // Taken after the possible pause, so the due test does not use an old time. A friend with
        // no stored time (0) is read at once.
        const qint32 now = session.now();
        if (actionTime > 0 && actionTime > now)
            continue; // not due
        // With TimeNext at 30, a time 10 minutes past moves to 20 minutes ahead, and one 60
        // minutes past is still 30 minutes past.
        if (actionTime > 0) {
            // Pushed from the stored value, not from now: a friend due long ago is due again soon.
            context.ui.post([&state, ref = session.CurrentFriend, due = minutesAfter(actionTime, timing.TimeNext)] {
                state.editFriend(ref, [due](FriendRecord& f) { f.ActionTime = due; });
            });
        }
        // Every floor is read, whatever its shop type.
        for (const FriendFloor& floor : friendFloorPairs(floors)) {
            context.ui.post([&state, id = floor.id] {
                state.editParseLayer([&id](ParseLayerInfo& layer) { layer.FriendFloor = id; });
            });
            EnterFriendStore(session);
            session.delay(qint64(context.timeSettings.get().TimeAction) * 1000);
            // Collecting comes before the updates because it sets EndTime to 0 on the collected
            // chairs. In the other order their past ends would make the friend due again at once.
            CollectAtFriendIfDue(session);
            UpdateActionTime(session);
            UpdateLeaveTime(session);
        }
        session.delay(qint64(context.timeSettings.get().TimeScan) * 1000);
    }
}

// One qualifying chair is enough, because the request collects the whole floor.
void CollectAtFriendIfDue(GameSession& session)
{
    TalloContext& context = session.context;
    const qint32 now = session.now();
    bool due = false;
    context.ui.run([&] {
        for (const ChairRow& row : context.state.chairRows(ChairList::ParseWork)) {
            if (!row.record)
                continue;
            const ChairRecord& c = *row.record;
            // Left items need a surplus and no earlier collection: with Min 6, Num 7 qualifies and
            // Num 6 does not. In other states the end must be set and already past.
            const bool qualifies =
                c.State == GuestState::LeftItems ? !c.Steal && c.Num > c.Min : c.EndTime > 0 && c.EndTime < now;
            if (qualifies) {
                due = true;
                return;
            }
        }
    });
    if (!due)
        return;
    CheckAllOutFriend(session);
    session.delay(qint64(context.timeSettings.get().TimeAction) * 1000);
}

// Runs once per floor, so the floors of one friend are merged into a single time. The friend and
// the time are captured by value because the session moves on to other rows.
void UpdateActionTime(GameSession& session)
{
    TalloContext& context = session.context;
    const qint32 now = session.now();
    const qint32 next = context.timeSettings.get().TimeNext;
    context.ui.post([&state = context.state, ref = session.CurrentFriend, now, next] {
        // The earliest end among guests still at work; a past end makes the friend due again at once.
        qint32 limit = minutesAfter(now, next);
        // An EndTime of 0 is no end and is ignored; with no guest at work the limit stays at
        // TimeNext minutes from now.
        for (const ChairRow& row : state.chairRows(ChairList::ParseWork)) {
            if (row.record && row.record->State < 4 && row.record->EndTime > 0 && row.record->EndTime < limit)
                limit = row.record->EndTime;
        }
        state.editFriend(ref, [now, limit](FriendRecord& f) {
            // While the stored time lies ahead, a floor can only bring it nearer: 20 minutes ahead
            // stays when this floor says 30, and becomes 10 when it says 10. A time already
            // reached is replaced.
            if (f.ActionTime > now)
                f.ActionTime = std::min(f.ActionTime, limit);
            else
                f.ActionTime = limit;
        });
    });
}

void UpdateLeaveTime(GameSession& session)
{
    TalloContext& context = session.context;
    const qint32 now = session.now();
    const qint32 next = context.timeSettings.get().TimeNext;
    context.ui.post([&state = context.state, ref = session.CurrentFriend, now, next] {
        // Types 1 to 4 map to Check[0] to Check[3]. An unset or other type is not filtered out; a
        // type that is not checked leaves LeaveTime and Need as they were.
        const ParseLayerInfo& layer = state.parseLayer();
        // Only floors of a shop type the user owns: guests of other types could not be lured.
        if (layer.FriendFloorType && *layer.FriendFloorType >= 1 && *layer.FriendFloorType <= 4 &&
            !layer.Check[size_t(*layer.FriendFloorType - 1)])
            return;
        qint32 limit = minutesAfter(now, next);
        for (const ChairRow& row : state.chairRows(ChairList::ParseSleep)) {
            if (row.record && row.record->GuestType > 0 && row.record->EndTime > 0 && row.record->EndTime < limit)
                limit = row.record->EndTime;
        }
        state.editFriend(ref, [now, limit](FriendRecord& f) {
            // Written only when the old time has been reached or this floor has an earlier end.
            // Need is set along with it and is not cleared here.
            if (f.LeaveTime <= now || limit < f.LeaveTime) {
                f.LeaveTime = limit;
                f.Need = true;
            }
        });
    });
}
