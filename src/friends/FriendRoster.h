#pragma once

#include <QString>
#include <QStringView>

class AnswerValue;
class LongAnswer;
class GameCaller;
class ShownState;
struct GameSession;

// The friends of both networks, one row each in the shown state's friend list, and the cache file that
// carries their times and protection from one run to the next.

// Both lists, duplicate removal, then the cache: what the worker's construction runs.
void LoadFriendRoster(GameSession& session);
void RefreshQzoneFriend(GameSession& session);
void RefreshPengyouFriend(GameSession& session);
// Handlers (UI thread): the Qzone list replaces every row, the Pengyou list appends. The calls read the
// answer as a LongAnswer whose list is FriendListMember, one friend at a time; the same rows come from
// the whole answer as a tree.
inline constexpr QStringView FriendListMember = u"result";
void refreshQzoneFriendList(GameSession& session, LongAnswer& answer);
void refreshPengyouFriendList(GameSession& session, LongAnswer& answer);
void RefreshQzoneFriendAnswer(GameSession& session, const AnswerValue& answer);
void RefreshPengyouFriendAnswer(GameSession& session, const AnswerValue& answer);
// One row per uid; of a friend on both networks the Qzone row stays (UI thread).
void RemoveDuplicateFriends(GameCaller& caller);

// "tallo/<QQ>/Friend.xml" in the data folder; empty for an account that cannot name a file.
QString FriendCacheFile(const QString& qq);
// Puts the stored times and flags back on the rows still in the list.
void LoadFriendCache(GameSession& session);
// Writes every row to the cache file. What is kept of the rows is taken in one hand-over to the UI
// thread, where they are changed, so none is read half-changed; the file is written on the calling
// thread (the worker's: every save goes through it, so two never overlap).
void SaveFriendCache(GameSession& session);
