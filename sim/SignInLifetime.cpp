/*
 * Tracks which tokens belong to one sign-in and whether it is over. begin() stamps a token with
 * its start time and the current generation; derive() copies that stamp to a child token, so both
 * run out together. endAll() only raises the generation, and ended() compares stamps when asked.
 * The mutex guards all of it.
 */
#include "SignInLifetime.h"

namespace tallosim {

void SignInLifetime::setLifetime(qint64 seconds)
{
    std::lock_guard lock(m_mutex);
    m_lifetime = seconds > 0 ? seconds : 0;
}

qint64 SignInLifetime::lifetime() const
{
    std::lock_guard lock(m_mutex);
    return m_lifetime;
}

void SignInLifetime::endAll()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
}

void SignInLifetime::begin(const QString& token, qint64 now)
{
    std::lock_guard lock(m_mutex);
    m_tokens[token] = Begun{now, m_generation};
}

void SignInLifetime::derive(const QString& token, const QString& parent)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_tokens.find(parent);
    if (it != m_tokens.end())
        m_tokens[token] = it->second;
}

bool SignInLifetime::ended(const QString& token, qint64 now) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_tokens.find(token);
    if (it == m_tokens.end())
        return false;
    // The generation is compared first, so endAll() also ends sign-ins whose lifetime is 0,
    // meaning unlimited.
    if (it->second.generation != m_generation)
        return true;
    return m_lifetime > 0 && now >= it->second.at + m_lifetime;
}

} // namespace tallosim
