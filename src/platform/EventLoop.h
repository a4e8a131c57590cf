#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace Platform {

// Chooses Qt's own event loop over GLib's for the application objects made after this call. Every
// game call hands its answer to the UI thread and waits for it there; with GLib's loop each such
// wake-up goes through a GLib main-context iteration and costs as much as a sixth of the whole call.
// The program needs nothing from GLib's loop (no GTK dialogs; the window, the tray over D-Bus and the
// browser all run on Qt's). A QT_NO_GLIB the user has set, to any value, is left as it is.
inline void preferQtEventLoop()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
}

} // namespace Platform
