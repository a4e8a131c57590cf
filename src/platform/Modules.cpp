#include "platform/Modules.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace Platform {

QString modulePath(const QString& name)
{
    const QString file = QStringLiteral("lib") + name + QStringLiteral(".so");
    for (const QString& folder : {QCoreApplication::applicationDirPath(), QStringLiteral(TALLO_MODULE_DIR)}) {
        const QFileInfo candidate(folder + u'/' + file);
        if (!folder.isEmpty() && candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

} // namespace Platform
