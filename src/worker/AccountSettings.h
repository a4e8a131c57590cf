#pragma once

#include "settings/Settings.h"

#include <QString>

// The signed-in account's two settings files, options and timings, as records the UI thread writes and
// the worker and the minute clock read whole. Nothing is read or written while no account is set.
class AccountSettings {
public:
    SettingsHolder<ConfigSettings> configSettings;
    SettingsHolder<TimeSettings> timeSettings;

    // The account whose files these are (set at its sign-in).
    void setAccount(const QString& qq) { m_account = qq; }
    const QString& account() const { return m_account; }

    // Returns false with the message when the options file cannot be read; the record stays as it was.
    bool loadConfig(QString* error = nullptr);
    bool saveConfig(QString* error = nullptr) const;
    // A timing file that is missing or cannot be read gives the defaults.
    void loadTiming();
    // False, with nothing written, while no account is set.
    bool saveTiming(QString* error = nullptr) const;
    bool timingFileExists() const;

private:
    QString m_account;
};
