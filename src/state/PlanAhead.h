#pragma once

#include "state/WorkPlan.h"

#include <QtGlobal>

#include <vector>

struct FriendRow;
struct OwnFloorInfo;

// The earliest wake time: nextCareTime, shortened by the ActionTime of every friend that has one
// and is not protected.
qint32 earliestWakeTime(qint32 nextCareTime, const std::vector<FriendRow>& friends);

// The plan from the shown state's data: the care time and its reason, the fortune baby's ready time
// (OwnFloorInfo::MyGoder) and the friend rows. A friend due before the wake time is visited by the
// pass that starts then; one never visited (ActionTime 0) as well. Ties keep the roster's order,
// which is the order the scan walks.
WorkPlan planAhead(qint32 now, qint32 nextCareTime, const CareDue& care, const OwnFloorInfo& ownFloor,
                   const std::vector<FriendRow>& friends, int friendCount = 5);
