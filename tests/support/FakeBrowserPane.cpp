// Stands in for the browser plugin in tests: the "page" is a label holding its address, so a test sees
// which page was opened where and when, without starting a browser engine.
#include "gui/widgets/BrowserPane.h"

#include <QLabel>
#include <QObject>

class FakeBrowserPane : public QObject, public BrowserPaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TalloBrowserPaneFactory_iid)
    Q_INTERFACES(BrowserPaneFactory)
public:
    QWidget* open(QWidget* pane, const QUrl& url, const QString& objectName) override
    {
        auto* page = new QLabel(url.toString(), pane);
        page->setObjectName(objectName);
        page->show();
        return page;
    }
};

#include "FakeBrowserPane.moc"
