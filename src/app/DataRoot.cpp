/*
 * Decides which folder holds the program's data, and checks single file names before use. The
 * folder is worked out again on each call to path(): the override wins, then TALLO_DATA_DIR, then
 * the program's own folder if it can be written, then a folder under the user's XDG data home,
 * which alone is created here. The mutex guards the override.
 */
#include "app/DataRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace {
std::mutex g_mutex;
QString g_override;

bool writableDir(const QString& dir)
{
    const QFileInfo info(dir);
    return info.isDir() && info.isWritable();
}
} // namespace

namespace DataRoot {

void setOverride(const QString& dir)
{
    std::lock_guard lock(g_mutex);
    g_override = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}

QString path()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.isEmpty())
            return g_override;
    }
    const QString fromEnv = qEnvironmentVariable("TALLO_DATA_DIR");
    if (!fromEnv.isEmpty())
        return QDir(fromEnv).absolutePath();
    const QString programDir = QCoreApplication::applicationDirPath();
    if (!programDir.isEmpty() && writableDir(programDir))
        return programDir;
    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (xdg.isEmpty())
        xdg = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = xdg + QStringLiteral("/tallo");
    QDir().mkpath(dir);
    return dir;
}

QString programFile()
{
    return QCoreApplication::applicationFilePath();
}

} // namespace DataRoot

QString SafeFileName(const QString& name)
{
    // An empty result means the name was refused: "a/b" gives one, "a.txt" comes back unchanged.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 200)
        return {};
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    }
    return name;
}
