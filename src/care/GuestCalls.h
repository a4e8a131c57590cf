#pragma once

#include "care/OwnFloor.h"

struct GameSession;

// The calls on guests of the own current floor (the selected MyFloors entry): collect, move from a
// rest chair to a work chair, serve, and the fortune baby's invitation and placement. They act on
// the session's CurrentChair (a work chair) and TargetChair (a rest chair).
void CheckAllOutOwn(GameSession& session);
void MoveGuest(GameSession& session);
// Moves the guest of the chosen rest chair onto the chosen work chair, which become TargetChair and
// CurrentChair; nothing of the window is read before it is sent.
void MoveGuest(GameSession& session, const ChosenChair& rest, const ChosenChair& work);
void ServiceGuest(GameSession& session);
// Serves the chosen work chair, which becomes CurrentChair; nothing of the window is read before it is sent.
void ServiceGuest(GameSession& session, const ChosenChair& chair);
void GoderGetGuest(GameSession& session);
void GoderInviteGuest(GameSession& session);
