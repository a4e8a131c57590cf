#include "BenchSession.h"

#include "GameWorld.h"

#include "game/GameTables.h"
#include "game/HostSettings.h"
#include "game/SessionBootstrap.h"
#include "signin/QQLogin.h"

#include <cstdio>

namespace Bench {

Session::Session(const QString& host)
{
    for (const QString& name : HostSettings::names())
        context.hosts.set(name, host);
}

Session::Session(const tallosim::GameWorld& world)
{
    for (const QString& name : HostSettings::names())
        context.hosts.set(name, world.host(name));
}

bool Session::signIn(const tallosim::GameWorld& world)
{
    QQLogin login(context.hosts);
    const QQLogin::CheckResult check = login.CheckAccount(world.demoAccount());
    if (!login.SignIn(world.demoAccount(), world.demoPassword(), check.code).ok) {
        std::fprintf(stderr, "the demo account did not sign in\n");
        return false;
    }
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
