#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class AnswerValue;
struct GameSession;

// The session bootstrap: from the sign-in's cookies to everything a game call needs. The worker's
// construction runs these with the game file steps between them, in the game's order; each writes
// at most one line and never stops the next.

// GTk from the "skey" cookie of QQCookie.
void DeriveGTk(GameSession& session);
// The value of the cookie named exactly "skey" in a cookie string ("name=value; name=value"), wherever
// it stands; nothing when there is none. A double-quoted run in a value belongs to that value even
// when it holds ";" (a quoted skey keeps its quotes).
std::optional<QByteArray> skeyOf(const QByteArray& cookies);
// The hash of a skey: h = h * 33 + byte over the unsigned bytes from 5381, modulo 2^32, top bit cleared.
QString gtkOf(const QByteArray& skey);
// OpenId and OpenKey from the Qzone open-info service.
void ExchangeOpenKey(GameSession& session);
// The Qzone start page: GameCookie, then the init object read by ReadUserBasicInfo.
void OpenQzoneStartPage(GameSession& session);
// The init object of a Qzone start page as JSON text ("{" … "}"): the object literal that
// "function initWorld(){ var init = {…}; return init;" gives, taken greedily up to the last "};"
// on its line. Nothing when the page has no such function.
std::optional<QByteArray> initWorldObject(const QByteArray& page);
// The Pengyou start page: PengyouCookie.
void OpenPengyouStartPage(GameSession& session);

// The handler of the start page's init object (UI thread): the basic information tab, MyFloors and
// the floor-kind flags, GameUid, then the daily events the session has wired in.
void ReadUserBasicInfo(GameSession& session, const AnswerValue& init);
