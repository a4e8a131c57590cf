#pragma once

#include <QString>
#include <QUrl>
#include <QtPlugin>

class QWidget;

// The browser panes (the main window's page, the update dialog's page) show a real browser engine.
// Its libraries cost more start-up time and memory than all the rest of the window, so the engine
// lives in a plugin (tallo_browser, beside the executable) that is loaded the first time a page is
// shown; the program without a window never loads it.
class BrowserPaneFactory {
public:
    virtual ~BrowserPaneFactory() = default;
    // Shows url filling pane: no context menu, no scroll bars, images on, video and sound without a
    // click. The browser is a child of pane named objectName; a failed navigation leaves it empty.
    virtual QWidget* open(QWidget* pane, const QUrl& url, const QString& objectName) = 0;
};

#define TalloBrowserPaneFactory_iid "net.tallo.BrowserPaneFactory/1"
Q_DECLARE_INTERFACE(BrowserPaneFactory, TalloBrowserPaneFactory_iid)

namespace BrowserPane {
// Loads the plugin on first use and opens the page in pane. Nullptr, with the pane left empty, when
// the browser cannot run here (see Platform::browserCanStart) or the plugin cannot be loaded.
QWidget* open(QWidget* pane, const QUrl& url, const QString& objectName);
// Whether this process has loaded the plugin.
bool loaded();
// Test hook: the plugin file to load instead of the one beside the program.
void setPluginFile(const QString& file);
} // namespace BrowserPane
