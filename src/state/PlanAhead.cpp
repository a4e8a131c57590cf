/*
 * Computes when the next pass starts and which friends come up first, from values passed in;
 * nothing is stored between calls. planAhead() takes the wake time from earliestWakeTime(), raises
 * each friend's time to at least that pass, then sorts and cuts the list.
 */
#include "state/PlanAhead.h"

#include "state/ShownState.h"

#include <algorithm>
#include <utility>

qint32 earliestWakeTime(qint32 nextCareTime, const std::vector<FriendRow>& friends)
{
    qint32 wake = nextCareTime;
    for (const FriendRow& row : friends) {
        if (!row.record)
            continue;
        const FriendRecord& f = *row.record;
        if (f.ActionTime > 0 && !f.White && f.ActionTime < wake)
            wake = f.ActionTime;
    }
    return wake;
}

WorkPlan planAhead(qint32 now, qint32 nextCareTime, const CareDue& care, const OwnFloorInfo& ownFloor,
                   const std::vector<FriendRow>& friends, int friendCount)
{
    WorkPlan plan;
    plan.plannedAt = now;
    plan.careTime = nextCareTime;
    plan.care = care;
    plan.wakeTime = earliestWakeTime(nextCareTime, friends);
    // A time already past counts as now. With now 1000, care at 1500 and a friend at 1200, the
    // pass starts at 1200: a friend with ActionTime 0 is listed at 1200, one at 1800 keeps 1800.
    const qint32 firstPass = std::max(plan.wakeTime, now);
    const qint32 careAt = std::max(nextCareTime, now);
    // The fortune baby fills an empty chair only once its time has come (the driver skips it before).
    plan.fortuneBabyReady =
        care.kind == CareDue::Kind::EmptyChair && ownFloor.MyGoder > 0 && ownFloor.MyGoder <= careAt;

    std::vector<FriendDue> due;
    for (const FriendRow& row : friends) {
        if (!row.record || row.record->White)
            continue;
        const FriendRecord& f = *row.record;
        due.push_back(FriendDue{f.Nickname, f.Uid, f.isQzone(), std::max(f.ActionTime, firstPass)});
    }
    // Stable: equal times keep the roster's order, the order the scan walks.
    std::stable_sort(due.begin(), due.end(), [](const FriendDue& a, const FriendDue& b) { return a.time < b.time; });
    // The count is raised to 0 before the cast, since a negative one would become a huge size_t.
    due.resize(std::min(due.size(), size_t(std::max(friendCount, 0))));
    plan.friends = std::move(due);
    return plan;
}
