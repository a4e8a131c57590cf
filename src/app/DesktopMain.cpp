#include "app/DesktopMain.h"

#include "app/DemoWorld.h"
#include "app/HeadlessRunner.h"
#include "core/Clock.h"
#include "gui/main/MainWindow.h"
#include "gui/widgets/MessageBox.h"
#include "net/HostSettings.h"
#include "platform/PowerOff.h"
#include "worker/AccountMessages.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QTranslator>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// How long the program's end waits for its last messages (an update required) to go out.
constexpr int MessagesAtEndMs = 15000;

void installTranslations(QApplication& app)
{
    // Qt's own buttons ("OK", "Cancel") in Chinese, like the rest of the interface.
    auto* qtbase = new QTranslator(&app);
    if (qtbase->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtbase);
}

const char* const NoDisplayText =
    "no display to show the window on; run tallo-headless or tallo --headless (see --help)";

// An empty variable names no display, as an unset one.
bool namesDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Qt ends the process with an abort when the window platform cannot start (a display named but not
// there, as after an ssh login without forwarding), after a few lines of its own. While the
// application object connects, Qt's messages are held back: when the connection fails the user gets
// the one line a missing display gets and the set-up exit code instead; once it is made they go out
// as they came.
class PlatformStartWatch {
public:
    PlatformStartWatch() { s_previous = qInstallMessageHandler(&PlatformStartWatch::hold); }
    ~PlatformStartWatch() { release(); }
    PlatformStartWatch(const PlatformStartWatch&) = delete;
    PlatformStartWatch& operator=(const PlatformStartWatch&) = delete;

    // The platform is up: the messages held go out, and later ones as usual.
    void release()
    {
        if (!s_previous)
            return;
        qInstallMessageHandler(s_previous);
        QList<Held> held;
        {
            const std::lock_guard lock(s_mutex);
            held.swap(s_held);
        }
        for (const Held& m : held) {
            const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
            s_previous(m.type, context, m.text);
        }
        s_previous = nullptr;
    }

private:
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtFatalMsg) {
            // Qt aborts when this returns; the demo world, if any, ends with the process.
            Startup::printError(QString::fromLatin1(NoDisplayText));
            std::fflush(stderr);
            std::_Exit(HeadlessRunner::SetupFailed);
        }
        const std::lock_guard lock(s_mutex);
        s_held.append({type, QByteArray(context.category ? context.category : "default"), text});
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QList<Held> s_held;
};

} // namespace

int runDesktop(int argc, char** argv, const Startup::Options& options)
{
    if (!namesDisplay()) {
        Startup::printError(QString::fromLatin1(NoDisplayText));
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
    PlatformStartWatch platformStart;
    QApplication app(argc, argv);
    platformStart.release();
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

    AccountPlay play(Clock::system(), hosts);
    play.shutDownSystem = [] { return Platform::powerOff(); };
    // Messages to the user away from the machine, for the account the window signs in.
    std::unique_ptr<AccountMessages> messages;
    const auto lastMessagesOut = qScopeGuard([&messages] {
        if (messages)
            messages->finish(MessagesAtEndMs);
    });
    int code = 0;
    {
        MainWindow window(play);
        if (options.demo)
            window.setDemoAccount(demo.account(), demo.password());
        QObject::connect(&window, &MainWindow::windowClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        // Made once the start has cleared the window's log, so that a notify.xml that cannot be used is said
        // there: at the latest after the start, or as soon as the update check requires an update (told at
        // once, not after the update dialog, which may wait for a user who is not at the machine).
        bool messagesMade = false;
        const auto makeMessages = [&] {
            if (!std::exchange(messagesMade, true))
                messages = AccountMessages::fromDataFolder(play);
        };
        QObject::connect(&window, &MainWindow::updateRequired, &window, [&](const QString& text) {
            makeMessages();
            if (messages)
                messages->noteUpdateRequired(text, play.CurrentQQ());
        });
        const bool current = window.startUp();
        makeMessages();
        if (!current)
            return MainWindow::UpdateEndedExitCode; // the update check has told the user why
        window.show();
        code = QApplication::exec();
        if (play.workers().current() && !play.workers().current()->isEnded()) {
            demo.stop();
            Startup::endProgramNow(code);
        }
    }
    return code;
}
