#pragma once

#include <QString>

class QObject;

// The heavy optional parts of the window (the browser pane, the ledger's chart) are Qt plugins that lie
// beside the executable, or in lib/tallo next to its bin/ once installed, and are loaded the first time
// they are wanted.
namespace Platform {
// The file of the plugin `name` (as "tallo_browser"), or empty when it is in neither place.
QString modulePath(const QString& name);
// Loads the plugin in `file` for the life of the process (its code stays in use) and gives its root
// object; nullptr, with the loader's reason in error, when it cannot be loaded.
QObject* loadModule(const QString& file, QString* error);
} // namespace Platform
