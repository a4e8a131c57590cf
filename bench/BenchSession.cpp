#include "BenchSession.h"

#include "GameWorld.h"

#include "game/GameTables.h"
#include "net/HostSettings.h"
#include "game/SessionBootstrap.h"
#include "signin/QQLogin.h"

#include <cstdio>

namespace Bench {

std::unique_ptr<tallosim::GameWorld> startWorld(int friends)
{
    tallosim::WorldOptions options;
    options.friends = friends;
    options.holdClock = true;
    options.adminListener = false;
    auto world = std::make_unique<tallosim::GameWorld>(options);
    QString error;
    if (!world->start(&error)) {
        std::fprintf(stderr, "the world did not start: %s\n", qPrintable(error));
        return nullptr;
    }
    return world;
}

Session::Session(const QString& host) : GameServices(Clock::system())
{
    pointAllHostsAt(host);
}

Session::Session(const tallosim::GameWorld& world) : GameServices(Clock::system())
{
    pointHostsAtWorld(world);
}

bool Session::signIn(const tallosim::GameWorld& world)
{
    QQLogin login(context.hosts);
    const QQLogin::CheckResult check = login.CheckAccount(world.demoAccount());
    // The code from CheckAccount goes into SignIn, so the check has to run first.
    if (!login.SignIn(world.demoAccount(), world.demoPassword(), check.code).ok) {
        std::fprintf(stderr, "the demo account did not sign in\n");
        return false;
    }
    // The helpers below get nothing but the session, so account and cookies are stored in it
    // first.
    session.Uin = world.demoAccount();
    session.QQCookie = login.LoginCookies;
    DeriveGTk(session);
    LoadGameConfig(session);
    ExchangeOpenKey(session);
    OpenQzoneStartPage(session);
    OpenPengyouStartPage(session);
    return true;
}

} // namespace Bench
