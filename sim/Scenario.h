#pragma once

#include <QByteArray>
#include <QString>

namespace tallosim {

class WorldState;
class WorldClock;

// A scenario puts the world into an exact state; loading one replaces every account, user, floor
// and session. A JSON document:
//
// {
//   "time": 1300000000,          world clock (Unix seconds); times below marked "In" count from it
//   "holdClock": true,           stop the clock (false: let it run)
//   "arrivals": false,           no new guests arrive anywhere (default true)
//   "seed": 7,                   the world's dice
//   "accounts": [ { "uin": "10001", "password": "secret1", "pictureCode": false, "uid": 500001,
//                   "code": "ABCD" } ],          code: the picture every /check shows (default: new each time)
//   "users": [ {
//       "uid": 500001, "nickname": "…", "sex": 1, "exp": 0, "score": 0, "gb": 5000, "diamond": 0, "mb": 0,
//       "networks": ["qzone", "pengyou"], "autoplay": false,  autoplay: the world plays the floors itself
//       "hire": 1, "milk": 1, "cards": 3, "cardsTurned": 0, "task": 4, "taskClaimed": 0, "lures": 0,
//       "goderReadyIn": 0, "goderLevel": 1, "props": { "101": 3 },
//       "qzoneFriends": [500101], "pengyouFriends": [500102],
//       "floors": [ { "id": 5000011, "kind": 1, "name": "…", "exp": 0, "star": 1,
//                     "arrivals": true, "nextArrivalIn": 600,
//                     "chairs": [ { "id": 1001, "x": 1, "lv": 1, "lu": false,
//                                   "guest": { "gid": 90001, "tp": 1, "ac": 101, "st": 1, "ha": 30,
//                                              "endsIn": 600, "min": 0, "prop": 0, "num": 0,
//                                              "clearIn": 0, "collectedBy": [500101] } } ] } ] } ],
//   "errorTexts": { "181": "…" }  CH.xml's error table serves these texts for those refusal numbers
// }
//
// Every member is optional except the ids; a guest's "ac" defaults to the prop its type asks for.
bool applyScenario(const QByteArray& json, WorldState& state, WorldClock& clock, QString* error);

// The demo world: the demo account (no picture code), an account with a picture code, and friends on
// both networks whose floors live by themselves. friends > 0 builds that many generated friends instead.
void buildDemoWorld(WorldState& state, qint64 now, int friends);

namespace demo {
constexpr const char* kAccount = "10001";
constexpr const char* kPassword = "tallo123";
constexpr qint64 kUid = 500001;
constexpr const char* kCodeAccount = "10002";
constexpr const char* kCodePassword = "picture88";
constexpr qint64 kCodeUid = 500002;
} // namespace demo

} // namespace tallosim
