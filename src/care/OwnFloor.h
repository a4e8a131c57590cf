#pragma once

#include "state/ShownState.h"

#include <QString>

struct GameSession;

// What the own-floor calls read of the window before they send (taken on the UI thread).
struct OwnFloorView {
    QString floorId;                    // the selected MyFloors entry's value
    std::optional<ChairRecord> current; // CurrentChair (a work chair)
    std::optional<ChairRecord> target;  // TargetChair (a rest chair)
};
OwnFloorView ReadOwnFloorView(GameSession& session);

// A chair the driver chose from its own reading of the floor, passed to the call that acts on it so the
// call need not read the window again: the selected floor's id, the chair's row and its record as read.
struct ChosenChair {
    QString floorId;
    RowRef row;
    ChairRecord record;
};
