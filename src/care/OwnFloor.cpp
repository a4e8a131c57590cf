#include "care/OwnFloor.h"

#include "core/HandOver.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"

#include <algorithm>
#include <limits>

OwnFloorView ReadOwnFloorView(GameSession& session)
{
    OwnFloorView view;
    session.context.ui.run([&] {
        TalloStore& store = session.context.store;
        const OwnFloorInfo& own = store.ownFloor();
        if (own.selectedFloor >= 0 && own.selectedFloor < own.MyFloors.size())
            view.floorId = own.MyFloors[own.selectedFloor].value;
        if (const ChairRecord* c = store.chair(session.CurrentChair))
            view.current = *c;
        if (const ChairRecord* t = store.chair(session.TargetChair))
            view.target = *t;
    });
    return view;
}

qint32 Int32Of(qint64 value)
{
    return static_cast<qint32>(
        std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}
