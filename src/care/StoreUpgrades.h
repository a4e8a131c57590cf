#pragma once

#include "care/ChosenChair.h"

#include <QString>

struct GameSession;

// The calls that spend coins on the own current floor, each given what the driver chose from its own
// reading of the floor: nothing of the window is read before it is sent. None changes the coin balance:
// the driver takes the price of a purchase made off itself. Each says whether the game accepted it (its
// success path ran), so the driver takes off and books only real purchases. A refusal for want of coins
// is noted in the session's refusedForCoins under the purchase's name below (and a purchase made clears
// its name), so the same purchase is not asked for again before the balance it lacked has grown.
bool UpgradeRestChair(GameSession& session, const ChosenChair& rest); // which becomes TargetChair
bool OpenRestChair(GameSession& session, const QString& floorId);
bool UpgradeWorkChair(GameSession& session, const ChosenChair& work); // which becomes CurrentChair
bool OpenWorkChair(GameSession& session, const QString& floorId);
bool UpStar(GameSession& session, const QString& floorId);
// Ten of the prop the guest of the chosen work chair asks for. Its price is not in the tables: the
// purchase goes into the earnings with the cost the answer gives, when it gives one.
bool BuyProp(GameSession& session, const ChosenChair& work);

// The names purchases are kept under in refusedForCoins: the call and what sets its price.
namespace Purchase {
QString upStar(qint64 star);
QString openWorkChair(qint64 chairsNow);
QString openRestChair(qint64 chairsNow);
QString upgradeWorkChair(qint64 level);
QString upgradeRestChair(qint64 level);
QString buyProp(qint64 propId);
} // namespace Purchase
