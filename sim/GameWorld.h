#pragma once

#include "Faults.h"
#include "Journal.h"
#include "Outages.h"
#include "SignInLifetime.h"
#include "WorldClock.h"
#include "WorldState.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tallosim {

struct WorldOptions {
    int friends = 0; // 0: the demo world's own friends; N: N friends on both networks (some on both), 1-3 floors each
    double speed = 1.0;     // world clock runs this many times real time
    bool holdClock = false; // clock stands still until advanced (tests)
    qint64 startTime = 0;   // world time (Unix seconds) at start; 0 = now
    qint64 clockOffset = 0; // seconds the world's clock is set ahead (negative: behind) of startTime or now
    QString scenarioFile;   // optional scenario to load
    QString programFile;    // file whose MD5 the update descriptor's FileMd5 names (FileUrl = its file name);
                            // empty: the running executable, so a program that starts the world is current
    QString programMd5;     // that file's MD5 when the caller has it already; empty: the world reads the file
    // The same for the program without a window, whose descriptor is "/mq/tallo-headless.xml"; empty:
    // the window program's file.
    QString headlessProgramFile;
    QString headlessProgramMd5;
    QString programVersion = QStringLiteral("1.0.0"); // FileVer of both descriptors
    bool adminListener = true; // admin endpoint (journal, faults, clock) on its own loopback port
    int serverThreads = 8;     // requests each listener answers at once
    quint64 seed = 20110315;   // the world's dice: same seed, same guests
    qint64 signInLifetime = 0; // world seconds a QQ sign-in lives; 0: for ever
    int latencyMs = 0;         // real milliseconds every service holds each answer before sending it (0..60000)
};

// The bundled game world: every remote service the program talks to, served on loopback.
// All methods may be called from any thread; the world's state sits behind one lock.
//
// The admin listener (adminHost(), not in the hosts file) gives the same instruments over HTTP, for a
// world in another process (tallo-sim). Fields go in the query or as a form body:
//   GET  /journal?since=SEQ      the journal after SEQ, as a JSON list (headers as [name, value] pairs)
//   POST /journal/clear
//   GET  /faults                 POST /faults kind=silence|status500|html|cutjson|wrongtype|gzip|deflate
//                                   &listener=QzoneGameHost&endpoint=guest.serviceGuest&seconds=N
//                                   &member=result.gcredit&times=N          POST /faults/clear
//   GET  /clock                  POST /clock advance=N | set=UNIX | hold=1|0 | speed=X
//                                   also gives the game day: "day" (Beijing date, yyyy-MM-dd) and
//                                   "dayEndsIn" (seconds to the next Beijing midnight)
//   GET  /outage                 POST /outage seconds=N&at=UNIX&every=S&times=K        POST /outage/clear
//        The network goes down: from `at` (default now) for N seconds of world time, every game
//        listener resets each connection as it accepts it, before reading a byte (libcurl: could
//        not connect, or the connection reset on sending or receiving); the admin listener stays up.
//        With `every` (at least N) it comes again every S seconds, K times (no `times`: for ever).
//        The answer: "down" (one is under way), "connections" (reset in all spans together) and
//        "spans": each begun (the newest hundred per plan) and the next to come, with "from",
//        "until", "connections" and "listeners" (the count by listener). A span is world time, so it
//        is the same part of a game day at any clock speed; a held clock ends it only when stepped.
//        /outage/clear brings the network back and forgets the counts.
//   POST /scenario               body: a scenario (Scenario.h)
//   GET  /state                  the world as JSON;   GET /code?uin=N   the picture code the sign-in expects
//        The game day turns at Beijing midnight (UTC+8) of the world clock, settled when a request
//        (or a look) next finds the user, so one step of the clock can pass several days. Each
//        user's daily flags are of "day"; for the users who sign in, "days" holds the newest 60
//        days before it, oldest first, each with "date", "hire" and "milk" (done), "cards" (turned),
//        "task" (guests served) and "taskClaimed"; a day passed without a visit is there, empty.
//   GET  /signin                 POST /signin lifetime=N (world seconds a sign-in lives, 0: for ever)
//                                   | expire=1 (every sign-in so far ends now)
//   GET  /latency                POST /latency ms=N (0..60000)
//        A slow network: every service (not the admin listener) holds each answer N real milliseconds
//        after the request has arrived whole, then works it out and sends it. Held answers wait
//        without a thread, so requests in flight at once are held side by side, not one after another.
//
// A sign-in that has ended is treated as the services treat it: the open key exchange is refused
// ("ret":-3000, 请先登录), the start page sends the browser to the QQ sign-in page (which holds no init
// object), and every game command is refused with the game's "not signed in" error.
//
// Endpoint names in the journal and in faults: "controller.action" for game commands
// ("store.enterStore", "friend.refreshFriend" …), otherwise the path ("/check", "/index.php", "/mq/tallo.xml").
class GameWorld {
public:
    explicit GameWorld(WorldOptions options = {});
    ~GameWorld();
    GameWorld(const GameWorld&) = delete;
    GameWorld& operator=(const GameWorld&) = delete;

    bool start(QString* error = nullptr); // binds every listener on 127.0.0.1, port 0; returns when all are listening
    void stop();
    bool running() const;

    static QStringList hostSettings();          // the thirteen host setting names, in hosts-file order
    QString host(const QString& setting) const; // "127.0.0.1:PORT"; empty for an unknown name or before start()
    QString adminHost() const;                  // the admin listener, "127.0.0.1:PORT" (not in the hosts file)
    bool writeHostsFile(const QString& path, QString* error = nullptr) const;

    QString demoAccount() const;
    QString demoPassword() const;
    qint64 demoUid() const;
    QString codeAccount() const; // an account that must type a picture code
    QString codePassword() const;
    // The code the sign-in expects now for an account: the picture's letters, or the "!XYZ" code of an
    // account that needs no picture. Empty before /check was asked for a picture account.
    QString pictureCode(const QString& uin) const;

    // Scenario: a JSON document that sets the world to an exact state (see Scenario.h).
    bool loadScenario(const QString& path, QString* error = nullptr);
    bool loadScenarioText(const QByteArray& json, QString* error = nullptr);

    // Clock
    qint64 now() const;
    void advance(qint64 seconds);
    void setTime(qint64 unixSeconds);
    void holdClock();
    void runClock();
    WorldClock& clock() { return m_clock; }

    // Sign-in lifetime
    void setSignInLifetime(qint64 seconds) { m_signIns.setLifetime(seconds); }
    void expireSignIns() { m_signIns.endAll(); }

    // Latency: real milliseconds each answer of the services is held (0: none), from any thread
    void setLatency(int milliseconds) { m_latencyMs = std::clamp(milliseconds, 0, MaxLatencyMs); }
    int latency() const { return m_latencyMs; }
    static constexpr int MaxLatencyMs = 60000;

    // Journal, faults and outages
    Journal& journal() { return m_journal; }
    Faults& faults() { return m_faults; }
    Outages& outages() { return m_outages; }
    void addFault(const Fault& fault) { m_faults.add(fault); }
    void clearFaults() { m_faults.clear(); }

    // Inspection: copies taken under the lock, floors brought up to the present first.
    std::optional<User> user(qint64 uid) const;
    std::optional<Floor> floor(qint64 id) const;
    // Runs `f` on the state under the world's lock (to read or change anything directly).
    void withState(const std::function<void(WorldState&)>& f);
    QByteArray stateJson() const; // the whole world as JSON, for the admin endpoint and for a look by hand

    QString programFileName() const;
    QString programFileMd5() const;
    QString headlessProgramFileName() const;
    QString headlessProgramFileMd5() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    WorldClock m_clock;
    Journal m_journal;
    Faults m_faults;
    Outages m_outages;
    SignInLifetime m_signIns;
    std::atomic<int> m_latencyMs{0};
};

} // namespace tallosim
