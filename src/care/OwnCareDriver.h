#pragma once

#include <QtGlobal>

struct GameSession;

// Own care: every own floor in turn — its snapshot, then the star, collecting, opening and filling
// work chairs, serving, the next care time, opening and upgrading rest chairs — against the price
// and target tables and a running coin balance. Leaves NextCareTime at the next moment care is due.
void CareForOwnFloors(GameSession& session);

// The tables, as data.
namespace OwnCareTables {
// The price of raising this star (0: never).
qint64 starPrice(qint64 star);
qint64 workChairsWanted(qint64 star);
qint64 restChairsWanted(qint64 star);
// The price of opening one more chair when the list holds `count` (0: no opening).
qint64 workChairOpenPrice(qint64 count);
qint64 restChairOpenPrice(qint64 count);
// The price of raising a chair of this level (0: no upgrade).
qint64 chairUpgradePrice(qint64 level);
} // namespace OwnCareTables
