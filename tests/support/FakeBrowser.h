#pragma once

#include "gui/widgets/BrowserPane.h"

#include <QByteArray>
#include <QtGlobal>

// For as long as it lives, the browser panes load the test plugin (FakeBrowserPane) instead of the
// real one, and the browser may start even as root. Afterwards the next pane loads the plugin anew.
class ScopedFakeBrowser {
public:
    ScopedFakeBrowser() : m_sandbox(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"))
    {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        BrowserPane::setPluginFile(QStringLiteral(TALLO_FAKE_BROWSER_PLUGIN));
    }
    ~ScopedFakeBrowser()
    {
        BrowserPane::setPluginFile({});
        if (m_sandbox.isNull())
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        else
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", m_sandbox);
    }
    ScopedFakeBrowser(const ScopedFakeBrowser&) = delete;
    ScopedFakeBrowser& operator=(const ScopedFakeBrowser&) = delete;

private:
    QByteArray m_sandbox;
};
