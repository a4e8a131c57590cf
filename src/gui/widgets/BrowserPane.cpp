#include "gui/widgets/BrowserPane.h"

#include "platform/Browser.h"
#include "platform/Modules.h"

#include <QCoreApplication>
#include <QOpenGLContext>

#include <cstdio>

// Exported by Qt Gui for Qt's own modules; it is what Qt does itself when Qt::AA_ShareOpenGLContexts is
// set before the application is made.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

QString g_pluginFile;

// Qt WebEngine draws with OpenGL contexts shared with one context of the application, and reads that
// context as soon as a page is made. Asked for through Qt::AA_ShareOpenGLContexts before the application
// exists, the context is made at every start, before the window: a software OpenGL context is most of
// the cost of starting up. So it is made here, before the browser's libraries are loaded (they look for
// it as they load). The attribute still has to be set for the contexts made from now on to share with
// it; Qt warns that it comes late, which here is the point, so that one warning is not passed on.
void makeSharedOpenGLContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previous);
}
BrowserPaneFactory* g_factory = nullptr;
bool g_tried = false;

BrowserPaneFactory* factory()
{
    if (g_tried)
        return g_factory;
    g_tried = true;
    const QString file = g_pluginFile.isEmpty() ? Platform::modulePath(QStringLiteral("tallo_browser")) : g_pluginFile;
    if (file.isEmpty()) {
        std::fprintf(stderr, "tallo: the browser plugin (libtallo_browser.so) is not beside the program\n");
        return nullptr;
    }
    makeSharedOpenGLContext();
    QString error;
    g_factory = qobject_cast<BrowserPaneFactory*>(Platform::loadModule(file, &error));
    if (!g_factory)
        std::fprintf(stderr, "tallo: cannot load the browser plugin: %s\n", error.toUtf8().constData());
    return g_factory;
}

} // namespace

namespace BrowserPane {

QWidget* open(QWidget* pane, const QUrl& url, const QString& objectName)
{
    if (!Platform::browserCanStart())
        return nullptr;
    BrowserPaneFactory* browser = factory();
    return browser ? browser->open(pane, url, objectName) : nullptr;
}

bool loaded()
{
    return g_factory != nullptr;
}

void setPluginFile(const QString& file)
{
    g_pluginFile = file;
    g_tried = false;
    g_factory = nullptr;
}

} // namespace BrowserPane
