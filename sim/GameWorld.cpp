/*
 * Runs a simulated game, together with the sign-in, resource and update services around it, on one
 * loopback listener per host setting. Requests enter Impl::handle, which picks a handler by
 * listener name and path; an optional admin listener goes through handleAdmin instead and steers
 * clock, faults, outages and state. A player passes through check, login, openInfo and startPage
 * before any game command, and from login on each step hands out the key or cookie that the next
 * one looks up. The players and floors live in one WorldState, and the code that reads or changes
 * it once listeners run takes Impl::mutex first. That mutex is not recursive, so code holding it
 * must not call the public methods that lock it again.
 */
#include "GameWorld.h"

#include "CodePicture.h"
#include "GameTables.h"
#include "Http.h"
#include "Scenario.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <pugixml.hpp>
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>

namespace tallosim {

namespace {

// These names serve four purposes at once: listener names, keys of the listeners map, element
// names in the hosts file, and the strings handle() routes by. handle() also reads meaning from
// their form, a "Pengyou" start choosing the network and a "GameHost" end allowing the start page,
// so a rename here changes routing.
const char* const kHostSettings[] = {
    "QzoneGameHost",     "PengyouGameHost",     "QzoneApiHost", "PengyouApiHost", "QzoneFriendHost",
    "PengyouFriendHost", "GameResourceHost",    "QQLoginHost",  "QQCaptchaHost",  "QzoneOpenInfoHost",
    "QQAppImageHost",    "QzoneImageCacheHost", "UpdateHost",
};

// Shown on the welcome page only. The version in the update descriptor comes from
// options.programVersion.
const char kProgramVersion[] = "1.0.0";

QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

HttpReply notFound(const HttpRequest& r)
{
    HttpReply reply =
        HttpReply::ofText(utf8(QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>404</title>"
                                              "</head><body><h1>找不到页面</h1><p>%1</p></body></html>\n")
                                   .arg(r.path.toHtmlEscaped())),
                          "text/html; charset=utf-8");
    reply.status = 404;
    return reply;
}

// Both texts go into the HTML as they are, so callers escape whatever came from outside, as
// update() does with the version. Title and body are passed to one arg() call, which fills both
// places in a single pass; a "%1" inside the body is therefore left alone.
HttpReply page(const QString& title, const QString& bodyHtml)
{
    return HttpReply::ofText(
        utf8(QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n"
                            "</head>\n<body>\n%2\n</body>\n</html>\n")
                 .arg(title, bodyHtml)),
        "text/html; charset=utf-8");
}

// A refusal of the game. `member` is "errno" for actions, "error" for floor reads and friend lists;
// both are sent when the call could be either (a read refused before its floor is known).
HttpReply refusal(int err, const char* member, bool both = false)
{
    Json j = Json::object();
    // With `both` set, `member` is not used: error 4 goes out as errno 4 and error 4, plus the
    // msg.
    if (both) {
        j["errno"] = err;
        j["error"] = err;
    } else {
        j[member] = err;
    }
    j["msg"] = errorText(err);
    return HttpReply::ofJson(j);
}

// Common ending of the action handlers. A nonzero err drops the outcome's result and sends a
// refusal under "errno"; zero sends errno 0 with the result beside it.
HttpReply actionAnswer(const Outcome& o)
{
    if (o.err != 0)
        return refusal(o.err, "errno");
    Json j = Json::object();
    j["errno"] = 0;
    j["result"] = o.result;
    return HttpReply::ofJson(j);
}

// A whole number from the form or query: absent, empty, not a number, or beyond 2^53 gives nothing.
std::optional<qint64> intField(const HttpRequest& r, const char* name)
{
    const std::optional<QString> v = r.field(QString::fromLatin1(name));
    // Absent and unreadable look the same to the caller. Where the difference matters, as for
    // chair_id in upChair or "at" in an outage, the caller also asks r.field().
    if (!v)
        return std::nullopt;
    bool ok = false;
    const qint64 n = v->trimmed().toLongLong(&ok);
    // 2^53 itself still passes. Beyond it a JSON reader that keeps numbers as doubles could no
    // longer hold each whole number exactly.
    if (!ok || n > (qint64(1) << 53) || n < -(qint64(1) << 53))
        return std::nullopt;
    return n;
}

} // namespace

struct GameWorld::Impl {
    GameWorld& world;
    WorldOptions options;
    mutable std::mutex mutex; // guards state and the sign-in bookkeeping
    WorldState state;
    // Filled by start() and emptied by stop(), so hostOf() finds nothing while the world is
    // stopped.
    std::map<QString, std::unique_ptr<Listener>> listeners;
    // Null unless options.adminListener is set and the world has been started.
    std::unique_ptr<Listener> admin;
    bool running = false;
    // A program file the update server publishes: its descriptor names it, "/mq/" + name serves it.
    struct Published {
        QString path;
        QString name;
        QString md5; // upper-case hex
    };
    Published window;   // "/mq/tallo.xml"
    // A copy of `window` when no headless program file is configured.
    Published headless; // "/mq/tallo-headless.xml"

    // `o` has been moved from by the time state is built, so the seed is read from the member
    // `options`. This works because options is declared before state, and members are initialised
    // in order of declaration; keep that order.
    Impl(GameWorld& w, WorldOptions o) : world(w), options(std::move(o)), state(options.seed) {}

    HttpReply handle(const HttpRequest& r);
    HttpReply handleAdmin(const HttpRequest& r);

    HttpReply check(const HttpRequest& r);
    HttpReply getImage(const HttpRequest& r);
    HttpReply login(const HttpRequest& r);
    HttpReply openInfo(const HttpRequest& r);
    HttpReply startPage(Network n, const HttpRequest& r);
    HttpReply toSignInPage(const HttpRequest& r) const;
    HttpReply signInPage(const HttpRequest& r) const;
    HttpReply gameCommand(Network n, const HttpRequest& r);

    // One game command as its handler sees it: the signed-in user, brought up to now, and the floor
    // the form names (when it names one). Handlers run with the world's lock held.
    struct Command {
        // request, user and floor are borrowed, the last two from WorldState, so a Command must
        // not outlive the lock that gameCommand holds around the handler call.
        Network network;
        const HttpRequest& request;
        User& user;
        qint64 now;
        // Empty when floor_id is absent or unreadable. Handlers test it before `floor`, to tell a
        // bad field (BadField) from a number that names no floor (NoFloor).
        std::optional<qint64> floorId;
        Floor* floor; // the floor of floorId, if there is one
        bool own;     // the user's own floor
        // True only for another player's floor whose owner is a friend on the network of this
        // request. It is false for the user's own floor.
        bool friendFloor;
    };
    HttpReply refreshFriend(Command& c);
    HttpReply enterStore(Command& c);
    HttpReply checkAllOut(Command& c);
    HttpReply stealGuest(Command& c);
    HttpReply buyPropItem(Command& c);
    HttpReply getTaskBonus(Command& c);
    HttpReply getHireInfo(Command& c);
    HttpReply addHireMoney(Command& c);
    HttpReply getMilk(Command& c);
    HttpReply fanpai(Command& c);
    // From here down the handlers dereference c.floor without a test. Their routes carry
    // Reach::OwnFloor, and gameCommand has by then refused a missing, unknown or foreign floor.
    HttpReply moveGuest(Command& c);
    HttpReply serviceGuest(Command& c);
    HttpReply goderGetGuest(Command& c);
    HttpReply goderInvitGuest(Command& c);
    HttpReply upChair(Command& c);
    HttpReply upStar(Command& c);

    HttpReply staticFile(const HttpRequest& r);
    HttpReply update(const HttpRequest& r);

    // Address and port of a running listener, or an empty string when the setting is unknown or
    // the world is not started.
    QString hostOf(const QString& setting) const
    {
        auto it = listeners.find(setting);
        return it == listeners.end() ? QString() : QStringLiteral("127.0.0.1:%1").arg(it->second->port());
    }
};

// The options move into Impl first and the clock reads them from there, so m_impl has to be
// declared ahead of m_clock. The clock begins at startTime, or at the present time when that is 0
// or less, plus the offset: a start of 1000 with an offset of 60 begins at 1060.
GameWorld::GameWorld(WorldOptions options)
    : m_impl(std::make_unique<Impl>(*this, std::move(options))),
      m_clock((m_impl->options.startTime > 0 ? m_impl->options.startTime : QDateTime::currentSecsSinceEpoch()) +
                  m_impl->options.clockOffset,
              m_impl->options.speed, m_impl->options.holdClock)
{
    // No lock is taken in the constructor, as no listener exists before start() that could reach
    // the state.
    buildDemoWorld(m_impl->state, m_clock.now(), m_impl->options.friends);
    // The state already had this seed when it was constructed. Seeding again after the build lets
    // later draws begin from the seed, whatever the build has used up.
    m_impl->state.reseed(m_impl->options.seed);
    m_signIns.setLifetime(m_impl->options.signInLifetime);
    setLatency(m_impl->options.latencyMs);

    // Without a program file the descriptor names the running executable, so a program that starts
    // its own world (tallo --demo) finds itself current.
    QString path = m_impl->options.programFile;
    // applicationFilePath() needs an application object. Without one the path is resolved through
    // the /proc/self/exe link, and where that link does not exist the path stays empty.
    if (path.isEmpty())
        path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                            : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // Names the file and settles its digest once, while update() reads the file again for each
    // download. The file should stay unchanged while the world runs, or the descriptor's digest no
    // longer belongs to the bytes served.
    const auto publish = [](const QString& file, const QString& knownMd5) {
        Impl::Published p;
        p.path = file;
        p.name = QFileInfo(file).fileName();
        // A digest given in the options is taken as it is, apart from upper-casing, and spares
        // reading the file. Otherwise the file is hashed as a stream; one that cannot be opened
        // leaves the MD5 of no bytes.
        if (!knownMd5.isEmpty()) {
            p.md5 = knownMd5.toUpper();
        } else {
            QFile f(file);
            QCryptographicHash md5(QCryptographicHash::Md5);
            if (f.open(QIODevice::ReadOnly))
                md5.addData(&f);
            p.md5 = QString::fromLatin1(md5.result().toHex().toUpper());
        }
        return p;
    };
    m_impl->window = publish(path, m_impl->options.programMd5);
    m_impl->headless = m_impl->options.headlessProgramFile.isEmpty()
                           ? m_impl->window
                           : publish(m_impl->options.headlessProgramFile, m_impl->options.headlessProgramMd5);
}

// The callbacks given to the listeners capture `this` and use m_impl, the clock and the outages,
// so the listeners are stopped before those members are destroyed.
GameWorld::~GameWorld()
{
    stop();
}

QStringList GameWorld::hostSettings()
{
    QStringList out;
    for (const char* s : kHostSettings)
        out << QString::fromLatin1(s);
    return out;
}

// Starting a running world does nothing and succeeds. The scenario comes before the listeners, so
// no request sees the world without it, and a scenario that fails leaves no listener to take down.
// stop() keeps the state; a later start() applies the scenario file again on top of it.
bool GameWorld::start(QString* error)
{
    if (m_impl->running)
        return true;
    if (!m_impl->options.scenarioFile.isEmpty() && !loadScenario(m_impl->options.scenarioFile, error))
        return false;
    for (const QString& name : hostSettings()) {
        auto l = std::make_unique<Listener>(
            name, [this](const HttpRequest& r) { return m_impl->handle(r); }, m_journal, m_faults,
            m_impl->options.serverThreads);
        // Clock, gate and latency are set before l->start(), so the first connection already finds
        // them. The gate and latency callbacks ask m_outages and m_latencyMs anew on each call,
        // which lets the admin paths change them while the listener runs.
        l->setClock([this] { return m_clock.now(); });
        l->setGate([this, name] { return m_outages.refuse(name, m_clock.now()); });
        l->setLatency([this] { return m_latencyMs.load(); });
        // A listener that fails is still held by `l` and goes away on return; stop() takes down
        // the ones already in the map. Either all listeners run or none.
        if (!l->start(error)) {
            stop();
            return false;
        }
        m_impl->listeners[name] = std::move(l);
    }
    // The admin listener gets no gate and no latency, so it can still be reached, without delay,
    // during an outage it was told to make.
    if (m_impl->options.adminListener) {
        m_impl->admin = std::make_unique<Listener>(
            QStringLiteral("Admin"), [this](const HttpRequest& r) { return m_impl->handleAdmin(r); }, m_journal,
            m_faults);
        m_impl->admin->setClock([this] { return m_clock.now(); });
        if (!m_impl->admin->start(error)) {
            stop();
            return false;
        }
    }
    // Set only after the last listener is up. stop() does not look at this flag, so it also clears
    // away a start that got half-way.
    m_impl->running = true;
    return true;
}

void GameWorld::stop()
{
    // Stop every listener before emptying the map: a handler on one of them may look up another
    // through hostOf(), as login() does for the address in its answer.
    for (auto& [name, l] : m_impl->listeners)
        l->stop();
    m_impl->listeners.clear();
    if (m_impl->admin)
        m_impl->admin->stop();
    m_impl->admin.reset();
    m_impl->running = false;
}

bool GameWorld::running() const
{
    return m_impl->running;
}

QString GameWorld::host(const QString& setting) const
{
    return m_impl->hostOf(setting);
}

QString GameWorld::adminHost() const
{
    return m_impl->admin ? QStringLiteral("127.0.0.1:%1").arg(m_impl->admin->port()) : QString();
}

// Needs a started world. Before that host() is empty for each setting, and the file would hold
// elements without addresses.
bool GameWorld::writeHostsFile(const QString& path, QString* error) const
{
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    auto root = doc.append_child("Hosts");
    for (const QString& name : hostSettings())
        root.append_child(name.toUtf8().constData()).text().set(host(name).toUtf8().constData());
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    const std::string text = out.str();

    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves an earlier hosts file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString GameWorld::demoAccount() const
{
    return QString::fromLatin1(demo::kAccount);
}
QString GameWorld::demoPassword() const
{
    return QString::fromLatin1(demo::kPassword);
}
qint64 GameWorld::demoUid() const
{
    return demo::kUid;
}
QString GameWorld::codeAccount() const
{
    return QString::fromLatin1(demo::kCodeAccount);
}
QString GameWorld::codePassword() const
{
    return QString::fromLatin1(demo::kCodePassword);
}

// Takes the lock itself and returns a copy. Gives the current code of an account whether or not it
// needs a picture, and an empty string for an unknown account or after login() has used the
// picture code up.
QString GameWorld::pictureCode(const QString& uin) const
{
    std::lock_guard lock(m_impl->mutex);
    Account* a = m_impl->state.account(uin);
    return a ? a->code : QString();
}

// The file is read before the lock is taken in loadScenarioText, so slow reading does not hold up
// requests.
bool GameWorld::loadScenario(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read scenario %1").arg(path);
        return false;
    }
    return loadScenarioText(f.readAll(), error);
}

bool GameWorld::loadScenarioText(const QByteArray& json, QString* error)
{
    // The lock spans the whole scenario, so a game command sees the state before it or after it,
    // not in between.
    std::lock_guard lock(m_impl->mutex);
    return applyScenario(json, m_impl->state, m_clock, error);
}

qint64 GameWorld::now() const
{
    return m_clock.now();
}
void GameWorld::advance(qint64 seconds)
{
    m_clock.advance(seconds);
}
void GameWorld::setTime(qint64 unixSeconds)
{
    m_clock.set(unixSeconds);
}
void GameWorld::holdClock()
{
    m_clock.hold();
}
void GameWorld::runClock()
{
    m_clock.run();
}

std::optional<User> GameWorld::user(qint64 uid) const
{
    std::lock_guard lock(m_impl->mutex);
    User* u = m_impl->state.user(uid);
    if (!u)
        return std::nullopt;
    // Stored values may lag behind the clock. Settling first brings the user up to the present, in
    // the world itself as well as in the copy returned, so even this const read can change the
    // state.
    m_impl->state.settleUser(*u, m_clock.now());
    return *u;
}

// Settles and copies this one floor; its owner is not settled. An unknown id gives nothing.
std::optional<Floor> GameWorld::floor(qint64 id) const
{
    std::lock_guard lock(m_impl->mutex);
    Floor* f = m_impl->state.floor(id);
    if (!f)
        return std::nullopt;
    m_impl->state.settle(*f, m_clock.now());
    return *f;
}

// `f` runs with the lock held. It must not call user(), floor(), pictureCode(), stateJson() or the
// scenario loaders, which would lock the same mutex again, and must not keep the reference after
// it returns.
void GameWorld::withState(const std::function<void(WorldState&)>& f)
{
    std::lock_guard lock(m_impl->mutex);
    f(m_impl->state);
}

QString GameWorld::programFileName() const
{
    return m_impl->window.name;
}
QString GameWorld::headlessProgramFileName() const
{
    return m_impl->headless.name;
}

QString GameWorld::headlessProgramFileMd5() const
{
    return m_impl->headless.md5;
}

QString GameWorld::programFileMd5() const
{
    return m_impl->window.md5;
}

// Holds the lock throughout and uses a single `now`, so all users and floors are shown at the same
// moment. Each is settled before it is written out, which moves the stored state forward too.
QByteArray GameWorld::stateJson() const
{
    std::lock_guard lock(m_impl->mutex);
    const qint64 now = m_clock.now();
    WorldState& s = m_impl->state;
    Json root = Json::object();
    root["time"] = now;
    root["held"] = m_clock.held();
    Json accounts = Json::array();
    for (const auto& [uin, a] : s.accounts()) {
        Json o = Json::object();
        o["uin"] = a.uin;
        // A yes or no, whether the account needs a picture code, not the code itself; that one is
        // at the admin path /code.
        o["pictureCode"] = a.needsCode;
        o["uid"] = a.uid;
        accounts.push_back(o);
    }
    root["accounts"] = accounts;
    Json users = Json::array();
    // The ids are collected first, so the loop that settles users and floors does not run inside
    // an iteration over the users container.
    std::vector<qint64> uids;
    for (const auto& [uid, u] : s.users())
        uids.push_back(uid);
    for (qint64 uid : uids) {
        User& u = *s.user(uid);
        s.settleUser(u, now);
        Json o = Json::object();
        o["uid"] = u.uid;
        o["nickname"] = u.nickname;
        o["gb"] = u.gb;
        o["mb"] = u.mb;
        o["exp"] = u.exp;
        o["hire"] = u.hire;
        o["milk"] = u.milk;
        o["cards"] = u.cardsLeft;
        o["task"] = u.taskCount;
        o["taskClaimed"] = u.taskClaimed;
        o["day"] = WorldState::dateOfDay(u.day);
        Json days = Json::array();
        for (const DayRecord& d : u.pastDays) {
            Json dj = Json::object();
            dj["date"] = WorldState::dateOfDay(d.day);
            dj["hire"] = d.hire;
            dj["milk"] = d.milk;
            dj["cards"] = d.cards;
            dj["task"] = d.served;
            dj["taskClaimed"] = d.taskClaimed;
            days.push_back(dj);
        }
        o["days"] = days;
        // Never negative: ready at 1300 with the clock at 1240 gives 60, ready at 1200 gives 0.
        o["goderReadyIn"] = std::max<qint64>(0, u.goderReadyAt - now);
        Json props = Json::object();
        // JSON member names are text, hence the prop number turned into a string.
        for (const auto& [id, n] : u.props)
            props[std::to_string(id)] = n;
        o["props"] = props;
        Json floors = Json::array();
        for (qint64 fid : u.floors) {
            Floor* f = s.floor(fid);
            // An id on the user's list that the world has no floor for is left out of the output.
            if (!f)
                continue;
            s.settle(*f, now);
            Json fo = Json::object();
            fo["id"] = f->id;
            fo["kind"] = f->kind;
            fo["star"] = f->star;
            fo["exp"] = f->exp;
            Json chairs = Json::array();
            for (const auto& c : f->chairs) {
                Json co = Json::object();
                co["id"] = c.id;
                co["x"] = c.x;
                co["lv"] = c.lv;
                // An empty chair is written with id, x and lv only, so a reader tells it from a
                // taken one by the missing members.
                if (c.guest) {
                    co["tp"] = c.guest->tp;
                    co["st"] = c.guest->st;
                    co["ha"] = c.guest->ha;
                    // Not held at zero like goderReadyIn: the value is negative once `ot` lies in
                    // the past.
                    co["endsIn"] = c.guest->ot - now;
                    co["num"] = c.guest->num;
                }
                chairs.push_back(co);
            }
            fo["chairs"] = chairs;
            floors.push_back(fo);
        }
        o["floors"] = floors;
        users.push_back(o);
    }
    root["users"] = users;
    return jsonText(root);
}

// ---------------------------------------------------------------------------------------------
// Routing

HttpReply GameWorld::Impl::handle(const HttpRequest& r)
{
    // The listener name is tested first, so the same path can mean different things on different
    // hosts. The service hosts each return from their own branch; the game, API and friend hosts
    // of both networks are what remains below.
    const QString& l = r.listener;
    if (l == QLatin1String("QQLoginHost")) {
        if (r.path == QLatin1String("/check"))
            return check(r);
        if (r.path == QLatin1String("/login"))
            return login(r);
        if (r.path == QLatin1String("/cgi-bin/login"))
            return signInPage(r);
        return notFound(r);
    }
    if (l == QLatin1String("QQCaptchaHost"))
        return r.path == QLatin1String("/getimage") ? getImage(r) : notFound(r);
    if (l == QLatin1String("QzoneOpenInfoHost"))
        return r.path == QLatin1String("/cgi-bin/qzapp/userapp_getopeninfo.cgi") ? openInfo(r) : notFound(r);
    if (l == QLatin1String("GameResourceHost"))
        return staticFile(r);
    if (l == QLatin1String("UpdateHost"))
        return update(r);
    if (l == QLatin1String("QQAppImageHost"))
        return r.path == QLatin1String("/happyfarm/module/Main2_v_6.swf")
                   ? page(QStringLiteral("QQ应用"), QStringLiteral("<p>QQ应用模块</p>"))
                   : notFound(r);
    if (l == QLatin1String("QzoneImageCacheHost"))
        return r.path == QLatin1String("/qzone/v5/loginsucc.html")
                   ? page(QStringLiteral("登录成功"), QStringLiteral("<p>登录成功，正在进入QQ空间……</p>"))
                   : notFound(r);
    // Of the hosts left, the name's beginning decides the network. The start page is limited to
    // the two GameHost listeners, while a game command is taken on any of the six, provided the
    // path is "/" and the query has a non-empty "c".
    const Network n = l.startsWith(QLatin1String("Pengyou")) ? Network::Pengyou : Network::Qzone;
    if (r.path == QLatin1String("/index.php") && l.endsWith(QLatin1String("GameHost")))
        return startPage(n, r);
    if (r.path == QLatin1String("/") && !r.queryValue(QStringLiteral("c")).isEmpty())
        return gameCommand(n, r);
    return notFound(r);
}

// ---------------------------------------------------------------------------------------------
// QQ sign-in

HttpReply GameWorld::Impl::check(const HttpRequest& r)
{
    const QString uin = r.queryValue(QStringLiteral("uin"));
    // The first value of the answer tells the client what comes next. With '0' the second value is
    // the code itself, to be sent back at login; with '1' the client has to fetch the picture
    // through getImage. In both cases login() compares with the code stored in the account.
    std::lock_guard lock(mutex);
    Account* a = state.account(uin);
    QString first;
    QString second;
    if (a && !a->needsCode) {
        first = QStringLiteral("0");
        second = a->code;
    } else {
        // A picture account (or one the service does not know) gets a fresh code to read off the picture.
        const QString code = state.randomToken(4, CodePicture::alphabet());
        // An unknown number is stored as an account without a password, so getImage can draw a
        // picture for it as for a known one, yet login() refuses it. An account with a fixed code
        // keeps that code, though the random draw above has been made all the same.
        if (!a)
            state.addAccount(Account{uin, QString(), true, 0, code, false});
        else if (!a->fixedCode)
            a->code = code;
        first = QStringLiteral("1");
        // Random digits stand where the code would be, so the code can only be read off the
        // picture.
        second = state.randomToken(32, "0123456789abcdef");
    }
    HttpReply reply = HttpReply::ofText(utf8(QStringLiteral("ptui_checkVC('%1','%2');").arg(first, second)),
                                        "application/x-javascript; charset=utf-8");
    reply.setCookie("confirmuin", utf8(uin));
    reply.setCookie("ptvfsession", utf8(state.randomToken(24, "0123456789abcdef")));
    return reply;
}

HttpReply GameWorld::Impl::getImage(const HttpRequest& r)
{
    const QString uin = r.queryValue(QStringLiteral("uin"));
    QString code;
    {
        // The lock covers only the lookup. The code is copied out, and the JPEG is drawn without
        // holding up other requests.
        std::lock_guard lock(mutex);
        Account* a = state.account(uin);
        // There is no picture for an unknown account, for one that needs none, or after a sign-in
        // has used the code up; a new check() draws the next code.
        if (!a || !a->needsCode || a->code.isEmpty()) {
            HttpReply reply = HttpReply::ofText("", "image/jpeg");
            reply.status = 404;
            return reply;
        }
        code = a->code;
    }
    HttpReply reply = HttpReply::ofText(CodePicture::jpeg(code), "image/jpeg");
    // A fixed function of account and code, so the same picture gives the same cookie. login()
    // does not read it back; it goes by the account's own code.
    reply.setCookie(
        "verifysession",
        utf8(QString::fromLatin1(QCryptographicHash::hash(utf8(uin + code), QCryptographicHash::Sha1).toHex())));
    return reply;
}

// The refusals come in a set order: unknown account or no password ('3'), wrong code ('4'), wrong
// password digest ('3'). A refusal leaves the code as it is, so a mistyped password can be tried
// again with the same one; only a successful sign-in uses a picture code up.
HttpReply GameWorld::Impl::login(const HttpRequest& r)
{
    const QString uin = r.queryValue(QStringLiteral("u"));
    const QString p = r.queryValue(QStringLiteral("p"));
    const QString code = r.queryValue(QStringLiteral("verifycode"));
    // All three values go through one arg() call, so a "%" sequence in the address or message is
    // not taken for a place to fill.
    auto answer = [](const QString& rc, const QString& url, const QString& message) {
        return HttpReply::ofText(utf8(QStringLiteral("ptuiCB('%1','0','%2','0','%3');").arg(rc, url, message)),
                                 "application/x-javascript; charset=utf-8");
    };
    std::lock_guard lock(mutex);
    Account* a = state.account(uin);
    if (!a || a->password.isEmpty())
        return answer(QStringLiteral("3"), QString(), QStringLiteral("您输入的帐号或密码不正确，请重新输入。"));
    // An empty stored code means that none is open, and it must not match an empty verifycode. The
    // comparison ignores case.
    if (a->code.isEmpty() || code.toUpper() != a->code.toUpper())
        return answer(QStringLiteral("4"), QString(), QStringLiteral("您输入的验证码不正确，请重新输入。"));
    // The client sends a digest made from password and code, not the password. The code therefore
    // has to be right before a mismatch here can mean a wrong password.
    if (p.toUpper() != signInDigest(a->password, code))
        return answer(QStringLiteral("3"), QString(), QStringLiteral("您输入的帐号或密码不正确，请重新输入。"));
    if (a->needsCode && !a->fixedCode)
        a->code.clear(); // a picture code is good for one sign-in
    // This key is the root of the sign-in. openInfo ties the open key to it and startPage ties the
    // game session to the open key, so each later step can ask m_signIns whether its own key has
    // ended.
    const QString skey = state.openSkey(uin);
    world.m_signIns.begin(skey, world.m_clock.now());
    HttpReply reply = answer(QStringLiteral("0"),
                             QStringLiteral("http://%1/qzone/v5/loginsucc.html?para=izone")
                                 .arg(hostOf(QStringLiteral("QzoneImageCacheHost"))),
                             QStringLiteral("登录成功！"));
    // skey is not the last cookie: the program reads it up to the "; " that follows it.
    reply.setCookie("pt2gguin", utf8(QStringLiteral("o%1").arg(uin, 10, QLatin1Char('0'))));
    // The account number is padded with zeros to ten digits behind the "o": 10001 becomes
    // o0000010001.
    reply.setCookie("uin", utf8(QStringLiteral("o%1").arg(uin, 10, QLatin1Char('0'))));
    reply.setCookie("skey", utf8(skey));
    reply.setCookie("ptisp", "ctc");
    reply.setCookie("RK",
                    utf8(state.randomToken(10, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")));
    reply.setCookie("ptcz", utf8(state.randomToken(64, "0123456789abcdef")));
    return reply;
}

HttpReply GameWorld::Impl::openInfo(const HttpRequest& r)
{
    const QString uin = r.queryValue(QStringLiteral("uin"));
    const QString gtk = r.queryValue(QStringLiteral("g_tk"));
    const QString skey = r.cookie(QStringLiteral("skey"));
    std::lock_guard lock(mutex);
    const QString owner = state.uinForSkey(skey);
    QString body;
    // The key must belong to the account asked about and still be running. This is settled before
    // g_tk is looked at, because the expected g_tk is computed from that same key.
    if (owner.isEmpty() || owner != uin || world.m_signIns.ended(skey, world.m_clock.now())) {
        body = QStringLiteral("{\"ret\":-3000, \"msg\":\"\\u8bf7\\u5148\\u767b\\u5f55\"}");
    } else if (gtk != gtkOf(skey)) {
        body = QStringLiteral("{\"ret\":-3001, \"msg\":\"g_tk error\"}");
    } else {
        const QString key = state.openKey(uin);
        // Makes the open key a descendant of the sign-in key; startPage asks for its end before
        // anything else.
        world.m_signIns.derive(key, skey);
        // The blanks after the commas are part of the answer's form.
        body = QStringLiteral("{\"ret\":0, \"msg\":\"\", \"openid\":\"%1\", \"openkey\":\"%2\", \"appid\":15000101}")
                   .arg(state.openIdFor(uin), key);
    }
    return HttpReply::ofText(utf8(body), "text/html; charset=utf-8");
}

HttpReply GameWorld::Impl::startPage(Network n, const HttpRequest& r)
{
    const QString openId = r.queryValue(QStringLiteral("openid"));
    const QString openKey = r.queryValue(QStringLiteral("openkey"));
    const qint64 now = world.m_clock.now();
    // A sign-in that has run out is sent to the sign-in page with a redirect. Keys that match no
    // account pass on and get the refusal page below.
    if (world.m_signIns.ended(openKey, now))
        return toSignInPage(r);
    std::lock_guard lock(mutex);
    const QString uin = state.uinForOpenKey(openId, openKey);
    // Each step may come up empty: no account for the keys, no user for the account, or a user who
    // does not play on this network. All three end in the !plays branch, where `u` tells the last
    // case from the others.
    Account* a = uin.isEmpty() ? nullptr : state.account(uin);
    User* u = a ? state.user(a->uid) : nullptr;
    const bool plays = u && (n == Network::Qzone ? u->onQzone : u->onPengyou);
    const QString title =
        n == Network::Qzone ? QStringLiteral("QQ摩天大楼 - QQ空间") : QStringLiteral("QQ摩天大楼 - 朋友网");
    if (!plays) {
        // The Pengyou page carries no init object in either case, so its refusal is only text. The
        // Qzone refusal keeps the form of the real page, with error "1" in the object, so the
        // program's search for it still succeeds.
        if (n == Network::Pengyou)
            return page(title, QStringLiteral("<p>请先登录朋友网。</p>"));
        Json init = Json::object();
        init["error"] = "1";
        init["msg"] = u ? QStringLiteral("您还没有开通QQ摩天大楼") : QStringLiteral("登录已失效，请重新登录");
        return page(title,
                    QStringLiteral("<script type=\"text/javascript\">\nfunction initWorld(){\n    var init = %1;\n"
                                   "    return init;\n}\n</script>\n<p>请重新登录。</p>")
                        .arg(QString::fromUtf8(jsonText(init))));
    }
    const QString sid = state.openGameSession(n, u->uid);
    // Ties the game session to the open key. gameCommand asks whether this sid has ended, which is
    // how a sign-in that runs out also stops the commands.
    world.m_signIns.derive(sid, openKey);
    HttpReply reply;
    if (n == Network::Qzone) {
        // The init object stays one line: the program reads it up to the last "};" of that line.
        const QByteArray head =
            utf8(QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n"
                                "</head>\n<body>\n<div id=\"flash\">QQ摩天大楼</div>\n"
                                "<script type=\"text/javascript\">\nfunction initWorld(){\n    var init = ")
                     .arg(title));
        const QByteArray tail = ";\n    return init;\n}\n</script>\n</body>\n</html>\n";
        reply = HttpReply::embedding(state.initObject(*u, now), head, tail, "text/html; charset=utf-8");
        reply.setCookie("sky_sid", utf8(sid));
        reply.setCookie("sky_uid", QByteArray::number(u->uid));
        reply.setCookie("sky_tip", ""); // emptied by the game; the program drops empty cookies
    } else {
        reply = page(title, QStringLiteral("<div id=\"flash\">QQ摩天大楼</div>"));
        // gameCommand reads pyx_sid on Pengyou hosts and sky_sid on Qzone hosts, so the names here
        // and there have to agree.
        reply.setCookie("pyx_sid", utf8(sid));
        reply.setCookie("pyx_uid", QByteArray::number(u->uid));
    }
    return reply;
}

HttpReply GameWorld::Impl::toSignInPage(const HttpRequest& r) const
{
    // As Qzone does for a browser whose sign-in has ended: off to the QQ sign-in page, with the way back.
    HttpReply reply = page(QStringLiteral("QQ摩天大楼"), QStringLiteral("<p>登录已失效，请重新登录。</p>"));
    reply.status = 302;
    // Percent-encoding turns ":" into %3A and "/" into %2F, so the whole address stays one value
    // of s_url. It is built from host and path only; the old openid and openkey in the query are
    // not carried back.
    const QByteArray back = QUrl::toPercentEncoding(QStringLiteral("http://%1%2").arg(hostOf(r.listener), r.path));
    reply.headers.emplace_back("Location", utf8(QStringLiteral("http://%1/cgi-bin/login?appid=15000101&s_url=")
                                                    .arg(hostOf(QStringLiteral("QQLoginHost")))) +
                                               back);
    return reply;
}

HttpReply GameWorld::Impl::signInPage(const HttpRequest&) const
{
    return page(QStringLiteral("QQ登录"), QStringLiteral("<form id=\"loginform\"><p>请输入QQ帐号和密码。</p></form>"));
}

// ---------------------------------------------------------------------------------------------
// Game API: one handler per command, the table that names them below.

HttpReply GameWorld::Impl::refreshFriend(Command& c)
{
    // Compared as text, so the user number has to be written exactly as the world prints it. A
    // friend list can only be asked for by its owner.
    if (c.request.queryValue(QStringLiteral("u")) != QString::number(c.user.uid))
        return refusal(Err::NoUser, "error");
    return HttpReply::ofJson(state.friendList(c.user, c.network));
}

HttpReply GameWorld::Impl::enterStore(Command& c)
{
    // Until the floor is known the call might be an own or a friend's visit, so these two refusals
    // carry both members.
    if (!c.floorId)
        return refusal(Err::BadField, "errno", true);
    if (!c.floor)
        return refusal(Err::NoFloor, "errno", true);
    // Only Qzone shows the owner's view. The user's own floor opened on a Pengyou host passes the
    // friend test below because of !c.own, and is answered in the form of a friend's store.
    if (c.own && c.network == Network::Qzone)
        return HttpReply::ofJson(state.ownStore(c.user, *c.floor, c.now));
    if (!c.own && !c.friendFloor)
        return refusal(Err::NotFriend, "error");
    return HttpReply::ofJson(state.friendStore(c.user, *c.floor, c.now));
}

HttpReply GameWorld::Impl::checkAllOut(Command& c)
{
    if (!c.floorId)
        return refusal(Err::BadField, "errno");
    if (!c.floor)
        return refusal(Err::NoFloor, "errno");
    // Unlike enterStore this does not ask for the network: an own floor is cleared out as the
    // owner's from either host.
    if (c.own)
        return actionAnswer(state.checkAllOutOwn(c.user, *c.floor, c.now));
    if (!c.friendFloor)
        return refusal(Err::NotFriend, "errno");
    return actionAnswer(state.checkAllOutFriend(c.user, *c.floor, c.now));
}

HttpReply GameWorld::Impl::stealGuest(Command& c)
{
    const HttpRequest& r = c.request;
    // guest_id steps in when chair_id is absent or unreadable. floor_id names the friend's floor
    // the guest is taken from, steal_floor_id the user's own floor it goes to.
    const std::optional<qint64> chairId = intField(r, "chair_id") ? intField(r, "chair_id") : intField(r, "guest_id");
    const std::optional<qint64> ownId = intField(r, "steal_floor_id");
    if (!c.floorId || !chairId || !ownId)
        return refusal(Err::BadField, "errno");
    Floor* mine = state.floor(*ownId);
    if (!c.floor || !mine)
        return refusal(Err::NoFloor, "errno");
    if (mine->owner != c.user.uid)
        return refusal(Err::NotYourFloor, "errno");
    // friendFloor is false for the user's own floor as well, so taking a guest from oneself is
    // also answered with NotFriend.
    if (!c.friendFloor)
        return refusal(Err::NotFriend, "errno");
    return actionAnswer(state.stealGuest(c.user, *c.floor, *chairId, *mine, c.now));
}

HttpReply GameWorld::Impl::buyPropItem(Command& c)
{
    const std::optional<qint64> prop = intField(c.request, "prop_id");
    const std::optional<qint64> num = intField(c.request, "num");
    const qint64 diamonds = intField(c.request, "damond").value_or(0);
    // The range is checked before the casts to int below, which would otherwise change a larger
    // number into another prop. A number in range that names no prop is left for buyProp to judge.
    // 1 to 999 pieces can be bought at a time.
    if (!prop || !num || *prop > INT32_MAX || *prop < INT32_MIN || *num > 999 || *num < 1)
        return refusal(Err::BadField, "errno");
    return actionAnswer(state.buyProp(c.user, static_cast<int>(*prop), static_cast<int>(*num), diamonds != 0));
}

HttpReply GameWorld::Impl::getTaskBonus(Command& c)
{
    const std::optional<qint64> tid = intField(c.request, "tid");
    if (!tid || *tid > INT32_MAX || *tid < 0)
        return refusal(Err::BadField, "errno");
    return actionAnswer(state.taskBonus(c.user, static_cast<int>(*tid), c.now));
}

HttpReply GameWorld::Impl::getHireInfo(Command& c)
{
    return actionAnswer(state.hireInfo(c.user, c.now));
}

HttpReply GameWorld::Impl::addHireMoney(Command& c)
{
    // The answer's id is passed on as text, and a missing one as an empty string, so it is the
    // state and not this handler that decides what counts as an answer.
    return actionAnswer(state.addHireMoney(c.user, c.request.field(QStringLiteral("id")).value_or(QString()), c.now));
}

HttpReply GameWorld::Impl::getMilk(Command& c)
{
    return actionAnswer(state.milk(c.user, c.now));
}

HttpReply GameWorld::Impl::fanpai(Command& c)
{
    const std::optional<qint64> pos = intField(c.request, "position");
    // Positions count from 1, so 0 is refused just like 4.
    if (!pos || *pos < 1 || *pos > 3)
        return refusal(Err::BadField, "errno");
    return actionAnswer(state.fanpai(c.user, static_cast<int>(*pos), c.now));
}

HttpReply GameWorld::Impl::moveGuest(Command& c)
{
    const HttpRequest& r = c.request;
    // chair_id is the rest chair the guest leaves. The work chair is to_chair_id, or guest_id when
    // that one is absent or unreadable.
    const std::optional<qint64> rest = intField(r, "chair_id");
    const std::optional<qint64> work =
        intField(r, "to_chair_id") ? intField(r, "to_chair_id") : intField(r, "guest_id");
    if (!rest || !work)
        return refusal(Err::BadField, "errno");
    return actionAnswer(state.moveGuest(c.user, *c.floor, *rest, *work, c.now));
}

HttpReply GameWorld::Impl::serviceGuest(Command& c)
{
    const std::optional<qint64> chair = intField(c.request, "chair_id");
    const std::optional<qint64> prop = intField(c.request, "prop_id");
    // Only the prop number is checked for range, as only it is cast to int; the chair number is
    // passed on in full width.
    if (!chair || !prop || *prop > INT32_MAX || *prop < INT32_MIN)
        return refusal(Err::BadField, "errno");
    return actionAnswer(state.serviceGuest(c.user, *c.floor, *chair, static_cast<int>(*prop), c.now));
}

HttpReply GameWorld::Impl::goderGetGuest(Command& c)
{
    return actionAnswer(state.goderGetGuest(c.user, *c.floor, c.now));
}

HttpReply GameWorld::Impl::goderInvitGuest(Command& c)
{
    return actionAnswer(state.goderInvitGuest(c.user, *c.floor, c.now));
}

HttpReply GameWorld::Impl::upChair(Command& c)
{
    const HttpRequest& r = c.request;
    const std::optional<qint64> type = intField(r, "type");
    const std::optional<QString> chairText = r.field(QStringLiteral("chair_id"));
    const std::optional<qint64> chair = intField(r, "chair_id");
    const std::optional<qint64> mb = intField(r, "is_mb");
    // chair_id and is_mb may be left out but not be malformed. A missing chair_id reaches the
    // state as an empty optional and a missing is_mb counts as 0, while chair_id=abc is refused
    // instead of being taken for a missing one.
    if (!type || (chairText && !chair) || (r.field(QStringLiteral("is_mb")) && !mb))
        return refusal(Err::BadField, "errno");
    return actionAnswer(state.upChair(c.user, *c.floor, static_cast<int>(*type), chair, mb.value_or(0) != 0, c.now));
}

HttpReply GameWorld::Impl::upStar(Command& c)
{
    return actionAnswer(state.upStar(c.user, *c.floor, c.now));
}

// Checks a call from the general to the particular: signed in, current version, known command on
// this network, then the floor where the route asks for it. The first failing check gives the
// answer, so a call without a session learns nothing about its floor or command.
HttpReply GameWorld::Impl::gameCommand(Network n, const HttpRequest& r)
{
    // Where a command may be played: on either network's host, only on Qzone's, or only on Qzone's
    // for a floor of the user's own (its floor_id checked before the handler runs).
    enum class Reach { EitherNetwork, Qzone, OwnFloor };
    struct Route {
        const char* command; // controller.action
        Reach reach;
        HttpReply (Impl::*handler)(Command&);
    };
    // A new command needs a row here and a handler with this signature. The reach decides what the
    // handler may take for granted: only with OwnFloor is c.floor certain to be set.
    static const Route routes[] = {
        {"friend.refreshFriend", Reach::EitherNetwork, &Impl::refreshFriend},
        {"store.enterStore", Reach::EitherNetwork, &Impl::enterStore},
        {"guest.checkAllOut", Reach::EitherNetwork, &Impl::checkAllOut},
        {"guest.stealGuest", Reach::EitherNetwork, &Impl::stealGuest},
        {"prop.buyPropItem", Reach::Qzone, &Impl::buyPropItem},
        {"task.getTaskBonus", Reach::Qzone, &Impl::getTaskBonus},
        {"user.getHireInfo", Reach::Qzone, &Impl::getHireInfo},
        {"user.addHireMoney", Reach::Qzone, &Impl::addHireMoney},
        {"user.getMilk", Reach::Qzone, &Impl::getMilk},
        {"act.fanpai", Reach::Qzone, &Impl::fanpai},
        {"guest.moveGuest", Reach::OwnFloor, &Impl::moveGuest},
        {"guest.serviceGuest", Reach::OwnFloor, &Impl::serviceGuest},
        {"goder.getGuest", Reach::OwnFloor, &Impl::goderGetGuest},
        {"goder.invitGuest", Reach::OwnFloor, &Impl::goderInvitGuest},
        {"store.upChair", Reach::OwnFloor, &Impl::upChair},
        {"store.upStar", Reach::OwnFloor, &Impl::upStar},
    };

    const QString cmd = r.endpoint();
    const qint64 now = world.m_clock.now();
    const QString sid = r.cookie(n == Network::Qzone ? QStringLiteral("sky_sid") : QStringLiteral("pyx_sid"));

    // Held until the handler has returned, because the user and floor pointers below lead into the
    // state. The handlers call state directly and must not take the lock themselves.
    std::lock_guard lock(mutex);
    const std::optional<qint64> uid = state.uidForGameSession(n, sid);
    User* u = uid ? state.user(*uid) : nullptr;
    // An unknown session and one that has ended give the same refusal. Both error members are
    // sent, as the command has not been looked at yet and could be an action or a read.
    if (!u || world.m_signIns.ended(sid, now))
        return refusal(Err::NotSignedIn, "errno", true);
    // A missing "b" becomes an empty string and is refused as an old version too.
    if (r.field(QStringLiteral("b")).value_or(QString()) != gameVersion())
        return refusal(Err::OldVersion, "errno", true);
    // Done ahead of the command lookup, so handlers see the user as of `now`; a call refused
    // further down has still brought the user up to date.
    state.settleUser(*u, now);

    const auto route = std::find_if(std::begin(routes), std::end(routes),
                                    [&cmd](const Route& candidate) { return cmd == QLatin1String(candidate.command); });
    // A command that exists only on Qzone is answered on Pengyou as if it did not exist.
    if (route == std::end(routes) || (route->reach != Reach::EitherNetwork && n != Network::Qzone))
        return refusal(Err::UnknownCommand, "errno");

    const std::optional<qint64> floorId = intField(r, "floor_id");
    Floor* f = floorId ? state.floor(*floorId) : nullptr;
    const bool own = f && f->owner == u->uid;
    // `f && !own` comes first so that f->owner is read only for an existing floor, and the friend
    // lookup is skipped for the user's own.
    Command c{n, r, *u, now, floorId, f, own, f && !own && state.isFriend(*u, f->owner, n)};
    if (route->reach == Reach::OwnFloor) {
        if (!floorId)
            return refusal(Err::BadField, "errno");
        if (!f)
            return refusal(Err::NoFloor, "errno");
        if (!own)
            return refusal(Err::NotYourFloor, "errno");
    }
    return (this->*route->handler)(c);
}

// ---------------------------------------------------------------------------------------------
// Static game files and the update server

HttpReply GameWorld::Impl::staticFile(const HttpRequest& r)
{
    // Both XML files are generated anew for each request, so a change of the error texts shows in
    // the next download of CH.xml.
    if (r.path == QLatin1String("/skyscraper/qzone/res/config.xml"))
        return HttpReply::ofText(configXml(), "text/xml; charset=utf-8");
    if (r.path == QLatin1String("/skyscraper/qzone/res/language/CH.xml")) {
        std::map<int, QString> errorTexts;
        {
            // Only the copy of the replacement texts needs the lock; the document is built after
            // it is released.
            std::lock_guard lock(mutex);
            errorTexts = state.errorTexts();
        }
        return HttpReply::ofText(languageXml(errorTexts), "text/xml; charset=utf-8");
    }
    if (r.path == QLatin1String("/skyscraper/qzone/SoleTower-QZONE.swf"))
        return page(QStringLiteral("QQ摩天大楼"), QStringLiteral("<p>QQ摩天大楼游戏客户端</p>"));
    return notFound(r);
}

HttpReply GameWorld::Impl::update(const HttpRequest& r)
{
    const Published* described = r.path == QLatin1String("/mq/tallo.xml")            ? &window
                                 : r.path == QLatin1String("/mq/tallo-headless.xml") ? &headless
                                                                                     : nullptr;
    if (described) {
        pugi::xml_document doc;
        auto decl = doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "utf-8";
        auto root = doc.append_child("tallo");
        // Both descriptors carry the same version and differ only in file name and digest.
        root.append_child("FileVer").text().set(options.programVersion.toUtf8().constData());
        // The bare file name, without host or folder; the same name behind "/mq/" is what the
        // download branch below answers to.
        root.append_child("FileUrl").text().set(described->name.toUtf8().constData());
        root.append_child("FileMd5").text().set(described->md5.toUtf8().constData());
        root.append_child("FileOther").text().set("1");
        std::ostringstream out;
        doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
        return HttpReply::ofText(QByteArray::fromStdString(out.str()), "text/xml; charset=utf-8");
    }
    if (r.path == QLatin1String("/mq/tallo.html"))
        return page(QStringLiteral("Tallo"), QStringLiteral("<h2>欢迎使用 Tallo</h2>\n<p>当前版本：%1。"
                                                            "Tallo 帮您照看QQ摩天大楼的店铺和好友。</p>")
                                                 .arg(QLatin1String(kProgramVersion)));
    if (r.path == QLatin1String("/tallo_update.html"))
        return page(QStringLiteral("软件更新"),
                    QStringLiteral("<h3>发现新版本 %1</h3>\n<p>请点击“下载”获取最新的 Tallo。</p>")
                        .arg(options.programVersion.toHtmlEscaped()));
    if (r.path.startsWith(QLatin1String("/mq/"))) {
        // Cuts off the four characters of "/mq/". The rest is only compared with the two published
        // names and never used as a path, so no other file can be asked for.
        const QString name = r.path.mid(4);
        for (const Published* p : {&window, &headless}) {
            // The empty test keeps a bare "/mq/" from matching a program file whose name came out
            // empty. `window` is tried first, so two different program files need different names
            // for both to be served.
            if (name.isEmpty() || name != p->name)
                continue;
            QFile f(p->path);
            if (!f.open(QIODevice::ReadOnly))
                return notFound(r);
            return HttpReply::ofText(f.readAll(), "application/octet-stream");
        }
    }
    return notFound(r);
}

// ---------------------------------------------------------------------------------------------
// Admin: journal, faults, clock, scenario, state

HttpReply GameWorld::Impl::handleAdmin(const HttpRequest& r)
{
    // The branches below run without the world's lock and take it where they need it.
    // world.stateJson() and world.pictureCode() lock it themselves, so it must not be held around
    // them.
    auto ok = [] {
        Json j = Json::object();
        j["ok"] = true;
        return HttpReply::ofJson(j);
    };
    auto bad = [](const QString& why) {
        Json j = Json::object();
        j["ok"] = false;
        j["error"] = why;
        HttpReply reply = HttpReply::ofJson(j);
        reply.status = 400;
        return reply;
    };
    const bool post = r.method == QLatin1String("POST");
    if (r.path == QLatin1String("/journal") && r.method == QLatin1String("GET")) {
        const qint64 since = r.queryValue(QStringLiteral("since")).toLongLong();
        Json list = Json::array();
        for (const JournalEntry& e : world.m_journal.entries(since)) {
            // The admin listener writes to the same journal as the others; its own entries are
            // skipped here so that polling does not fill the list.
            if (e.listener == QLatin1String("Admin"))
                continue;
            Json o = Json::object();
            o["seq"] = e.seq;
            o["listener"] = e.listener;
            o["method"] = e.method;
            o["version"] = e.version;
            o["target"] = e.target;
            o["endpoint"] = e.endpoint;
            Json headers = Json::array();
            for (const auto& h : e.headers) {
                // Headers go out as a list of pairs rather than an object, which keeps their order
                // and any name that occurs twice.
                Json pair = Json::array();
                pair.push_back(h.first);
                pair.push_back(h.second);
                headers.push_back(pair);
            }
            o["headers"] = headers;
            // Bytes that are not valid UTF-8 turn into replacement characters here and in
            // "answer", so a compressed or picture body cannot be recovered from the journal
            // output.
            o["body"] = QString::fromUtf8(e.body);
            o["time"] = e.worldTime;
            o["status"] = e.status;
            o["answer"] = QString::fromUtf8(e.answer);
            o["fault"] = e.fault;
            list.push_back(o);
        }
        return HttpReply::ofJson(list);
    }
    // The requests each listener has had since the world began (the admin's own left out), kept however
    // many the journal itself keeps.
    if (r.path == QLatin1String("/journal/counts") && r.method == QLatin1String("GET")) {
        Json counts = Json::object();
        for (const auto& [listener, n] : world.m_journal.arrivals()) {
            if (listener != QLatin1String("Admin"))
                counts[listener.toStdString()] = n;
        }
        return HttpReply::ofJson(counts);
    }
    if (r.path == QLatin1String("/journal/clear") && post) {
        world.m_journal.clear();
        return ok();
    }
    if (r.path == QLatin1String("/faults") && post) {
        Fault f;
        // The kind is the one required field, and a missing or unknown one is refused before
        // anything is added. A missing listener or endpoint stays empty and so matches all;
        // missing seconds give 0.
        const auto kind = faultKindFromName(r.field(QStringLiteral("kind")).value_or(QString()));
        if (!kind)
            return bad(
                QStringLiteral("kind must be one of silence, status500, html, cutjson, wrongtype, gzip, deflate"));
        f.kind = *kind;
        f.listener = r.field(QStringLiteral("listener")).value_or(QString());
        f.endpoint = r.field(QStringLiteral("endpoint")).value_or(QString());
        f.member = r.field(QStringLiteral("member")).value_or(QString());
        f.seconds = r.field(QStringLiteral("seconds")).value_or(QString()).toInt();
        // Without "times" the fault stays until it is cleared.
        f.times = r.field(QStringLiteral("times")).value_or(QStringLiteral("-1")).toInt();
        world.m_faults.add(f);
        return ok();
    }
    if (r.path == QLatin1String("/faults/clear") && post) {
        world.m_faults.clear();
        return ok();
    }
    if (r.path == QLatin1String("/faults")) {
        Json list = Json::array();
        for (const Fault& f : world.m_faults.list()) {
            Json o = Json::object();
            o["listener"] = f.listener;
            o["endpoint"] = f.endpoint;
            o["kind"] = faultKindName(f.kind);
            o["seconds"] = f.seconds;
            o["member"] = f.member;
            o["times"] = f.times;
            list.push_back(o);
        }
        return HttpReply::ofJson(list);
    }
    if (r.path == QLatin1String("/clock")) {
        if (post) {
            // One post may carry several changes, applied in this order: advance, set, hold or
            // run, speed. With advance and set together, set comes last. A "hold" other than 0 or
            // 1 changes nothing, and the answer reports the clock as it stands afterwards.
            if (auto v = intField(r, "advance"))
                world.m_clock.advance(*v);
            if (auto v = intField(r, "set"))
                world.m_clock.set(*v);
            const QString hold = r.field(QStringLiteral("hold")).value_or(QString());
            if (hold == QLatin1String("1"))
                world.m_clock.hold();
            else if (hold == QLatin1String("0"))
                world.m_clock.run();
            if (auto s = r.field(QStringLiteral("speed")))
                world.m_clock.setSpeed(s->toDouble());
        }
        const qint64 now = world.m_clock.now();
        const qint64 day = WorldState::dayOf(now);
        Json j = Json::object();
        j["now"] = now;
        j["held"] = world.m_clock.held();
        j["speed"] = world.m_clock.speed();
        j["day"] = WorldState::dateOfDay(day);
        // Seconds from now to the start of the next game day: with that day starting at 5000 and
        // the clock at 4990, the value is 10.
        j["dayEndsIn"] = WorldState::dayStart(day + 1) - now;
        return HttpReply::ofJson(j);
    }
    if (r.path == QLatin1String("/outage/clear") && post) {
        world.m_outages.clear();
        return ok();
    }
    if (r.path == QLatin1String("/outage")) {
        const qint64 now = world.m_clock.now();
        if (post) {
            OutagePlan plan;
            const std::optional<qint64> seconds = intField(r, "seconds");
            // Each check returns before m_outages.add() below, so a refused post leaves the
            // outages as they were.
            if (!seconds || *seconds < 1)
                return bad(QStringLiteral("seconds must be a whole number above 0"));
            plan.seconds = *seconds;
            plan.from = now;
            // Without "at" the outage begins now. An "at" that is given but unreadable is refused
            // rather than taken as now.
            if (r.field(QStringLiteral("at"))) {
                const std::optional<qint64> at = intField(r, "at");
                if (!at)
                    return bad(QStringLiteral("at must be a world time in Unix seconds"));
                plan.from = *at;
            }
            if (r.field(QStringLiteral("every"))) {
                const std::optional<qint64> every = intField(r, "every");
                // The distance between starts may not be shorter than the outage, so repeats
                // cannot overlap: 30 seconds every 20 is refused, every 30 is accepted and runs
                // back to back.
                if (!every || *every < plan.seconds)
                    return bad(QStringLiteral("every must be a whole number of seconds, at least seconds"));
                plan.every = *every;
                // A repeating plan carries 0 here unless "times" gives a count from 1 to 1000000.
                // For a single outage the plan's own default stays.
                plan.times = 0;
                if (r.field(QStringLiteral("times"))) {
                    const std::optional<qint64> times = intField(r, "times");
                    if (!times || *times < 1 || *times > 1000000)
                        return bad(QStringLiteral("times must be a whole number from 1 to 1000000"));
                    plan.times = int(*times);
                }
            } else if (r.field(QStringLiteral("times"))) {
                return bad(QStringLiteral("times needs every"));
            }
            world.m_outages.add(plan);
        }
        // A post and a plain read end in the same report, so the answer to a post already includes
        // the new plan.
        Json j = Json::object();
        j["now"] = now;
        j["down"] = world.m_outages.down(now);
        j["connections"] = world.m_outages.connections();
        Json spans = Json::array();
        for (const OutageSpan& s : world.m_outages.spans(now)) {
            Json o = Json::object();
            o["from"] = s.from;
            o["until"] = s.until;
            o["connections"] = s.connections;
            Json by = Json::object();
            for (const auto& [name, n] : s.byListener)
                by[name.toStdString()] = n;
            o["listeners"] = by;
            spans.push_back(o);
        }
        j["spans"] = spans;
        return HttpReply::ofJson(j);
    }
    if (r.path == QLatin1String("/scenario") && post) {
        QString error;
        // applyScenario is called directly because the lock is already held here; loadScenarioText
        // would lock the same mutex a second time.
        std::lock_guard lock(mutex);
        if (!applyScenario(r.body, state, world.m_clock, &error))
            return bad(error);
        return ok();
    }
    if (r.path == QLatin1String("/state")) {
        HttpReply reply = HttpReply::ofText(world.stateJson(), "application/json");
        return reply;
    }
    if (r.path == QLatin1String("/signin")) {
        if (post) {
            // The lifetime is changed first, then expire=1 ends the sign-ins made so far. Either
            // can be sent alone, and the answer shows the lifetime in force.
            if (auto v = intField(r, "lifetime"))
                world.m_signIns.setLifetime(*v);
            if (r.field(QStringLiteral("expire")).value_or(QString()) == QLatin1String("1"))
                world.m_signIns.endAll();
        }
        Json j = Json::object();
        j["lifetime"] = world.m_signIns.lifetime();
        return HttpReply::ofJson(j);
    }
    if (r.path == QLatin1String("/latency")) {
        if (post) {
            const std::optional<qint64> ms = intField(r, "ms");
            // The upper bound is checked on the 64-bit number, before the cast to int below.
            if (!ms || *ms < 0 || *ms > MaxLatencyMs)
                return bad(QStringLiteral("ms must be a whole number from 0 to %1").arg(MaxLatencyMs));
            world.setLatency(int(*ms));
        }
        Json j = Json::object();
        j["ms"] = world.latency();
        return HttpReply::ofJson(j);
    }
    if (r.path == QLatin1String("/code")) {
        Json j = Json::object();
        // Lets a test sign in to a picture account without reading the picture. The code is empty
        // for an unknown account.
        j["code"] = world.pictureCode(r.queryValue(QStringLiteral("uin")));
        return HttpReply::ofJson(j);
    }
    return notFound(r);
}

} // namespace tallosim
