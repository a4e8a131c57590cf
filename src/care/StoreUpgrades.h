#pragma once

#include "care/OwnFloor.h"

struct GameSession;

// The calls that spend coins on the own current floor. None changes the coin balance: the driver
// takes the prices off itself. Each says whether the game accepted it (its success path ran), so the
// driver notes only real purchases in the earnings.
bool UpgradeRestChair(GameSession& session);                          // TargetChair
bool UpgradeRestChair(GameSession& session, const ChosenChair& rest); // which becomes TargetChair
bool OpenRestChair(GameSession& session);
bool UpgradeWorkChair(GameSession& session);                          // CurrentChair
bool UpgradeWorkChair(GameSession& session, const ChosenChair& work); // which becomes CurrentChair
bool OpenWorkChair(GameSession& session);
bool UpStar(GameSession& session);
// Ten of CurrentChair's Ask prop. Its price is not in the tables: the purchase goes into the
// earnings with the cost the answer gives, when it gives one.
bool BuyProp(GameSession& session);
