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

#include <pugixml.hpp>
#include <simdjson.h>

#include <cmath>
#include <map>
#include <mutex>
#include <sstream>

namespace tallosim {

namespace {

const char* const kHostSettings[] = {
    "QzoneGameHost",     "PengyouGameHost",     "QzoneApiHost", "PengyouApiHost", "QzoneFriendHost",
    "PengyouFriendHost", "GameResourceHost",    "QQLoginHost",  "QQCaptchaHost",  "QzoneOpenInfoHost",
    "QQAppImageHost",    "QzoneImageCacheHost", "UpdateHost",
};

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
    if (both) {
        j["errno"] = err;
        j["error"] = err;
    } else {
        j[member] = err;
    }
    j["msg"] = errorText(err);
    return HttpReply::ofJson(j);
}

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
    if (!v)
        return std::nullopt;
    bool ok = false;
    const qint64 n = v->trimmed().toLongLong(&ok);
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
    std::map<QString, std::unique_ptr<Listener>> listeners;
    std::unique_ptr<Listener> admin;
    bool running = false;
    QString programPath;
    QString programName;
    QString programMd5;

    Impl(GameWorld& w, WorldOptions o) : world(w), options(std::move(o)), state(options.seed) {}

    HttpReply handle(const HttpRequest& r);
    HttpReply handleAdmin(const HttpRequest& r);

    HttpReply check(const HttpRequest& r);
    HttpReply getImage(const HttpRequest& r);
    HttpReply login(const HttpRequest& r);
    HttpReply openInfo(const HttpRequest& r);
    HttpReply startPage(Network n, const HttpRequest& r);
    HttpReply gameCommand(Network n, const HttpRequest& r);
    HttpReply staticFile(const HttpRequest& r);
    HttpReply update(const HttpRequest& r);

    QString hostOf(const QString& setting) const
    {
        auto it = listeners.find(setting);
        return it == listeners.end() ? QString() : QStringLiteral("127.0.0.1:%1").arg(it->second->port());
    }
};

GameWorld::GameWorld(WorldOptions options)
    : m_impl(std::make_unique<Impl>(*this, std::move(options))),
      m_clock(m_impl->options.startTime > 0 ? m_impl->options.startTime : QDateTime::currentSecsSinceEpoch(),
              m_impl->options.speed, m_impl->options.holdClock)
{
    buildDemoWorld(m_impl->state, m_clock.now(), m_impl->options.friends);
    m_impl->state.reseed(m_impl->options.seed);

    // Without a program file the descriptor names the running executable, so a program that starts
    // its own world (tallo --demo) finds itself current.
    QString path = m_impl->options.programFile;
    if (path.isEmpty())
        path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                            : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    m_impl->programPath = path;
    m_impl->programName = QFileInfo(path).fileName();
    if (!m_impl->options.programMd5.isEmpty()) {
        m_impl->programMd5 = m_impl->options.programMd5.toUpper();
    } else {
        QFile f(path);
        QCryptographicHash md5(QCryptographicHash::Md5);
        if (f.open(QIODevice::ReadOnly))
            md5.addData(&f);
        m_impl->programMd5 = QString::fromLatin1(md5.result().toHex().toUpper());
    }
}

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
        l->setClock([this] { return m_clock.now(); });
        if (!l->start(error)) {
            stop();
            return false;
        }
        m_impl->listeners[name] = std::move(l);
    }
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
    m_impl->running = true;
    return true;
}

void GameWorld::stop()
{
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

QString GameWorld::pictureCode(const QString& uin) const
{
    std::lock_guard lock(m_impl->mutex);
    Account* a = m_impl->state.account(uin);
    return a ? a->code : QString();
}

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
    m_impl->state.settleUser(*u, m_clock.now());
    return *u;
}

std::optional<Floor> GameWorld::floor(qint64 id) const
{
    std::lock_guard lock(m_impl->mutex);
    Floor* f = m_impl->state.floor(id);
    if (!f)
        return std::nullopt;
    m_impl->state.settle(*f, m_clock.now());
    return *f;
}

void GameWorld::withState(const std::function<void(WorldState&)>& f)
{
    std::lock_guard lock(m_impl->mutex);
    f(m_impl->state);
}

QString GameWorld::programFileName() const
{
    return m_impl->programName;
}
QString GameWorld::programFileMd5() const
{
    return m_impl->programMd5;
}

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
        o["pictureCode"] = a.needsCode;
        o["uid"] = a.uid;
        accounts.push_back(o);
    }
    root["accounts"] = accounts;
    Json users = Json::array();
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
        o["goderReadyIn"] = std::max<qint64>(0, u.goderReadyAt - now);
        Json props = Json::object();
        for (const auto& [id, n] : u.props)
            props[std::to_string(id)] = n;
        o["props"] = props;
        Json floors = Json::array();
        for (qint64 fid : u.floors) {
            Floor* f = s.floor(fid);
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
                if (c.guest) {
                    co["tp"] = c.guest->tp;
                    co["st"] = c.guest->st;
                    co["ha"] = c.guest->ha;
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
    const QString& l = r.listener;
    if (l == QLatin1String("QQLoginHost")) {
        if (r.path == QLatin1String("/check"))
            return check(r);
        if (r.path == QLatin1String("/login"))
            return login(r);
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
        if (!a)
            state.addAccount(Account{uin, QString(), true, 0, code, false});
        else if (!a->fixedCode)
            a->code = code;
        first = QStringLiteral("1");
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
        std::lock_guard lock(mutex);
        Account* a = state.account(uin);
        if (!a || !a->needsCode || a->code.isEmpty()) {
            HttpReply reply = HttpReply::ofText("", "image/jpeg");
            reply.status = 404;
            return reply;
        }
        code = a->code;
    }
    HttpReply reply = HttpReply::ofText(CodePicture::jpeg(code), "image/jpeg");
    reply.setCookie(
        "verifysession",
        utf8(QString::fromLatin1(QCryptographicHash::hash(utf8(uin + code), QCryptographicHash::Sha1).toHex())));
    return reply;
}

HttpReply GameWorld::Impl::login(const HttpRequest& r)
{
    const QString uin = r.queryValue(QStringLiteral("u"));
    const QString p = r.queryValue(QStringLiteral("p"));
    const QString code = r.queryValue(QStringLiteral("verifycode"));
    auto answer = [](const QString& rc, const QString& url, const QString& message) {
        return HttpReply::ofText(utf8(QStringLiteral("ptuiCB('%1','0','%2','0','%3');").arg(rc, url, message)),
                                 "application/x-javascript; charset=utf-8");
    };
    std::lock_guard lock(mutex);
    Account* a = state.account(uin);
    if (!a || a->password.isEmpty())
        return answer(QStringLiteral("3"), QString(), QStringLiteral("您输入的帐号或密码不正确，请重新输入。"));
    if (a->code.isEmpty() || code.toUpper() != a->code.toUpper())
        return answer(QStringLiteral("4"), QString(), QStringLiteral("您输入的验证码不正确，请重新输入。"));
    if (p.toUpper() != signInDigest(a->password, code))
        return answer(QStringLiteral("3"), QString(), QStringLiteral("您输入的帐号或密码不正确，请重新输入。"));
    if (a->needsCode && !a->fixedCode)
        a->code.clear(); // a picture code is good for one sign-in
    const QString skey = state.openSkey(uin);
    HttpReply reply = answer(QStringLiteral("0"),
                             QStringLiteral("http://%1/qzone/v5/loginsucc.html?para=izone")
                                 .arg(hostOf(QStringLiteral("QzoneImageCacheHost"))),
                             QStringLiteral("登录成功！"));
    // skey is not the last cookie: the program reads it up to the "; " that follows it.
    reply.setCookie("pt2gguin", utf8(QStringLiteral("o%1").arg(uin, 10, QLatin1Char('0'))));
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
    if (owner.isEmpty() || owner != uin) {
        body = QStringLiteral("{\"ret\":-3000, \"msg\":\"\\u8bf7\\u5148\\u767b\\u5f55\"}");
    } else if (gtk != gtkOf(skey)) {
        body = QStringLiteral("{\"ret\":-3001, \"msg\":\"g_tk error\"}");
    } else {
        // The blanks after the commas are part of the answer's form.
        body = QStringLiteral("{\"ret\":0, \"msg\":\"\", \"openid\":\"%1\", \"openkey\":\"%2\", \"appid\":15000101}")
                   .arg(state.openIdFor(uin), state.openKey(uin));
    }
    return HttpReply::ofText(utf8(body), "text/html; charset=utf-8");
}

HttpReply GameWorld::Impl::startPage(Network n, const HttpRequest& r)
{
    const QString openId = r.queryValue(QStringLiteral("openid"));
    const QString openKey = r.queryValue(QStringLiteral("openkey"));
    const qint64 now = world.m_clock.now();
    std::lock_guard lock(mutex);
    const QString uin = state.uinForOpenKey(openId, openKey);
    Account* a = uin.isEmpty() ? nullptr : state.account(uin);
    User* u = a ? state.user(a->uid) : nullptr;
    const bool plays = u && (n == Network::Qzone ? u->onQzone : u->onPengyou);
    const QString title =
        n == Network::Qzone ? QStringLiteral("QQ摩天大楼 - QQ空间") : QStringLiteral("QQ摩天大楼 - 朋友网");
    if (!plays) {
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
        reply.setCookie("pyx_sid", utf8(sid));
        reply.setCookie("pyx_uid", QByteArray::number(u->uid));
    }
    return reply;
}

// ---------------------------------------------------------------------------------------------
// Game API

HttpReply GameWorld::Impl::gameCommand(Network n, const HttpRequest& r)
{
    const QString cmd = r.endpoint();
    const qint64 now = world.m_clock.now();
    const QString sid = r.cookie(n == Network::Qzone ? QStringLiteral("sky_sid") : QStringLiteral("pyx_sid"));

    std::lock_guard lock(mutex);
    const std::optional<qint64> uid = state.uidForGameSession(n, sid);
    User* u = uid ? state.user(*uid) : nullptr;
    if (!u)
        return refusal(Err::NotSignedIn, "errno", true);
    if (r.field(QStringLiteral("b")).value_or(QString()) != gameVersion())
        return refusal(Err::OldVersion, "errno", true);
    state.settleUser(*u, now);

    if (cmd == QLatin1String("friend.refreshFriend")) {
        if (r.queryValue(QStringLiteral("u")) != QString::number(u->uid))
            return refusal(Err::NoUser, "error");
        return HttpReply::ofJson(state.friendList(*u, n));
    }

    const std::optional<qint64> floorId = intField(r, "floor_id");
    Floor* f = floorId ? state.floor(*floorId) : nullptr;
    const bool own = f && f->owner == u->uid;
    const bool friendFloor = f && !own && state.isFriend(*u, f->owner, n);

    if (cmd == QLatin1String("store.enterStore")) {
        if (!floorId)
            return refusal(Err::BadField, "errno", true);
        if (!f)
            return refusal(Err::NoFloor, "errno", true);
        if (own && n == Network::Qzone)
            return HttpReply::ofJson(state.ownStore(*u, *f, now));
        if (!own && !friendFloor)
            return refusal(Err::NotFriend, "error");
        return HttpReply::ofJson(state.friendStore(*u, *f, now));
    }
    if (cmd == QLatin1String("guest.checkAllOut")) {
        if (!floorId)
            return refusal(Err::BadField, "errno");
        if (!f)
            return refusal(Err::NoFloor, "errno");
        if (own)
            return actionAnswer(state.checkAllOutOwn(*u, *f, now));
        if (!friendFloor)
            return refusal(Err::NotFriend, "errno");
        return actionAnswer(state.checkAllOutFriend(*u, *f, now));
    }
    if (cmd == QLatin1String("guest.stealGuest")) {
        const std::optional<qint64> chairId =
            intField(r, "chair_id") ? intField(r, "chair_id") : intField(r, "guest_id");
        const std::optional<qint64> ownId = intField(r, "steal_floor_id");
        if (!floorId || !chairId || !ownId)
            return refusal(Err::BadField, "errno");
        Floor* mine = state.floor(*ownId);
        if (!f || !mine)
            return refusal(Err::NoFloor, "errno");
        if (mine->owner != u->uid)
            return refusal(Err::NotYourFloor, "errno");
        if (!friendFloor)
            return refusal(Err::NotFriend, "errno");
        return actionAnswer(state.stealGuest(*u, *f, *chairId, *mine, now));
    }

    // Everything below acts on the user's own state and belongs to the Qzone game host.
    if (n != Network::Qzone)
        return refusal(Err::UnknownCommand, "errno");
    if (cmd == QLatin1String("prop.buyPropItem")) {
        const std::optional<qint64> prop = intField(r, "prop_id");
        const std::optional<qint64> num = intField(r, "num");
        const qint64 diamonds = intField(r, "damond").value_or(0);
        if (!prop || !num || *prop > INT32_MAX || *prop < INT32_MIN || *num > 999 || *num < 1)
            return refusal(Err::BadField, "errno");
        return actionAnswer(state.buyProp(*u, static_cast<int>(*prop), static_cast<int>(*num), diamonds != 0));
    }
    if (cmd == QLatin1String("task.getTaskBonus")) {
        const std::optional<qint64> tid = intField(r, "tid");
        if (!tid || *tid > INT32_MAX || *tid < 0)
            return refusal(Err::BadField, "errno");
        return actionAnswer(state.taskBonus(*u, static_cast<int>(*tid), now));
    }
    if (cmd == QLatin1String("user.getHireInfo"))
        return actionAnswer(state.hireInfo(*u, now));
    if (cmd == QLatin1String("user.addHireMoney"))
        return actionAnswer(state.addHireMoney(*u, r.field(QStringLiteral("id")).value_or(QString()), now));
    if (cmd == QLatin1String("user.getMilk"))
        return actionAnswer(state.milk(*u, now));
    if (cmd == QLatin1String("act.fanpai")) {
        const std::optional<qint64> pos = intField(r, "position");
        if (!pos || *pos < 1 || *pos > 3)
            return refusal(Err::BadField, "errno");
        return actionAnswer(state.fanpai(*u, static_cast<int>(*pos), now));
    }

    // Own-floor actions.
    static const QStringList floorActions = {
        QStringLiteral("guest.moveGuest"),  QStringLiteral("guest.serviceGuest"), QStringLiteral("goder.getGuest"),
        QStringLiteral("goder.invitGuest"), QStringLiteral("store.upChair"),      QStringLiteral("store.upStar"),
    };
    if (!floorActions.contains(cmd))
        return refusal(Err::UnknownCommand, "errno");
    if (!floorId)
        return refusal(Err::BadField, "errno");
    if (!f)
        return refusal(Err::NoFloor, "errno");
    if (!own)
        return refusal(Err::NotYourFloor, "errno");
    if (cmd == QLatin1String("guest.moveGuest")) {
        const std::optional<qint64> rest = intField(r, "chair_id");
        const std::optional<qint64> work =
            intField(r, "to_chair_id") ? intField(r, "to_chair_id") : intField(r, "guest_id");
        if (!rest || !work)
            return refusal(Err::BadField, "errno");
        return actionAnswer(state.moveGuest(*u, *f, *rest, *work, now));
    }
    if (cmd == QLatin1String("guest.serviceGuest")) {
        const std::optional<qint64> chair = intField(r, "chair_id");
        const std::optional<qint64> prop = intField(r, "prop_id");
        if (!chair || !prop || *prop > INT32_MAX || *prop < INT32_MIN)
            return refusal(Err::BadField, "errno");
        return actionAnswer(state.serviceGuest(*u, *f, *chair, static_cast<int>(*prop), now));
    }
    if (cmd == QLatin1String("goder.getGuest"))
        return actionAnswer(state.goderGetGuest(*u, *f, now));
    if (cmd == QLatin1String("goder.invitGuest"))
        return actionAnswer(state.goderInvitGuest(*u, *f, now));
    if (cmd == QLatin1String("store.upChair")) {
        const std::optional<qint64> type = intField(r, "type");
        const std::optional<QString> chairText = r.field(QStringLiteral("chair_id"));
        const std::optional<qint64> chair = intField(r, "chair_id");
        const std::optional<qint64> mb = intField(r, "is_mb");
        if (!type || (chairText && !chair) || (r.field(QStringLiteral("is_mb")) && !mb))
            return refusal(Err::BadField, "errno");
        return actionAnswer(state.upChair(*u, *f, static_cast<int>(*type), chair, mb.value_or(0) != 0, now));
    }
    return actionAnswer(state.upStar(*u, *f, now));
}

// ---------------------------------------------------------------------------------------------
// Static game files and the update server

HttpReply GameWorld::Impl::staticFile(const HttpRequest& r)
{
    if (r.path == QLatin1String("/skyscraper/qzone/res/config.xml"))
        return HttpReply::ofText(configXml(), "text/xml; charset=utf-8");
    if (r.path == QLatin1String("/skyscraper/qzone/res/language/CH.xml"))
        return HttpReply::ofText(languageXml(), "text/xml; charset=utf-8");
    if (r.path == QLatin1String("/skyscraper/qzone/SoleTower-QZONE.swf"))
        return page(QStringLiteral("QQ摩天大楼"), QStringLiteral("<p>QQ摩天大楼游戏客户端</p>"));
    return notFound(r);
}

HttpReply GameWorld::Impl::update(const HttpRequest& r)
{
    if (r.path == QLatin1String("/mq/tallo.xml")) {
        pugi::xml_document doc;
        auto decl = doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "utf-8";
        auto root = doc.append_child("tallo");
        root.append_child("FileVer").text().set(kProgramVersion);
        root.append_child("FileUrl").text().set(programName.toUtf8().constData());
        root.append_child("FileMd5").text().set(programMd5.toUtf8().constData());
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
                        .arg(QLatin1String(kProgramVersion)));
    if (r.path.startsWith(QLatin1String("/mq/")) && r.path.mid(4) == programName && !programName.isEmpty()) {
        QFile f(programPath);
        if (!f.open(QIODevice::ReadOnly))
            return notFound(r);
        return HttpReply::ofText(f.readAll(), "application/octet-stream");
    }
    return notFound(r);
}

// ---------------------------------------------------------------------------------------------
// Admin: journal, faults, clock, scenario, state

HttpReply GameWorld::Impl::handleAdmin(const HttpRequest& r)
{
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
                Json pair = Json::array();
                pair.push_back(h.first);
                pair.push_back(h.second);
                headers.push_back(pair);
            }
            o["headers"] = headers;
            o["body"] = QString::fromUtf8(e.body);
            o["time"] = e.worldTime;
            o["status"] = e.status;
            o["answer"] = QString::fromUtf8(e.answer);
            o["fault"] = e.fault;
            list.push_back(o);
        }
        return HttpReply::ofJson(list);
    }
    if (r.path == QLatin1String("/journal/clear") && post) {
        world.m_journal.clear();
        return ok();
    }
    if (r.path == QLatin1String("/faults") && post) {
        Fault f;
        const auto kind = faultKindFromName(r.field(QStringLiteral("kind")).value_or(QString()));
        if (!kind)
            return bad(
                QStringLiteral("kind must be one of silence, status500, html, cutjson, wrongtype, gzip, deflate"));
        f.kind = *kind;
        f.listener = r.field(QStringLiteral("listener")).value_or(QString());
        f.endpoint = r.field(QStringLiteral("endpoint")).value_or(QString());
        f.member = r.field(QStringLiteral("member")).value_or(QString());
        f.seconds = r.field(QStringLiteral("seconds")).value_or(QString()).toInt();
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
        Json j = Json::object();
        j["now"] = world.m_clock.now();
        j["held"] = world.m_clock.held();
        j["speed"] = world.m_clock.speed();
        return HttpReply::ofJson(j);
    }
    if (r.path == QLatin1String("/scenario") && post) {
        QString error;
        std::lock_guard lock(mutex);
        if (!applyScenario(r.body, state, world.m_clock, &error))
            return bad(error);
        return ok();
    }
    if (r.path == QLatin1String("/state")) {
        HttpReply reply = HttpReply::ofText(world.stateJson(), "application/json");
        return reply;
    }
    if (r.path == QLatin1String("/code")) {
        Json j = Json::object();
        j["code"] = world.pictureCode(r.queryValue(QStringLiteral("uin")));
        return HttpReply::ofJson(j);
    }
    return notFound(r);
}

} // namespace tallosim
