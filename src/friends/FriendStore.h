#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class AnswerValue;
struct ChairRecord;
struct GameSession;

// Reading one floor of a friend: the worker's visit into the hidden parse layer, and the viewer
// behind the friend building tab.

// The floor in _FriendFloor of CurrentFriend, on the friend's network (worker thread).
void EnterFriendStore(GameSession& session);
// Its handler (UI thread).
void EnterFriendStoreAnswer(GameSession& session, const AnswerValue& answer);
// The viewer (asked by the window, run by the worker between its calls): its own answer document, no
// log line, no counter; every failure is silent.
void ViewFriendFloor(GameSession& session, const QString& floorId, bool qzone);

// A friend's floors in text order: every "id|type" pair of the record's Floors.
struct FriendFloor {
    QString id;
    int type = 0;
};
std::vector<FriendFloor> friendFloorPairs(const QByteArray& floors);

// One member of a friend floor's "chairs": id, x, y and lv must be there; every value is read as a
// whole number whatever its JSON type.
ChairRecord readFriendChair(const AnswerValue& chair, qint64 now);
