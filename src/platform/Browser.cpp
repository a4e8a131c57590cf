#include "platform/Browser.h"

#include <QString>
#include <QtGlobal>

#include <unistd.h>

namespace Platform {

bool browserCanStart()
{
    if (geteuid() != 0)
        return true;
    return qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
           qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox"));
}

} // namespace Platform
