// The options and timing files of one account, as found on disk. Reading never fails on a damaged
// file (its fields take their defaults), except for an unreadable close time, which is refused
// with a message; and a file saved from what was read reads back the same.
#include "FuzzSupport.h"

#include "settings/SettingsFiles.h"

namespace {

const QString Account = QStringLiteral("10001");

bool sameConfig(const ConfigSettings& a, const ConfigSettings& b)
{
    return a.CheckAction == b.CheckAction && a.CheckPlay == b.CheckPlay && a.CheckReplay == b.CheckReplay &&
           a.Action == b.Action && a.CheckPopo == b.CheckPopo && a.CheckTime == b.CheckTime &&
           a.CloseAction == b.CloseAction && a.CloseTime == b.CloseTime && a.LogClean == b.LogClean;
}

bool sameTiming(const TimeSettings& a, const TimeSettings& b)
{
    return a.TimeAction == b.TimeAction && a.TimeScan == b.TimeScan && a.ScanNum == b.ScanNum &&
           a.TimeSleep == b.TimeSleep && a.TimeNext == b.TimeNext;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    const QString optionsFile = SettingsFiles::OptionsFile(Account);
    const QString timingFile = SettingsFiles::TimingFile(Account);
    Fuzz::check(optionsFile.startsWith(Fuzz::dataFolder()) && timingFile.startsWith(Fuzz::dataFolder()),
                "the settings files are not in the data folder");
    Fuzz::writeFile(optionsFile, input);
    Fuzz::writeFile(timingFile, input);

    ConfigSettings config;
    QString error;
    if (SettingsFiles::LoadConfigSettings(Account, config, &error)) {
        Fuzz::check(config.CloseTime.isValid(), "an options file gave an invalid close time");
        Fuzz::check(SettingsFiles::SaveConfigSettings(Account, config, &error), "options cannot be saved", error);
        ConfigSettings reread;
        Fuzz::check(SettingsFiles::LoadConfigSettings(Account, reread, &error), "saved options do not load", error);
        Fuzz::check(sameConfig(config, reread), "saved options read back different");
    } else {
        Fuzz::check(!error.isEmpty(), "options refused without a message");
    }

    const TimeSettings timing = SettingsFiles::LoadTimeSettings(Account);
    Fuzz::check(SettingsFiles::SaveTimeSettings(Account, timing, &error), "timings cannot be saved", error);
    Fuzz::check(sameTiming(timing, SettingsFiles::LoadTimeSettings(Account)), "saved timings read back different");
    return 0;
}
