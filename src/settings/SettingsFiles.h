#pragma once

#include "settings/Settings.h"

#include <QString>

// The two per-user files, under the data root: options "mq/<QQ>.xml", timing "tallo/<QQ>/tallo.xml".
// The account text names files, so a text that could leave its folder is never used in a path:
// every function refuses such an account (returns false / the defaults).
namespace SettingsFiles {
QString OptionsFile(const QString& qq); // empty when qq is not a safe file name
QString TimingFile(const QString& qq);

// File absent: the "file absent" defaults. Returns false with a message when CloseTime cannot be read.
bool LoadConfigSettings(const QString& qq, ConfigSettings& out, QString* error = nullptr);
bool SaveConfigSettings(const QString& qq, const ConfigSettings& settings, QString* error = nullptr);
TimeSettings LoadTimeSettings(const QString& qq);
bool SaveTimeSettings(const QString& qq, const TimeSettings& settings, QString* error = nullptr);
} // namespace SettingsFiles
