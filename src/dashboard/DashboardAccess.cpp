/*
 * Decides who gets in: it checks Host and Origin values, turns a right token or password into a
 * session, and checks that session and its CSRF token afterwards. Failed logins of both kinds
 * share one list of times, which tooMany() trims and counts before a secret is compared. Sessions
 * live in memory, so a restart ends them. Until setAllowedHosts() has run the host list is empty
 * and every Host is refused.
 */
#include "dashboard/DashboardAccess.h"

#include <sodium.h>

DashboardAccess::DashboardAccess(std::function<qint64()> now) : m_now(std::move(now)), m_linkToken(randomToken()) {}

QByteArray DashboardAccess::randomToken(int bytes)
{
    // 32 bytes become 43 characters, none of which needs escaping in a link or a cookie.
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), static_cast<size_t>(raw.size()));
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray DashboardAccess::hashPassword(const QByteArray& password)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.constData(), static_cast<unsigned long long>(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    // libsodium ends the text with a zero byte, where this copy stops. Salt and cost are part of
    // the text, so checking a password needs nothing else.
    return QByteArray(out);
}

bool sameSecret(const QByteArray& a, const QByteArray& b)
{
    // Two empty values do not match, so an unset secret lets nobody in.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

void DashboardAccess::setAllowedHosts(const QStringList& hosts, bool https)
{
    m_hosts = hosts;
    m_https = https;
}

bool DashboardAccess::hostAllowed(const QByteArray& host) const
{
    return m_hosts.contains(QString::fromLatin1(host).toLower());
}

bool DashboardAccess::originAllowed(const QByteArray& origin) const
{
    const QString scheme = m_https ? QStringLiteral("https://") : QStringLiteral("http://");
    const QString o = QString::fromLatin1(origin).toLower();
    if (!o.startsWith(scheme))
        return false;
    return m_hosts.contains(o.mid(scheme.size()));
}

bool DashboardAccess::tooMany()
{
    const qint64 now = m_now();
    // At time 1000 failures up to 700 are dropped and one at 701 still counts. An attempt refused
    // here is not recorded, so trying on does not lengthen the wait.
    while (!m_failures.empty() && m_failures.front() <= now - FailureWindow)
        m_failures.pop_front();
    return m_failures.size() >= static_cast<size_t>(MaxFailures);
}

void DashboardAccess::failed()
{
    m_failures.push_back(m_now());
}

QByteArray DashboardAccess::newSession()
{
    // The oldest session gives way, so a stream of logins cannot grow the table without end.
    while (m_sessionOrder.size() >= static_cast<size_t>(MaxSessions)) {
        // The table and the order list must change together; a session missing from the list would
        // never be pushed out.
        m_sessions.remove(m_sessionOrder.front());
        m_sessionOrder.pop_front();
    }
    const QByteArray session = randomToken();
    m_sessions.insert(session, randomToken());
    m_sessionOrder.push_back(session);
    return session;
}

DashboardAccess::Login DashboardAccess::loginWithToken(const QByteArray& token, QByteArray* session)
{
    if (tooMany())
        return Login::TooMany;
    if (!sameSecret(token, m_linkToken)) {
        failed();
        return Login::Wrong;
    }
    *session = newSession();
    return Login::Ok;
}

DashboardAccess::Login DashboardAccess::loginWithPassword(const QByteArray& password, QByteArray* session)
{
    if (tooMany())
        return Login::TooMany;
    // Without a password hash the login is refused and still counts as a failure.
    if (m_passwordHash.isEmpty() || crypto_pwhash_str_verify(m_passwordHash.constData(), password.constData(),
                                                             static_cast<unsigned long long>(password.size())) != 0) {
        failed();
        return Login::Wrong;
    }
    if (session)
        *session = newSession();
    return Login::Ok;
}

bool DashboardAccess::bearerAllowed(const QByteArray& token) const
{
    return !hasPassword() && sameSecret(token, m_linkToken);
}

bool DashboardAccess::sessionValid(const QByteArray& session) const
{
    if (session.isEmpty())
        return false;
    // Looked up by its hash: QHash compares the one key found, and a session's bytes are random.
    return m_sessions.contains(session);
}

QByteArray DashboardAccess::csrfFor(const QByteArray& session) const
{
    return m_sessions.value(session);
}

bool DashboardAccess::csrfValid(const QByteArray& session, const QByteArray& csrf) const
{
    return sessionValid(session) && sameSecret(m_sessions.value(session), csrf);
}

QString DashboardAccess::returnPath(const QString& asked)
{
    static const QString overview = QStringLiteral("/");
    static const QString account = QStringLiteral("/account/");
    if (!asked.startsWith(account))
        return overview;
    // "/account/12345" leaves "12345" and passes; "/account/12345/picture" fails at the slash and
    // gives the overview.
    const QStringView number = QStringView(asked).mid(account.size());
    if (number.isEmpty() || number.size() > 20)
        return overview;
    for (QChar c : number) {
        if (c < u'0' || c > u'9')
            return overview;
    }
    return asked;
}
