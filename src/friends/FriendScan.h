#pragma once

struct GameSession;

// The friend half of every pass: one walk over the roster, reading each due friend's floors,
// collecting where something is ready and moving the friend's next times (worker thread).
void ScanFriends(GameSession& session);
// From the floor just read into the parse layer.
void CollectAtFriendIfDue(GameSession& session);
void UpdateActionTime(GameSession& session);
void UpdateLeaveTime(GameSession& session);
