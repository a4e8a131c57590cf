#pragma once

struct GameSession;

// Luring a guest from a friend's rest chair onto an own empty rest chair, and collecting what
// finished guests left on a friend's work chairs (worker thread; handlers on the UI thread).
void StealFromFriends(GameSession& session);
void StealGuest(GameSession& session);
void CheckAllOutFriend(GameSession& session);
