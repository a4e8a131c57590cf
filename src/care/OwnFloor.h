#pragma once

#include "store/TalloStore.h"

#include <QString>

struct GameSession;

// What the own-floor calls read of the window before they send (taken on the UI thread).
struct OwnFloorView {
    QString floorId;                    // the selected MyFloors entry's value
    std::optional<ChairRecord> current; // CurrentChair (a work chair)
    std::optional<ChairRecord> target;  // TargetChair (a rest chair)
};
OwnFloorView ReadOwnFloorView(GameSession& session);
