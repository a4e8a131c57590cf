#include "platform/ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace Platform {
namespace {
ShellOpener& opener()
{
    // Starts empty, which tests as false in ShellOpen.
    static ShellOpener current;
    return current;
}
} // namespace

bool shellOpen(const QString& path)
{
    return shellOpenUrl(QUrl::fromLocalFile(path));
}

bool shellOpenUrl(const QUrl& url)
{
    if (const ShellOpener& replaced = opener())
        return replaced(url);
    return QDesktopServices::openUrl(url);
}

void setShellOpener(ShellOpener replacement)
{
    opener() = std::move(replacement);
}
} // namespace Platform
