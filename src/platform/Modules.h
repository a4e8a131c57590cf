#pragma once

#include <QString>

class QObject;

// The parts of the program that are loaded only when they are wanted (the window layer, the browser
// pane) are shared libraries that lie beside the executable, or in lib/tallo next to its bin/ once
// installed. In the build tree the test programs sit in other folders, so the folder the build writes
// them to is searched as well.
namespace Platform {
// The file of the module `name` (as "tallo_window"), or empty when it is in none of those places.
QString modulePath(const QString& name);
// Loads the module in `file` for the life of the process (its code stays in use) and gives its root
// object; nullptr, with the loader's reason in error, when it cannot be loaded.
QObject* loadModule(const QString& file, QString* error);
} // namespace Platform
