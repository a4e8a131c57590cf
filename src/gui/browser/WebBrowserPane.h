#pragma once

#include "gui/widgets/BrowserPane.h"

#include <QObject>

// The browser plugin: Qt WebEngine behind the BrowserPaneFactory interface.
class WebBrowserPane : public QObject, public BrowserPaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TalloBrowserPaneFactory_iid)
    Q_INTERFACES(BrowserPaneFactory)
public:
    QWidget* open(QWidget* pane, const QUrl& url, const QString& objectName) override;
};
