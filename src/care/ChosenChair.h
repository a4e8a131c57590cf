#pragma once

#include "state/ShownState.h"

#include <QString>

// A chair the driver chose from its own reading of the floor, passed to the call that acts on it so the
// call need not read the window again: the selected floor's id, the chair's row and its record as read.
struct ChosenChair {
    QString floorId;
    RowRef row;
    ChairRecord record;
};
