#include "app/DesktopMain.h"

#include "app/DemoWorld.h"
#include "app/HeadlessRunner.h"
#include "core/Clock.h"
#include "game/HostSettings.h"
#include "gui/main/MainWindow.h"
#include "gui/widgets/MessageBox.h"
#include "platform/PowerOff.h"
#include "worker/GameWorker.h"
#include "worker/TalloSession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QTranslator>

#include <fontconfig/fontconfig.h>

#include <thread>

namespace {

void installTranslations(QApplication& app)
{
    // Qt's own buttons ("OK", "Cancel") in Chinese, like the rest of the interface.
    auto* qtbase = new QTranslator(&app);
    if (qtbase->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtbase);
}

// Qt ends the process when the window platform cannot start; without a display say so first.
bool hasDisplay()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

} // namespace

int runDesktop(int argc, char** argv, const Startup::Options& options)
{
    if (!hasDisplay()) {
        Startup::printError(
            QStringLiteral("no display to show the window on; run tallo-headless or tallo --headless (see --help)"));
        return HeadlessRunner::SetupFailed;
    }
    // The menus belong in the window (the "其他软件" entry sits at the bar's right end). Asking the
    // desktop for a global menu bar instead means a session bus connection before the window shows
    // (and starting a bus where there is none).
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    // Reading the font configuration (some hundred files) takes about as long as connecting to the
    // display; the window's first text needs it, so it is read meanwhile. Font configuration may be
    // read from any thread; the window's own first use then finds it done.
    std::thread fontConfiguration([] { FcInit(); });
    // The demo world comes up in its own process while the window platform connects and the window
    // gets ready.
    DemoWorld demo;
    QString demoError;
    const bool demoStarted = !options.demo || Startup::startDemo(options, demo, &demoError);
    QApplication app(argc, argv);
    // The first tab bar asks for the accessibility bridge, whose connection to the session bus blocks
    // (and starts a bus where there is none): made meanwhile on a thread of its own, the window then
    // finds it made.
    std::thread readying([] { QDBusConnection::sessionBus(); });
    const auto joinReadying = qScopeGuard([&readying] { readying.join(); });
    fontConfiguration.join();
    // The window hides itself in the tray; only its own close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    installTranslations(app);
    QApplication::setFont(MainWindow::windowFont());

    HostSettings hosts;
    QString error = demoError;
    if (!demoStarted || !Startup::prepare(options, demo, &hosts, &error)) {
        Startup::printError(error);
        MessageBox::information(nullptr, QStringLiteral("提示"), error);
        return HeadlessRunner::SetupFailed;
    }

    TalloSession session(Clock::system(), hosts);
    session.shutDownSystem = [] { return Platform::PowerOff(); };
    int code = 0;
    {
        MainWindow window(session);
        if (options.demo)
            window.setDemoAccount(demo.account(), demo.password());
        QObject::connect(&window, &MainWindow::windowClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        if (!window.startUp())
            return MainWindow::UpdateEndedExitCode; // the update check has told the user why
        window.show();
        code = QApplication::exec();
        if (session.Worker() && !session.Worker()->isEnded()) {
            demo.stop();
            Startup::EndProgramNow(code);
        }
    }
    return code;
}
