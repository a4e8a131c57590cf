#pragma once

#include <QString>

#include <map>
#include <mutex>

namespace tallosim {

// How long a QQ sign-in lives in the world. A sign-in begins with its skey; the open key exchanged
// with that skey and the game sessions opened with that open key belong to the same sign-in and end
// with it. A sign-in ends when its lifetime has run out on the world's clock (0: it never does) or
// when every sign-in is ended at once. Thread-safe.
class SignInLifetime {
public:
    void setLifetime(qint64 seconds);
    qint64 lifetime() const;
    // Ends every sign-in begun so far; those begun later live their full lifetime.
    void endAll();

    // A new sign-in, known by `token`, begun at `now`.
    void begin(const QString& token, qint64 now);
    // `token` belongs to the sign-in of `parent` (nothing when the parent is unknown).
    void derive(const QString& token, const QString& parent);
    // A token that this world never handed out is not ended: whether it is valid is for its own
    // service to say.
    bool ended(const QString& token, qint64 now) const;

private:
    struct Begun {
        qint64 at = 0;
        quint64 generation = 0;
    };
    mutable std::mutex m_mutex;
    qint64 m_lifetime = 0;
    quint64 m_generation = 0;
    std::map<QString, Begun> m_tokens;
};

} // namespace tallosim
