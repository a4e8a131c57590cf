#pragma once

#include <QtGlobal>

class AnswerValue;
class ShownState;
struct GameSession;

// The snapshot of one own floor: the tab "我的大楼" with the floor's labels, the fortune baby and the
// two chair lists, each row carrying its ChairRecord.

// The most chairs a list of a floor read may hold. A floor of the game has a few dozen at most; a floor
// with more is refused as the failure of its read, the part laid out before that left as it is.
constexpr int MaxOwnChairsPerList = 1000;

// Reads the floor and lays it out. From the worker's own care its answer goes to the session's Answer;
// asked by the floor selector (a request the worker runs at a pause point) it keeps an answer document of
// its own, so what the worker's last call left there is still there after. True when the floor was laid out whole;
// after a refusal or a failure the window may still show another floor's figures (or part of this one's), which nothing
// may act on.
bool ReadOwnStore(GameSession& session, qint32 floorId);
// Its handler (UI thread).
void ApplyOwnStore(GameSession& session, const AnswerValue& answer);
// MyFloorLv and Exp2 from MyFloorExp (also what a click on MyFloorExp does). Nothing while the
// experience is not known.
void FloorExpToLv(ShownState& state);
// The level (1 and up) and the experience left over for a floor experience.
struct FloorLevel {
    qint64 level = 1;
    qint64 left = 0;
};
FloorLevel floorLevelOf(qint64 experience);
