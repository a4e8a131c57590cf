#pragma once

// The services a game call needs, built one way for the tests, the benchmarks and the fuzz targets: the
// shown state, the hand-over to the calling thread (so handlers run when it serves its events, or at once
// when it is the one calling), the settings, the hosts, and a game session on top. Header only and
// engine only, so programs without GoogleTest can use it.

#include "core/Clock.h"
#include "core/HandOver.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "net/HostSettings.h"
#include "state/ShownState.h"

#include <QObject>
#include <QString>

class GameServices {
public:
    // On a clock the caller keeps for longer than this.
    explicit GameServices(Clock& clock)
        : state(clock), ui(&uiContext), context{clock, state, ui, timeSettings, configSettings, {}, {}},
          session(context)
    {}
    GameServices(const GameServices&) = delete;
    GameServices& operator=(const GameServices&) = delete;

    // Every host setting at one address ("127.0.0.1:PORT").
    void pointAllHostsAt(const QString& hostPort)
    {
        for (const QString& name : HostSettings::names())
            context.hosts.set(name, hostPort);
    }

    // Every host setting at the service of that name of a world (the bundled world, or anything with
    // host(name)).
    template <class World> void pointHostsAtWorld(const World& world)
    {
        for (const QString& name : HostSettings::names())
            context.hosts.set(name, world.host(name));
    }

    ShownState state;
    QObject uiContext;
    UiHandOver ui;
    SettingsHolder<TimeSettings> timeSettings;
    SettingsHolder<ConfigSettings> configSettings;
    TalloContext context;
    GameSession session;
};

namespace GameServicesDetail {
template <class ClockType> struct OwnClock {
    ClockType clock;
};
} // namespace GameServicesDetail

// The services with a clock of their own, built before it and gone after it: what a test fixture
// derives from (`class X : public ::testing::Test, protected TestServices<ManualClock>`), its tests then
// reaching clock, state, context and session by name.
template <class ClockType> class TestServices : public GameServicesDetail::OwnClock<ClockType>, public GameServices {
public:
    TestServices() : GameServices(GameServicesDetail::OwnClock<ClockType>::clock) {}
    using GameServicesDetail::OwnClock<ClockType>::clock;
};
