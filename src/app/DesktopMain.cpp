// The window layer's entry points (see DesktopStart.h): the desktop program from its application
// object to the end of its event loop.
#include "app/DesktopStart.h"
#include "app/UnitTal.h"
#include "core/Clock.h"
#include "game/CurlLibrary.h"
#include "gui/MessageBox.h"
#include "gui/Pictures.h"
#include "platform/PowerOff.h"
#include "platform/StartHeap.h"
#include "worker/TalloSession.h"
#include "worker/UnitTalThread.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QTranslator>

#include <fontconfig/fontconfig.h>

#include <thread>

namespace {

// Exit code of a set-up failure (as the program without a window has it).
constexpr int SetupFailed = 4;

void installTranslations(QApplication& app)
{
    // Qt's own buttons ("OK", "Cancel") in Chinese, like the rest of the interface.
    auto* qtbase = new QTranslator(&app);
    if (qtbase->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtbase);
}

} // namespace

extern "C" Q_DECL_EXPORT int tallo_run_desktop(DesktopStart* start)
{
    // The menus belong in the window (the "其他软件" entry sits at the bar's right end). Asking the
    // desktop for a global menu bar instead means a session bus connection before the window shows
    // (and starting a bus where there is none).
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    // Reading the font configuration (some hundred files) takes about as long as connecting to the
    // display; the window's first text needs it, so it is read meanwhile. Font configuration may be
    // read from any thread; the window's own first use then finds it done.
    std::thread fontConfiguration([] { FcInit(); });
    QApplication app(*start->argc, start->argv);
    // The platform's style, its menu bar's overflow picture read only if it is ever drawn (Pictures.h).
    QApplication::setStyle(new DeferredPictureStyle);
    // While the window is built, a thread of its own makes what the window will wait for before it
    // shows. The session bus first: the first tab bar asks for the accessibility bridge, whose
    // connection to the bus blocks (and starts a bus where there is none). Then libcurl and its
    // thirty libraries, for the update check (see game/CurlLibrary.h). A connection to the bus may
    // be made from any thread; the window then finds it made.
    std::thread readying([] {
        QDBusConnection::sessionBus();
        Curl::load();
    });
    const auto joinReadying = qScopeGuard([&readying] { readying.join(); });
    fontConfiguration.join();
    // The window hides itself in the tray; only its own close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    installTranslations(app);
    QApplication::setFont(TFormTal::windowFont());

    HostSettings hosts;
    QString error;
    if (!start->prepare(&hosts, &error)) {
        std::fprintf(stderr, "tallo: %s\n", error.toUtf8().constData());
        MessageBox::information(nullptr, QStringLiteral("提示"), error);
        return SetupFailed;
    }

    TalloSession session(Clock::system(), hosts);
    session.shutDownSystem = [] { return Platform::PowerOff(); };
    int code = 0;
    {
        TFormTal window(session);
        if (start->demoAccount)
            window.setDemoAccount(start->demoAccount(), start->demoPassword());
        QObject::connect(&window, &TFormTal::windowClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        if (!window.FormCreate())
            return TFormTal::UpdateEndedExitCode; // the update check has told the user why
        window.show();
        Platform::EndStartHeap();
        code = QApplication::exec();
        if (session.Worker() && !session.Worker()->isEnded())
            EndProgramNow(code);
    }
    return code;
}

extern "C" Q_DECL_EXPORT bool tallo_power_off()
{
    return Platform::PowerOff();
}
