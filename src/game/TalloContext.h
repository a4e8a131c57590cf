#pragma once

#include "game/HostSettings.h"
#include "settings/Settings.h"

#include <QString>

#include <functional>

class Clock;
class TalloStore;
class UiHandOver;

// The services a worker and its game calls use, owned by the session (the main window's state).
struct TalloContext {
    Clock& clock;
    TalloStore& store;
    const UiHandOver& ui;
    SettingsHolder<TimeSettings>& timeSettings;
    SettingsHolder<ConfigSettings>& configSettings;
    HostSettings hosts;
    // Starts the countdown shown while the worker sleeps towards a Beijing Unix time.
    std::function<void(qint32 target)> startCountdown;
};
