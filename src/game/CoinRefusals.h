#pragma once

#include <QHash>
#include <QString>

#include <optional>

class ShownState;
struct UserInfo;

// The two balances a purchase can be short of: the coins (MyGB, "金币") and the building coins
// (MyMB, "楼币").
enum class Balance { Coins, BuildingCoins };

// Which balance the error table's text for `number` says is too low ("楼币不足", "金币不足" and their
// like), or nothing when the text names no want of coins or the table does not know the number.
std::optional<Balance> shortOf(const ShownState& state, qint64 number);

// The balances as one look at the user's data saw them.
struct Balances {
    std::optional<qint64> coins;
    std::optional<qint64> buildingCoins;
    static Balances of(const UserInfo& user);
    std::optional<qint64> of(Balance which) const { return which == Balance::Coins ? coins : buildingCoins; }
};

// Purchases the game refused for want of coins, each with the balance it lacked as it stood then. Asked
// again at that balance, the game gives the same answer, pass after pass: such a purchase waits until the
// balance has grown past it. A purchase is named by its call and what sets its price (the star raised
// from, the chairs its list holds, the chair's level, the prop), so chairs of one level share one refusal.
// Kept on the UI thread: the answer handlers note refusals, the own-care driver's looks read them.
class CoinRefusals {
public:
    void refused(const QString& purchase, Balance lacking, const Balances& now);
    void made(const QString& purchase) { m_refused.remove(purchase); }
    // True while `purchase` stands refused and the balance it lacked has not grown since (a balance not
    // known counts as not grown).
    bool holds(const QString& purchase, const Balances& now) const;
    bool isEmpty() const { return m_refused.isEmpty(); }

private:
    struct Refusal {
        Balance lacking;
        std::optional<qint64> balance;
    };
    QHash<QString, Refusal> m_refused;
};
