// How long the window's event loop goes unserved while the program plays a slow world: the longest
// stall of the UI thread, from the window shown through the sign-in, the bootstrap and one whole pass.
//
// The desktop program's parts are built here as the desktop start builds them — AccountPlay,
// MainWindow (its update check, then the sign-in dialog it opens by itself), the demo account
// prefilled as `tallo --demo` does — on Qt's offscreen platform, against tallo-sim in a process of
// its own holding every answer 300 ms (--latency-ms 300), with the default timings. 登录 is clicked
// in the real SignInDialog, 开始 pressed once the bootstrap is over, and the run ends when the worker
// has finished its first pass and goes to sleep (passFinished).
//
// The probe is in-process: a 5 ms precise QTimer on the UI thread, and the longest time between two of
// its ticks is the figure. Any wait of the UI thread outside its event loop — a request, a sleep — holds
// the next tick back by as long; a nested event loop (a modal dialog, a local loop) serves it. Chosen over
// _NET_WM_PING from outside because it needs no window manager's protocol and no X server, and it can
// name the phase a stall fell in: the longest of each phase goes to standard error (the dialog's opening
// with its account check; the 登录 click through the bootstrap; the pass). The update check that
// startUp() makes before the window shows is outside the probe, as it is before the desktop's event loop
// runs. The browser pane's plugin does not lie beside this program, so the pane stays empty: what is
// measured is the window and the network, not a browser engine's start.
#include "BenchSupport.h"

#include "Scenario.h"

#include "core/Clock.h"
#include "gui/main/MainWindow.h"
#include "gui/signin/SignInDialog.h"
#include "gui/widgets/MessageBox.h"
#include "net/HostSettings.h"
#include "platform/DataRoot.h"
#include "settings/SettingsFiles.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

constexpr int LatencyMs = 300;
constexpr int ProbeIntervalMs = 5;
constexpr int ClickAfterMs = 100;
constexpr double TargetMs = 50;
constexpr int RunLimitMs = 15 * 60 * 1000;

// The bootstrap's last step reads both friend lists; its last line is the Pengyou list's.
const QString kRosterLoaded = QStringLiteral("[朋友]加载好友完毕。");

// A small world, so that one pass at the default timings takes a minute or two and not the demo world's
// six: the demo account with one floor (a guest asking for a prop in stock, one at work, one resting, no
// empty chair to lure guests into) and today's events open, and one friend on each network.
const char* const SmallWorld = R"({"holdClock": false, "arrivals": false, "seed": 5,
  "accounts": [ {"uin": "10001", "password": "tallo123", "uid": 500001} ],
  "users": [
    {"uid": 500001, "nickname": "摩天新人", "gb": 30000, "goderReadyIn": 100000, "networks": ["qzone", "pengyou"],
     "autoplay": false, "props": {"101": 3}, "qzoneFriends": [500101], "pengyouFriends": [500102],
     "floors": [ {"id": 5000011, "kind": 1, "name": "小美理发店", "exp": 9500, "star": 1, "chairs": [
       {"id": 1001, "x": 2, "lv": 1, "guest": {"tp": 1, "ac": 101, "st": 2, "endsIn": 3000}},
       {"id": 1002, "x": 2, "lv": 1, "guest": {"tp": 1, "st": 3, "endsIn": 3600}},
       {"id": 1101, "x": 1, "lv": 1, "guest": {"tp": 1, "st": 1, "endsIn": 1800}} ]} ]},
    {"uid": 500101, "nickname": "小龙女", "networks": ["qzone"], "autoplay": true,
     "floors": [ {"id": 5001011, "kind": 1, "name": "小龙女的理发店", "chairs": [
       {"id": 3001, "x": 2, "lv": 1, "guest": {"tp": 1, "st": 3, "endsIn": 1200}} ]} ]},
    {"uid": 500102, "nickname": "杨过", "networks": ["pengyou"], "autoplay": true,
     "floors": [ {"id": 5001021, "kind": 2, "name": "杨过的蛋糕店", "chairs": [
       {"id": 3101, "x": 2, "lv": 1, "guest": {"tp": 5, "st": 3, "endsIn": 1500}} ]} ]} ]})";

// Starts tallo-sim slow on the small world and waits (bounded) until its hosts file is whole; 0 on failure.
pid_t startWorld(const QString& hostsFile, const QString& scenarioFile)
{
    // The update descriptor names this program, so the window's update check finds it current.
    const pid_t world =
        Bench::spawn(QStringLiteral(TALLO_SIM_BINARY),
                     {QStringLiteral("--latency-ms"), QString::number(LatencyMs), QStringLiteral("--scenario"),
                      scenarioFile, QStringLiteral("--hosts"), hostsFile, QStringLiteral("--program"),
                      QCoreApplication::applicationFilePath(), QStringLiteral("--no-admin")});
    if (world <= 0)
        return 0;
    const double deadline = Bench::now() + 60;
    while (Bench::now() < deadline) {
        QFile file(hostsFile);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("</Hosts>"))
            return world;
        usleep(20 * 1000);
    }
    Bench::kill(world);
    return 0;
}

enum Phase { BeforeSignIn, SigningIn, Playing, Done, PhaseCount };
const char* const PhaseNames[PhaseCount] = {"ui-stall-before-signin-ms", "ui-stall-signin-bootstrap-ms",
                                            "ui-stall-pass-ms", ""};

// Clicks 登录 in each sign-in dialog a moment after it shows, as a user does: the dialog's own loop runs
// the click, and its first ticks before it tell the dialog's opening apart from the sign-in.
class SignInClicker : public QObject {
public:
    std::function<void()> aboutToClick;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<SignInDialog*>(watched))
                clickWhenReady(dialog);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // 登录 waits while the prefilled account is checked (off the window's thread): looked at again a
    // moment later until it can be clicked.
    void clickWhenReady(const QPointer<SignInDialog>& dialog)
    {
        QTimer::singleShot(ClickAfterMs, this, [this, dialog] {
            auto* login = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("ButtonLogin")) : nullptr;
            if (!login)
                return;
            if (!login->isEnabled()) {
                clickWhenReady(dialog);
                return;
            }
            if (aboutToClick)
                aboutToClick();
            login->click();
        });
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(MainWindow::windowFont());
    // A box the run did not expect would wait for a click nobody makes: it is noted and ends the run.
    MessageBox::setSilent(true);

    QTemporaryDir data;
    DataRoot::setOverride(data.path());
    const QString account = QString::fromLatin1(tallosim::demo::kAccount);
    // The timing file a user has once 开始 has asked for it: the default timings.
    if (!SettingsFiles::SaveTimeSettings(account, TimeSettings{})) {
        std::fprintf(stderr, "ui_stall_bench: cannot write the timing file\n");
        return 1;
    }
    const QString hostsFile = data.filePath(QStringLiteral("world-hosts.xml"));
    const QString scenarioFile = data.filePath(QStringLiteral("small-world.json"));
    QFile scenario(scenarioFile);
    if (!scenario.open(QIODevice::WriteOnly) || scenario.write(SmallWorld) < 0) {
        std::fprintf(stderr, "ui_stall_bench: cannot write the world's scenario\n");
        return 1;
    }
    scenario.close();
    const pid_t world = startWorld(hostsFile, scenarioFile);
    if (!world) {
        std::fprintf(stderr, "ui_stall_bench: tallo-sim did not start\n");
        return 1;
    }
    HostSettings hosts;
    QString error;
    if (!hosts.load(hostsFile, &error)) {
        Bench::kill(world);
        std::fprintf(stderr, "ui_stall_bench: %s\n", qPrintable(error));
        return 1;
    }

    AccountPlay play(Clock::system(), hosts);
    bool passFinished = false;
    double passStarted = 0;
    double passSeconds = 0;
    Phase phase = BeforeSignIn;
    qint64 longest[PhaseCount] = {};
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(ProbeIntervalMs);

    int code = 0;
    {
        MainWindow window(play);
        window.setDemoAccount(account, QString::fromLatin1(tallosim::demo::kPassword));
        auto* start = window.findChild<QPushButton*>(QStringLiteral("ButtonStart"));
        auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("TalloLog"));
        if (!start || !log) {
            Bench::kill(world);
            std::fprintf(stderr, "ui_stall_bench: the window lacks 开始 or its log\n");
            return 1;
        }
        SignInClicker clicker;
        clicker.aboutToClick = [&] { phase = SigningIn; };
        app.installEventFilter(&clicker);
        QObject::connect(&play.workers(), &WorkerHost::replaced, &app, [&] {
            if (GameWorker* worker = play.workers().current())
                QObject::connect(
                    worker, &GameWorker::passFinished, &app,
                    [&] {
                        if (passFinished)
                            return;
                        passFinished = true;
                        passSeconds = Bench::now() - passStarted;
                        // exit, not quit: quit closes the windows first, and the window asks before closing.
                        QCoreApplication::exit(0);
                    },
                    Qt::QueuedConnection);
        });
        QObject::connect(&probe, &QTimer::timeout, &app, [&] {
            const qint64 gap = sinceTick.restart();
            longest[phase] = std::max(longest[phase], gap);
            // The bootstrap is over: the worker has its session, 开始 can be pressed, the roster is read.
            if (phase == SigningIn && play.workers().current() && start->isEnabled() &&
                log->toPlainText().contains(kRosterLoaded)) {
                phase = Playing;
                passStarted = Bench::now();
                QTimer::singleShot(0, start, [start] { start->click(); });
            }
        });
        bool timedOut = false;
        QTimer::singleShot(RunLimitMs, &app, [&] {
            timedOut = true;
            QCoreApplication::exit(0);
        });

        if (!window.startUp()) {
            Bench::kill(world);
            std::fprintf(stderr, "ui_stall_bench: the window's update check ended the program\n");
            return 1;
        }
        window.show();
        sinceTick.start();
        probe.start();
        QApplication::exec();
        probe.stop();
        phase = Done;
        app.removeEventFilter(&clicker);

        for (const MessageBox::Shown& shown : MessageBox::takeShown()) {
            std::fprintf(stderr, "ui_stall_bench: a message box: %s\n", qPrintable(shown.text));
            code = 1;
        }
        if (timedOut || !passFinished) {
            std::fprintf(stderr, "ui_stall_bench: the pass did not finish within %d s\n", RunLimitMs / 1000);
            code = 1;
        }
        play.workers().stop();
    }
    Bench::kill(world);
    if (code != 0)
        return code;

    for (int p = BeforeSignIn; p < Done; ++p)
        Bench::info(PhaseNames[p], double(longest[p]), "ms");
    Bench::info("ui-stall-pass-seconds", passSeconds, "s");
    const double worst = double(*std::max_element(longest, longest + Done));
    Bench::report("ui-stall-max-ms", worst, "ms", "<=", TargetMs);
    return worst <= TargetMs ? 0 : 1;
}
