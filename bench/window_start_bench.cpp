// Start-up of the desktop program: `tallo --demo` against a minimal Qt Widgets window with a table and
// a text view (minimal_window), started in turn, round after round. Each start is timed from the fork
// to the moment the X server maps the program's top-level window (MapNotify of a window whose
// _NET_WM_PID is the child's), so what is measured is the real map, not a line the program prints.
// One more start of tallo watches its main window after the map until the browser pane's processes
// are up: a window that is unmapped or destroyed meanwhile is the re-creation flicker.
// Without a display a private Xvfb is started.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Rounds = 11;
constexpr double MapLimitSeconds = 30;
constexpr double PaneLimitSeconds = 60;
constexpr double AfterPaneSeconds = 4;

// A private X server for the runs; stopped at the end.
class PrivateDisplay {
public:
    ~PrivateDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }

    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const QByteArray fd = QByteArray::number(fds[1]);
        m_pid = fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            close(fds[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts connections.
        pollfd p{fds[0], POLLIN, 0};
        QByteArray number;
        while (poll(&p, 1, 10000) > 0) {
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, n);
            if (number.contains('\n'))
                break;
        }
        close(fds[0]);
        if (number.trimmed().isEmpty())
            return false;
        qputenv("DISPLAY", ":" + number.trimmed());
        return true;
    }

private:
    pid_t m_pid = 0;
};

// Watches the X server for top-level windows being mapped, unmapped and destroyed. Under a window
// manager a client window sits in a frame, so every new child of the root is watched as well.
class MapWatcher {
public:
    bool open()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (!m_connection || xcb_connection_has_error(m_connection))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        watch(m_root);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            return false;
        m_pidAtom = atom->atom;
        free(atom);
        return true;
    }

    ~MapWatcher()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    struct Event {
        enum Kind { Mapped, Unmapped, Destroyed } kind;
        xcb_window_t window;
        double at;
    };

    // The next map, unmap or destroy, waiting until deadline; nullopt when none came by then.
    std::optional<Event> next(double deadline)
    {
        for (;;) {
            xcb_flush(m_connection);
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_connection)) {
                const double at = Bench::now();
                std::optional<Event> out;
                switch (e->response_type & 0x7f) {
                case XCB_CREATE_NOTIFY: {
                    const auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
                    if (c->parent == m_root)
                        watch(c->window);
                    break;
                }
                case XCB_MAP_NOTIFY:
                    out = Event{Event::Mapped, reinterpret_cast<xcb_map_notify_event_t*>(e)->window, at};
                    break;
                case XCB_UNMAP_NOTIFY:
                    out = Event{Event::Unmapped, reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window, at};
                    break;
                case XCB_DESTROY_NOTIFY:
                    out = Event{Event::Destroyed, reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window, at};
                    break;
                default:
                    break;
                }
                free(e);
                if (out)
                    return out;
            }
            const double left = deadline - Bench::now();
            if (left <= 0 || xcb_connection_has_error(m_connection))
                return std::nullopt;
            pollfd p{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&p, 1, int(left * 1000) + 1);
        }
    }

    // The process that owns a window, from the _NET_WM_PID property Qt sets on its windows; 0 if none.
    pid_t ownerOf(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = 0;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<const uint32_t*>(xcb_get_property_value(reply)));
        free(reply);
        return pid;
    }

private:
    void watch(xcb_window_t window)
    {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
};

struct Start {
    double seconds = 0;
    xcb_window_t window = 0;
};

// Starts the program and waits for its first top-level window to be mapped. The child keeps running.
std::optional<Start> startAndWaitForMap(MapWatcher& x, const QString& program, const QStringList& arguments,
                                        pid_t* child)
{
    const double t0 = Bench::now();
    *child = Bench::spawn(program, arguments);
    if (*child <= 0)
        return std::nullopt;
    const double deadline = t0 + MapLimitSeconds;
    while (std::optional<MapWatcher::Event> e = x.next(deadline)) {
        if (e->kind == MapWatcher::Event::Mapped && x.ownerOf(e->window) == *child)
            return Start{e->at - t0, e->window};
    }
    return std::nullopt;
}

// Whether a browser helper process of the program's group is running: the pane has started.
bool browserStarted(pid_t group)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toInt(&isPid);
        if (!isPid)
            continue;
        if (getpgid(pid_t(entry.toInt())) != group)
            continue;
        QFile comm(QStringLiteral("/proc/") + entry + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QtWebEngine"))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PrivateDisplay display;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && !display.start()) {
        std::fprintf(stderr, "window_start_bench: no display and Xvfb did not start\n");
        return 1;
    }
    // As run.sh: Chromium inside the browser pane cannot start its sandbox as root or in a container.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    MapWatcher x;
    if (!x.open()) {
        std::fprintf(stderr, "window_start_bench: cannot open the display\n");
        return 1;
    }
    QTemporaryDir data;
    const QString tallo = QStringLiteral(TALLO_BINARY);
    const QStringList talloArguments = {QStringLiteral("--demo"), QStringLiteral("--data-dir"), data.path()};
    const QString minimal = QStringLiteral(MINIMAL_WINDOW_BINARY);

    const auto once = [&](const QString& program, const QStringList& arguments) -> std::optional<double> {
        pid_t child = 0;
        const std::optional<Start> start = startAndWaitForMap(x, program, arguments, &child);
        if (child > 0)
            Bench::kill(child);
        if (!start)
            return std::nullopt;
        return start->seconds;
    };

    // One round of each first, not counted: the files the programs read come into the page cache.
    std::vector<double> talloTimes, minimalTimes, ratios;
    for (int round = -1; round < Rounds; ++round) {
        const std::optional<double> a = once(tallo, talloArguments);
        const std::optional<double> b = once(minimal, {});
        if (!a || !b) {
            std::fprintf(stderr, "window_start_bench: %s showed no window within %.0f s\n",
                         !a ? "tallo --demo" : "minimal_window", MapLimitSeconds);
            return 1;
        }
        if (round < 0)
            continue;
        talloTimes.push_back(*a * 1000);
        minimalTimes.push_back(*b * 1000);
        ratios.push_back(*a / *b);
    }
    Bench::info("window-start-tallo", Bench::median(talloTimes), "ms");
    Bench::info("window-start-minimal", Bench::median(minimalTimes), "ms");
    Bench::report("window-start-ratio", Bench::median(ratios), "x", "<=", 1.80);

    // The main window once more, watched until the browser pane has started and a while after.
    pid_t child = 0;
    const std::optional<Start> start = startAndWaitForMap(x, tallo, talloArguments, &child);
    if (!start) {
        if (child > 0)
            Bench::kill(child);
        std::fprintf(stderr, "window_start_bench: tallo --demo showed no window\n");
        return 1;
    }
    int lost = 0;
    double paneAt = 0;
    const double limit = Bench::now() + PaneLimitSeconds;
    while (Bench::now() < limit && (paneAt == 0 || Bench::now() < paneAt + AfterPaneSeconds)) {
        if (paneAt == 0 && browserStarted(child))
            paneAt = Bench::now();
        while (std::optional<MapWatcher::Event> e = x.next(Bench::now() + 0.1)) {
            // Destroying a mapped window unmaps it first: one unmap is one loss of the window.
            if (e->window == start->window && e->kind == MapWatcher::Event::Unmapped)
                ++lost;
        }
    }
    Bench::kill(child);
    if (paneAt == 0) {
        std::fprintf(stderr, "window_start_bench: the browser pane did not start within %.0f s\n", PaneLimitSeconds);
        return 1;
    }
    Bench::report("window-unmaps-after-start", lost, "times", "<=", 0);
    return 0;
}
