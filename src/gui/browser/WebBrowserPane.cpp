#include "gui/browser/WebBrowserPane.h"

#include <QApplication>
#include <QEvent>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

namespace {

// Keeps the browser's window the size of its pane.
class PaneFollower : public QObject {
public:
    PaneFollower(QWidget* pane, QWidget* view) : QObject(view), m_view(view) { pane->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_view->setGeometry(QRect(QPoint(0, 0), static_cast<QWidget*>(watched)->size()));
        return false;
    }

private:
    QWidget* m_view;
};

} // namespace

QWidget* WebBrowserPane::open(QWidget* pane, const QUrl& url, const QString& objectName)
{
    // The page is drawn with OpenGL. A widget that draws so, put into a window that is already on
    // screen, makes Qt destroy and create the whole window again to compose it with OpenGL: the window
    // vanishes and comes back. So the browser gets a native window of its own, set inside a native
    // window of the pane; the window around the pane keeps composing as it did and is never re-created.
    // The pane's parents become native as well (Qt places a native window within its native parent, so
    // a pane whose parents are not native would land at the wrong place); its siblings do not.
    // Where there is no OpenGL at all (an off-screen platform) nothing composes with it: the page is an
    // ordinary child of the pane, and a native window there would only be flushed through OpenGL that
    // does not exist.
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    const bool openGL = shared && shared->isValid();
    if (openGL) {
        QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        pane->setAttribute(Qt::WA_NativeWindow);
        pane->winId();
    }

    auto* view = new QWebEngineView(pane);
    view->setObjectName(objectName);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    QWebEngineSettings* settings = view->settings();
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);

    if (openGL) {
        view->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        // The view's own window must compose with OpenGL from its creation on, or the page's widget
        // arriving later re-creates it in turn (and it falls out of the pane): an OpenGL widget that
        // is never shown says so before the window exists.
        (new QOpenGLWidget(view))->hide();
        view->winId();
        view->windowHandle()->setParent(pane->windowHandle());
    }
    view->setGeometry(QRect(QPoint(0, 0), pane->size()));
    new PaneFollower(pane, view);
    view->show();
    view->load(url);
    return view;
}
