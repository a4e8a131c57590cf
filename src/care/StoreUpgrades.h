#pragma once

struct GameSession;

// The calls that spend coins on the own current floor. None changes the coin balance: the driver
// takes the prices off itself.
void UpgradeRestChair(GameSession& session); // TargetChair
void OpenRestChair(GameSession& session);
void UpgradeWorkChair(GameSession& session); // CurrentChair
void OpenWorkChair(GameSession& session);
void UpStar(GameSession& session);
void BuyProp(GameSession& session); // ten of CurrentChair's Ask prop
