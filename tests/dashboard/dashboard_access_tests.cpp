// Who gets in: the start link's token, the password (argon2id), the bound on failed attempts, the
// Host and Origin a request may carry, and the CSRF token of a session.
#include "dashboard/DashboardAccess.h"

#include <gtest/gtest.h>

#include <sodium.h>

namespace {

// A test that builds a Fixture starts with a fresh DashboardAccess and the clock at the same
// second, so failures and sessions counted in one test do not reach the next.
struct Fixture {
    qint64 now = 1800000000;
    // The lambda keeps a pointer to this Fixture and reads now at each call, so a test moves time
    // by changing the field. A copied Fixture would still read the first one's clock.
    DashboardAccess access{[this] { return now; }};
    Fixture()
    {
        // sodium_init gives 1 when the library is already set up, so only a negative result is a
        // failure. A constructor cannot hold a fatal ASSERT, which returns a value-less return.
        if (sodium_init() < 0)
            ADD_FAILURE() << "libsodium";
        access.setAllowedHosts({QStringLiteral("127.0.0.1:8765"), QStringLiteral("localhost:8765")}, false);
    }
};

TEST(DashboardAccess, HostAndOriginMustNameTheDashboardItself)
{
    Fixture f;
    // The whole host and port must match a listed entry, with letter case ignored. A missing port
    // or a longer name that merely starts with a listed one is refused.
    const std::pair<const char*, bool> hosts[] = {
        {"127.0.0.1:8765", true}, {"LOCALHOST:8765", true},       {"evil.example:8765", false},
        {"127.0.0.1", false},     {"127.0.0.1:8765.evil", false}, {"", false},
    };
    for (const auto& [host, ok] : hosts)
        EXPECT_EQ(f.access.hostAllowed(host), ok) << host;
    // An origin is compared as scheme, host and port with nothing after it, so even a trailing
    // slash fails. Browsers send "null" for a page without an origin of its own.
    const std::pair<const char*, bool> origins[] = {
        {"http://127.0.0.1:8765", true},     {"https://127.0.0.1:8765", false},
        {"http://evil.example:8765", false}, {"null", false},
        {"http://127.0.0.1:8765/", false},   {"http://127.0.0.1:9999", false},
    };
    for (const auto& [origin, ok] : origins)
        EXPECT_EQ(f.access.originAllowed(origin), ok) << origin;
}

TEST(DashboardAccess, ALoginReturnsOnlyToOneOfTheDashboardsOwnPages)
{
    // A path comes back unchanged only if it is "/" or "/account/" with ordinary digits up to the
    // end; everything else here becomes "/". The full-width digits are digits to Unicode, so a
    // general digit test would let them through. Browsers read a backslash as a slash, which makes
    // "/\evil.example" another site.
    const std::pair<const char*, const char*> asked[] = {
        {"/account/10001", "/account/10001"},
        {"/", "/"},
        {"", "/"},
        {"//evil.example/account/10001", "/"},
        {"https://evil.example/account/10001", "/"},
        {"/\\evil.example", "/"},
        {"/account/10001/../../login", "/"},
        {"/account/10001?token=x", "/"},
        {"/account/10001#x", "/"},
        {"/account/", "/"},
        {"/account/１２３", "/"},
        {"/account/10001\r\nSet-Cookie: x=y", "/"},
        {"/account/123456789012345678901", "/"},
        {"/api/overview", "/"},
        {"javascript:alert(1)", "/"},
    };
    for (const auto& [given, back] : asked)
        EXPECT_EQ(DashboardAccess::returnPath(QString::fromUtf8(given)), QString::fromUtf8(back)) << given;
}

TEST(DashboardAccess, TheLinkTokenOpensASessionWithItsOwnCsrfToken)
{
    Fixture f;
    QByteArray session, other;
    ASSERT_EQ(f.access.loginWithToken(f.access.linkToken(), &session), DashboardAccess::Login::Ok);
    // The link token is not used up by a login: the second one succeeds too and gets a session of
    // its own.
    ASSERT_EQ(f.access.loginWithToken(f.access.linkToken(), &other), DashboardAccess::Login::Ok);
    EXPECT_NE(session, other);
    EXPECT_NE(session, f.access.linkToken());
    EXPECT_TRUE(f.access.sessionValid(session));
    EXPECT_FALSE(f.access.sessionValid("made-up"));
    const QByteArray csrf = f.access.csrfFor(session);
    EXPECT_GE(csrf.size(), 40);
    EXPECT_TRUE(f.access.csrfValid(session, csrf));
    // The CSRF token belongs to one session, so a token that is good for another session fails
    // here.
    EXPECT_FALSE(f.access.csrfValid(session, f.access.csrfFor(other)));
    EXPECT_FALSE(f.access.csrfValid(session, ""));
    EXPECT_FALSE(f.access.csrfValid("made-up", csrf));
}

TEST(DashboardAccess, FailedLoginsAreBoundedUntilTheWindowPasses)
{
    Fixture f;
    QByteArray session;
    // The failure that reaches the bound is still answered with Wrong; the lock shows on the
    // attempt after it.
    for (int i = 0; i < DashboardAccess::MaxFailures; ++i)
        ASSERT_EQ(f.access.loginWithToken("wrong", &session), DashboardAccess::Login::Wrong) << i;
    // Even the right token is refused now: a guesser cannot tell a hit from the lock.
    EXPECT_EQ(f.access.loginWithToken(f.access.linkToken(), &session), DashboardAccess::Login::TooMany);
    // The clock stood still during the failures, so this is the last second of the window. One
    // second later the right token works, which also shows that the refused attempts did not
    // prolong the lock.
    f.now += DashboardAccess::FailureWindow - 1;
    EXPECT_EQ(f.access.loginWithToken(f.access.linkToken(), &session), DashboardAccess::Login::TooMany);
    f.now += 1;
    EXPECT_EQ(f.access.loginWithToken(f.access.linkToken(), &session), DashboardAccess::Login::Ok);
}

TEST(DashboardAccess, APasswordIsKeptAsArgon2idAndCheckedAgainstIt)
{
    Fixture f;
    const QByteArray hash = DashboardAccess::hashPassword("correct horse");
    ASSERT_TRUE(hash.startsWith("$argon2id$")) << hash.constData();
    EXPECT_FALSE(hash.contains("correct horse"));
    EXPECT_NE(DashboardAccess::hashPassword("correct horse"), hash); // salted
    f.access.setPasswordHash(hash);
    QByteArray session;
    // One letter short must fail, so a comparison that stops at the shorter text would be caught.
    EXPECT_EQ(f.access.loginWithPassword("correct hors", &session), DashboardAccess::Login::Wrong);
    EXPECT_EQ(f.access.loginWithPassword("correct horse", &session), DashboardAccess::Login::Ok);
    EXPECT_TRUE(f.access.sessionValid(session));
    // With a password the link token is no bearer for the metrics either.
    EXPECT_FALSE(f.access.bearerAllowed(f.access.linkToken()));
}

TEST(DashboardAccess, SessionsAreBoundedOldestFirst)
{
    Fixture f;
    QByteArray first, last;
    ASSERT_EQ(f.access.loginWithToken(f.access.linkToken(), &first), DashboardAccess::Login::Ok);
    // With the first login this makes MaxSessions + 1 sessions, one over the bound, so the first
    // must go. The clock never moves here, so the sessions share one second and time alone cannot
    // tell which is oldest.
    for (int i = 0; i < DashboardAccess::MaxSessions; ++i)
        ASSERT_EQ(f.access.loginWithToken(f.access.linkToken(), &last), DashboardAccess::Login::Ok);
    EXPECT_FALSE(f.access.sessionValid(first));
    EXPECT_TRUE(f.access.sessionValid(last));
}

} // namespace
