#pragma once

#include <QtGlobal>

// The own floor's rules of time and error that the care calls and the driver follow.
namespace CareRules {
// serviceGuest's error number when the user holds none of the prop the guest asks for.
constexpr qint64 MissingPropError = 114;
// A care pass makes the next one due at most this long after it starts (one and a half hours).
constexpr qint32 RoundSeconds = 5400;
// The fortune baby is ready again this long after its previous ready time (three hours).
constexpr qint32 GoderSeconds = 10800;
// Every this many services the service task's bonus is claimed.
constexpr qint64 ServicesPerTaskBonus = 5;
constexpr int ServiceTaskId = 1000;
} // namespace CareRules
