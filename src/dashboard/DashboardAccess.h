#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

// Who may see the dashboard and change anything through it. Two ways in: on loopback the link printed
// at start (its token becomes a session cookie); anywhere else a password, checked against an
// argon2id hash. A session carries its own CSRF token, which every change must echo.
class DashboardAccess {
public:
    // `now` gives true Unix seconds (a test passes its own).
    explicit DashboardAccess(std::function<qint64()> now);

    // A random text of `bytes` random bytes, URL-safe base64 without padding.
    static QByteArray randomToken(int bytes = 32);
    // The argon2id hash of a password (libsodium's text form), for the password file; empty on failure.
    static QByteArray hashPassword(const QByteArray& password);

    const QByteArray& linkToken() const { return m_linkToken; }
    void setPasswordHash(const QByteArray& hash) { m_passwordHash = hash; }
    bool hasPassword() const { return !m_passwordHash.isEmpty(); }

    // The Host values the server answers to (name:port as a browser sends it); the Origin of a
    // request must be one of them with the server's scheme.
    void setAllowedHosts(const QStringList& hosts, bool https);
    bool hostAllowed(const QByteArray& host) const;
    bool originAllowed(const QByteArray& origin) const;

    // A new session for the link token or the password; empty when refused. Refusals count: after
    // MaxFailures within FailureWindow seconds every attempt is refused until the window has passed,
    // so a password cannot be guessed at network speed.
    enum class Login { Ok, Wrong, TooMany };
    Login loginWithToken(const QByteArray& token, QByteArray* session);
    // With a null `session` the password is only checked (a scraper's Basic authorisation).
    Login loginWithPassword(const QByteArray& password, QByteArray* session);
    // The bearer token for a scraper (/metrics): the link token on loopback; false when none.
    bool bearerAllowed(const QByteArray& token) const;

    bool sessionValid(const QByteArray& session) const;
    QByteArray csrfFor(const QByteArray& session) const;
    bool csrfValid(const QByteArray& session, const QByteArray& csrf) const;

    // Where a login returns to: `asked` when it is one of the dashboard's own pages (the overview, an
    // account's page), else the overview. Never another site, a path of two slashes or one with a query,
    // so a link that leads to the login cannot lead the browser anywhere else after it.
    static QString returnPath(const QString& asked);

    static constexpr int MaxFailures = 5;
    static constexpr qint64 FailureWindow = 300;
    static constexpr int MaxSessions = 64;

private:
    bool tooMany();
    void failed();
    QByteArray newSession();

    std::function<qint64()> m_now;
    QByteArray m_linkToken;
    QByteArray m_passwordHash;
    QStringList m_hosts;
    bool m_https = false;
    std::deque<qint64> m_failures;
    QHash<QByteArray, QByteArray> m_sessions; // session -> CSRF token
    std::deque<QByteArray> m_sessionOrder;
};

// Same length and same bytes, in a time that does not depend on where they differ.
bool sameSecret(const QByteArray& a, const QByteArray& b);
