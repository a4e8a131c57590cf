#pragma once

struct GameSession;

// The calls on guests of the own current floor (the selected MyFloors entry): collect, move from a
// rest chair to a work chair, serve, and the fortune baby's invitation and placement. They act on
// the session's CurrentChair (a work chair) and TargetChair (a rest chair).
void CheckAllOutOwn(GameSession& session);
void MoveGuest(GameSession& session);
void ServiceGuest(GameSession& session);
void GoderGetGuest(GameSession& session);
void GoderInviteGuest(GameSession& session);
