#include "platform/ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace Platform {
namespace {
ShellOpener& opener()
{
    static ShellOpener current;
    return current;
}
} // namespace

bool ShellOpen(const QString& path)
{
    return ShellOpenUrl(QUrl::fromLocalFile(path));
}

bool ShellOpenUrl(const QUrl& url)
{
    if (const ShellOpener& replaced = opener())
        return replaced(url);
    return QDesktopServices::openUrl(url);
}

void SetShellOpener(ShellOpener replacement)
{
    opener() = std::move(replacement);
}
} // namespace Platform
