#pragma once

#include "care/ChosenChair.h"

#include <QString>

#include <optional>

struct GameSession;

// The calls on guests of the own current floor (the selected MyFloors entry): collect, move from a
// rest chair to a work chair, serve, and the fortune baby's invitation and placement. Each is given what
// the driver chose from its own reading of the floor; nothing of the window is read before it is sent.
// The answers act on the session's CurrentChair (a work chair) and TargetChair (a rest chair).

// Collects what finished guests left on the work chairs of the floor `floorId`.
void CheckAllOutOwn(GameSession& session, const QString& floorId);
// Moves the guest of the chosen rest chair onto the chosen work chair (none: the game is named no work
// chair), which become TargetChair and CurrentChair. A rest chair without a guest sends nothing.
void MoveGuest(GameSession& session, const ChosenChair& rest, const std::optional<ChosenChair>& work);
// Serves the chosen work chair, which becomes CurrentChair.
void ServiceGuest(GameSession& session, const ChosenChair& chair);
// The fortune baby's guest: invited, then placed on a rest chair of the floor `floorId` (TargetChair).
void GoderGetGuest(GameSession& session, const QString& floorId);
void GoderInviteGuest(GameSession& session, const QString& floorId);
