#pragma once

#include <QString>

#include <functional>

class QUrl;

namespace Platform {
// Opens a file or folder with the desktop's own program for it (the file manager for a folder).
// False when the desktop has nothing to open it with.
bool shellOpen(const QString& path);
// Opens a web or "mailto:" address with the desktop's browser or mail program; false as above.
bool shellOpenUrl(const QUrl& url);

// Tests put their own opener here, so opening is seen without a desktop; an empty one restores the desktop's.
using ShellOpener = std::function<bool(const QUrl&)>;
void setShellOpener(ShellOpener opener);
} // namespace Platform
