#pragma once

#include <QtGlobal>

#include <map>

struct GameSession;

// Luring a guest from a friend's rest chair onto an own empty rest chair, and collecting what
// finished guests left on a friend's work chairs (worker thread; handlers on the UI thread).

// The lure walks of one own-care pass that found no guest. A walk reads every matching floor of every
// friend, so asking again for the same shop kind and a free chair of no higher level would read the
// same floors for the same answer: once per empty chair that is a request storm that gains nothing.
class LureMisses {
public:
    // A walk for this shop kind and a free chair of this level would find nothing new.
    bool covers(qint32 storeType, qint32 level) const;
    void note(qint32 storeType, qint32 level);

private:
    std::map<qint32, qint32> m_level; // shop kind → the highest free-chair level a walk found nothing for
};

enum class LureOutcome {
    NoFreeChair, // no own rest chair without a guest: nothing sent, nothing written
    Skipped,     // a walk of this pass already found nothing for such a chair: no floor read again
    NoCandidate, // the friends' floors were read and no guest qualified ("当前没有可偷用户。")
    Lured,       // a guest was found and the lure asked for (whatever the answer said)
};

// With `misses`, a walk that the pass's earlier walks cover is skipped, and a walk that finds nothing
// is noted there.
LureOutcome StealFromFriends(GameSession& session, LureMisses* misses = nullptr);
void StealGuest(GameSession& session);
void CheckAllOutFriend(GameSession& session);
