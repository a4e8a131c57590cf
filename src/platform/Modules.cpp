/*
 * Turns a plugin's bare name into the absolute path of its library file, then loads such a file
 * and hands back its root object.
 */
#include "platform/Modules.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>

namespace Platform {

QString modulePath(const QString& name)
{
    const QString file = QStringLiteral("lib") + name + QStringLiteral(".so");
    const QString programDir = QCoreApplication::applicationDirPath();
    if (programDir.isEmpty())
        return {};
    const QString installed = programDir + QStringLiteral("/" TALLO_INSTALLED_PLUGIN_DIR);
    // The program's own folder is tried first, so its copy wins when both folders hold the file.
    for (const QString& folder : {programDir, installed}) {
        const QFileInfo candidate(folder + u'/' + file);
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

QObject* loadModule(const QString& file, QString* error)
{
    // Never unloaded: the objects made from the plugin's code may live until the process ends.
    auto* loader = new QPluginLoader(file);
    QObject* root = loader->instance();
    if (!root) {
        *error = loader->errorString();
        // The reason must be read before this, because it comes from the loader.
        delete loader;
    }
    return root;
}

} // namespace Platform
