#include "platform/DataRoot.h"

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

namespace {

// --data-dir, then TALLO_DATA_DIR; empty when neither is given.
QString givenFolder()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.isEmpty())
            return g_override;
    }
    const QString fromEnv = qEnvironmentVariable("TALLO_DATA_DIR");
    return fromEnv.isEmpty() ? QString() : QDir(fromEnv).absolutePath();
}

// Installed (bin/tallo with its engine and plugins in lib/tallo), the program's folder is a system folder shared
// by every user: even where it can be written (root, a user's own prefix) the files are the user's.
bool installed(const QString& programDir)
{
    return programDir.endsWith(QStringLiteral("/bin")) &&
           QFileInfo(programDir + QStringLiteral("/" TALLO_INSTALLED_PLUGIN_DIR)).isDir();
}

QString xdgFolder()
{
    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (xdg.isEmpty())
        xdg = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = xdg + QStringLiteral("/tallo");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

QString path()
{
    const QString given = givenFolder();
    if (!given.isEmpty())
        return given;
    const QString programDir = QCoreApplication::applicationDirPath();
    if (!programDir.isEmpty() && !installed(programDir) && writableDir(programDir))
        return programDir;
    return xdgFolder();
}

QString userPath()
{
    const QString given = givenFolder();
    if (!given.isEmpty()) {
        QDir().mkpath(given);
        return given;
    }
    return xdgFolder();
}

QString programFile()
{
    return QCoreApplication::applicationFilePath();
}

Placement placementOf(const QString& programFile)
{
    const QString dir = QFileInfo(programFile).absolutePath();
    if (installed(dir))
        return Placement::Installed;
    return writableDir(dir) ? Placement::Portable : Placement::ReadOnlyFolder;
}

} // namespace DataRoot

QString DataRoot::accountFile(const QString& account, const QString& name)
{
    const QString folder = safeFileName(account);
    if (folder.isEmpty())
        return {};
    return path() + QStringLiteral("/tallo/") + folder + u'/' + name;
}

QString safeFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 200)
        return {};
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    }
    return name;
}
