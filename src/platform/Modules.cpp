#include "platform/Modules.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>

namespace Platform {

QString modulePath(const QString& name)
{
    const QString file = QStringLiteral("lib") + name + QStringLiteral(".so");
    // Beside the program (the build tree, a portable copy), where an install puts them, then the build
    // tree the program was built in (tests run from their own folders).
    // main() looks for the window layer before any application object exists, when Qt cannot say
    // where the program is: the kernel can.
    const QString programDir = QCoreApplication::instance()
                                   ? QCoreApplication::applicationDirPath()
                                   : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    const QString installed =
        programDir.isEmpty() ? QString() : programDir + QStringLiteral("/" TALLO_INSTALLED_MODULE_DIR);
    for (const QString& folder : {programDir, installed, QStringLiteral(TALLO_MODULE_DIR)}) {
        const QFileInfo candidate(folder + u'/' + file);
        if (!folder.isEmpty() && candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

QObject* loadModule(const QString& file, QString* error)
{
    // Never unloaded: the objects made from the module's code may live until the process ends.
    auto* loader = new QPluginLoader(file);
    QObject* root = loader->instance();
    if (!root) {
        *error = loader->errorString();
        delete loader;
    }
    return root;
}

} // namespace Platform
