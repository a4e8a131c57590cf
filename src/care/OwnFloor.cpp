/*
 * Copies the selected floor's id and the session's two chairs out of the shown state in one
 * UI-thread pass, so callers keep values, not pointers into it.
 */
#include "care/OwnFloor.h"

#include "core/HandOver.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"

OwnFloorView ReadOwnFloorView(GameSession& session)
{
    OwnFloorView view;
    session.context.ui.run([&] {
        const ShownState& state = session.context.state;
        const OwnFloorInfo& own = state.ownFloor();
        // A negative or outdated index, such as 2 with two floors, leaves floorId empty.
        if (own.selectedFloor >= 0 && own.selectedFloor < own.MyFloors.size())
            view.floorId = own.MyFloors[own.selectedFloor].value;
        if (const ChairRecord* c = state.chair(session.CurrentChair))
            view.current = *c;
        if (const ChairRecord* t = state.chair(session.TargetChair))
            view.target = *t;
    });
    return view;
}
