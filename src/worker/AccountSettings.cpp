#include "worker/AccountSettings.h"

#include "settings/SettingsFiles.h"

#include <QFileInfo>

bool AccountSettings::loadConfig(QString* error)
{
    if (m_account.isEmpty())
        return true;
    ConfigSettings loaded;
    if (!SettingsFiles::LoadConfigSettings(m_account, loaded, error))
        return false;
    configSettings.set(loaded);
    return true;
}

bool AccountSettings::saveConfig(QString* error) const
{
    if (m_account.isEmpty())
        return true;
    return SettingsFiles::SaveConfigSettings(m_account, configSettings.get(), error);
}

void AccountSettings::loadTiming()
{
    if (m_account.isEmpty())
        return;
    timeSettings.set(SettingsFiles::LoadTimeSettings(m_account));
}

bool AccountSettings::saveTiming(QString* error) const
{
    if (m_account.isEmpty())
        return false;
    return SettingsFiles::SaveTimeSettings(m_account, timeSettings.get(), error);
}

bool AccountSettings::timingFileExists() const
{
    const QString path = SettingsFiles::TimingFile(m_account);
    return !path.isEmpty() && QFileInfo::exists(path);
}
