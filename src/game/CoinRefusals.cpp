/*
 * Links a refusal's error text to the balance it blames, then keeps that balance per purchase as
 * the mark to outgrow.
 */
#include "game/CoinRefusals.h"

#include "game/ErrorText.h"
#include "state/ShownState.h"

std::optional<Balance> shortOf(const ShownState& state, qint64 number)
{
    const std::optional<QString> text = errorText(state, number);
    // "道具不足" and "楼层等级不足" are short of something else; only a currency ("…币") counts.
    if (!text || !text->contains(QStringLiteral("不足")) || !text->contains(u'币'))
        return std::nullopt;
    // Building coins are tested first because their name also ends in 币; any other currency text
    // counts as Coins.
    return text->contains(QStringLiteral("楼币")) ? Balance::BuildingCoins : Balance::Coins;
}

Balances Balances::of(const UserInfo& user)
{
    return Balances{user.MyGB, user.MyMB};
}

void CoinRefusals::refused(const QString& purchase, Balance lacking, const Balances& now)
{
    m_refused.insert(purchase, Refusal{lacking, now.of(lacking)});
}

bool CoinRefusals::holds(const QString& purchase, const Balances& now) const
{
    const auto found = m_refused.constFind(purchase);
    if (found == m_refused.constEnd())
        return false;
    const std::optional<qint64> balance = now.of(found->lacking);
    if (!balance)
        return true;
    // Equality still holds: refused at 500, a purchase waits at 500 and is free at 501.
    return found->balance && *balance <= *found->balance;
}
