#pragma once

#include "GameWorld.h"

#include <QString>

#include <memory>

class HostSettings;

// The bundled world on loopback as a program under test meets it: started with `options` and without its
// admin endpoint, its hosts file written at `hostsFile` and, given `hosts`, read into it as the program
// reads that file. Null, with a test failure saying why, when a step failed.
[[nodiscard]] std::unique_ptr<tallosim::GameWorld>
startTestWorld(tallosim::WorldOptions options, const QString& hostsFile, HostSettings* hosts = nullptr);

// Every host setting at the world's service of that name.
HostSettings worldHosts(const tallosim::GameWorld& world);

// The demo account's sign-in cookies, straight from the world's QQ service (a test failure when it
// refuses).
QString signInDemoAccount(const HostSettings& hosts, const tallosim::GameWorld& world);
