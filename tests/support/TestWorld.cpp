/*
 * Starts a simulated world for a test, points host settings at its services and signs its demo
 * account in. The steps of startTestWorld build on each other, and a null return also destroys a
 * world that had already started.
 */
#include "TestWorld.h"

#include "net/HostSettings.h"
#include "signin/QQLogin.h"

#include <gtest/gtest.h>

std::unique_ptr<tallosim::GameWorld> startTestWorld(tallosim::WorldOptions options, const QString& hostsFile,
                                                    HostSettings* hosts)
{
    options.adminListener = false;
    auto world = std::make_unique<tallosim::GameWorld>(options);
    QString error;
    if (!world->start(&error)) {
        ADD_FAILURE() << "the world did not start: " << error.toStdString();
        return nullptr;
    }
    if (!world->writeHostsFile(hostsFile, &error)) {
        ADD_FAILURE() << "the world's hosts file was not written: " << error.toStdString();
        return nullptr;
    }
    if (hosts && !hosts->load(hostsFile, &error)) {
        ADD_FAILURE() << "the world's hosts file was not read: " << error.toStdString();
        return nullptr;
    }
    return world;
}

HostSettings worldHosts(const tallosim::GameWorld& world)
{
    HostSettings hosts;
    // Goes by the program's own list of names, so a name added there is looked up in the world
    // too.
    for (const QString& name : HostSettings::names())
        hosts.set(name, world.host(name));
    return hosts;
}

QString signInDemoAccount(const HostSettings& hosts, const tallosim::GameWorld& world)
{
    QQLogin login(hosts);
    const QQLogin::CheckResult check = login.CheckAccount(world.demoAccount());
    EXPECT_TRUE(check.answered);
    // The sign-in needs the code from the account check, which therefore comes first. A failed
    // expectation does not stop the function: the cookies are returned either way.
    const QQLogin::SignInResult result = login.SignIn(world.demoAccount(), world.demoPassword(), check.code);
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    return login.LoginCookies;
}
