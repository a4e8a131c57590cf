/*
 * Serves the dashboard on top of Qt's HTTP server. start() checks the configuration, listens and
 * fills in the Host names that requests may use; link() needs the port it finds, so it comes
 * after. Each socket gets a guard that counts its bytes. A request runs through handleRequest(),
 * answer() and, once it has a valid session, route() and accountRoute(), each returning an Answer
 * that handleRequest() alone writes out. Sessions and failures live in m_access, cached records in
 * m_reader.
 */
#include "dashboard/DashboardServer.h"

#include "dashboard/DashboardPages.h"
#include "state/EarningsLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <utility>
#include <vector>

namespace {

using Status = QHttpServerResponder::StatusCode;

Status code(int n)
{
    return static_cast<Status>(n);
}

// Counts what a connection sends and closes it once one request could not be that large. Qt HTTP
// Server 6.4 keeps a whole request in memory before it hands it on and has no limit of its own.
class ConnectionCounter : public QObject {
public:
    // The socket is the parent, so the counter goes when the socket does and m_socket cannot
    // outlive its target.
    ConnectionCounter(QTcpSocket* socket, qint64 limit) : QObject(socket), m_socket(socket), m_limit(limit)
    {
        // Qt calls slots in the order they were connected. This one must be connected before the
        // HTTP server's, or the bytes would already be read when check() asks for them.
        connect(socket, &QIODevice::readyRead, this, &ConnectionCounter::check);
    }
    // Called after each answer: the next request starts from nothing.
    void answered() { m_seen = 0; }

private:
    // Runs before the HTTP server's own slot, which then reads all that is there: what is available now
    // arrived since the last signal. Bytes it left unread would count twice, which only errs on the
    // safe side.
    void check()
    {
        m_seen += m_socket->bytesAvailable();
        // With a limit of 1000, signals of 600 and 500 bytes make 1100 and cut the connection;
        // exactly 1000 passes. The sum is for one request, as answered() sets it back.
        if (m_seen > m_limit)
            m_socket->abort();
    }
    QTcpSocket* m_socket;
    qint64 m_limit;
    qint64 m_seen = 0;
};

// A plain server whose sockets get their guard before the HTTP server connects to them.
class GuardedTcpServer : public QTcpServer {
public:
    GuardedTcpServer(std::function<void(QTcpSocket*)> made, QObject* parent)
        : QTcpServer(parent), m_made(std::move(made))
    {}

protected:
    // Replaces the base class's way of making the socket, so setting the descriptor and queueing
    // the connection are both done here. If the descriptor is not accepted the socket is deleted
    // and nothing is queued.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Must stay ahead of addPendingConnection(): once the socket is queued the HTTP server can
        // take it and connect its own slot first.
        m_made(socket);
        addPendingConnection(socket);
    }

private:
    std::function<void(QTcpSocket*)> m_made;
};

// Given "a=1; tallo_next=/x" and "tallo_next" it returns "/x". The '=' is part of the comparison,
// so a cookie whose name merely begins the same does not match. The first match wins, and a
// missing cookie looks the same as an empty one.
QByteArray cookieValue(const QByteArray& header, const QByteArray& name)
{
    for (QByteArray part : header.split(';')) {
        part = part.trimmed();
        if (part.startsWith(QByteArray(name + '=')))
            return part.mid(name.size() + 1);
    }
    return {};
}

// Takes ASCII digits, 1 to 20 of them, the same rule as DashboardAccess::returnPath(). The text
// goes on to name an account's files, so slashes and dots have to stop here.
bool isDigits(const QString& s)
{
    if (s.isEmpty() || s.size() > 20)
        return false;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The same folder and file name, however the two paths are written.
bool samePlace(const QString& named, const QString& expected)
{
    const QFileInfo a(named), b(expected);
    if (!a.isAbsolute() || a.fileName() != b.fileName())
        return false;
    // Only the folder is resolved through links; the file name is compared as text. The file
    // itself may therefore be missing, as a code file can be before it is written. A folder that
    // does not exist gives an empty path and is refused.
    const QString dirA = QDir(a.absolutePath()).canonicalPath();
    return !dirA.isEmpty() && dirA == QDir(b.absolutePath()).canonicalPath();
}

} // namespace

class DashboardServer::ConnectionGuard : public ConnectionCounter {
    using ConnectionCounter::ConnectionCounter;
};

// What a request comes to, before anything is written. `headers` is a list of pairs and not a map
// because one answer can carry Set-Cookie twice, as a login does.
struct DashboardServer::Answer {
    Status status = Status::Ok;
    QByteArray type = "text/html; charset=utf-8";
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    static Answer html(QByteArray body, Status s = Status::Ok)
    {
        return Answer{s, "text/html; charset=utf-8", std::move(body), {}};
    }
    static Answer json(QByteArray body, Status s = Status::Ok)
    {
        return Answer{s, "application/json", std::move(body), {}};
    }
    static Answer text(const QString& t, Status s)
    {
        return Answer{s, "text/plain; charset=utf-8", t.toUtf8() + '\n', {}};
    }
};

// Returns the reason for not starting, or an empty text when the configuration will do. A loopback
// address needs neither password nor certificate; any other needs both, and a wildcard address
// needs a host name as well.
QString DashboardConfig::refusal() const
{
    if (loopback())
        return {};
    if (passwordHash.isEmpty())
        return QStringLiteral("不在本机地址上监听时必须设置密码（--password-file，内容由 --hash-password 生成）。");
    if (certFile.isEmpty() || keyFile.isEmpty())
        return QStringLiteral("不在本机地址上监听时必须使用 HTTPS（--cert 证书文件 和 --key 私钥文件）。");
    // Every request must name the dashboard as Host; on a wildcard address only the names given can.
    const bool wildcard =
        address == QHostAddress::Any || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6;
    if (wildcard && hostNames.isEmpty())
        return QStringLiteral("在所有地址上监听时必须用 --host 给出浏览器访问时用的名称。");
    return {};
}

// m_reader takes its folder from m_config, not from `config`, which has been moved from by then.
// That needs m_config to be declared ahead of m_reader, since members are initialised in the order
// of their declaration.
DashboardServer::DashboardServer(DashboardConfig config, std::function<qint64()> now, QObject* parent)
    : QAbstractHttpServer(parent), m_config(std::move(config)), m_now(now), m_access(now), m_reader(m_config.dataRoot)
{
    // The pages' files are resources of this static library: the linker keeps them only when asked.
    Q_INIT_RESOURCE(dashboard);
    m_access.setPasswordHash(m_config.passwordHash);
}

// Plain HTTP is left to a loopback address without a certificate. The Origin check, the cookie
// names and the Secure mark all follow from this answer, so they cannot disagree with the
// listener.
QString DashboardServer::scheme() const
{
    return m_config.loopback() && m_config.certFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https");
}

// Returns the port in use, or 0 with the reason in `error`. The configuration is judged first, so
// a refused one opens neither file nor socket.
quint16 DashboardServer::start(QString* error)
{
    const QString refused = m_config.refusal();
    if (!refused.isEmpty()) {
        *error = refused;
        return 0;
    }
    const bool https = scheme() == QStringLiteral("https");
    QTcpServer* server = nullptr;
    if (https) {
        QFile certFile(m_config.certFile), keyFile(m_config.keyFile);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("无法读取证书或私钥文件。");
            return 0;
        }
        const QSslCertificate cert(&certFile, QSsl::Pem);
        QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
        if (key.isNull()) {
            // The first attempt has read the file to its end, so it is wound back before the same
            // bytes are tried as an EC key. A key that is neither RSA nor EC ends in the error
            // below.
            keyFile.seek(0);
            key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
        }
        if (cert.isNull() || key.isNull()) {
            *error = QStringLiteral("证书或私钥文件不是 PEM 格式的证书和私钥。");
            return 0;
        }
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(cert);
        ssl.setPrivateKey(key);
        ssl.setProtocol(QSsl::TlsV1_2OrLater);
        auto* sslServer = new QSslServer(this);
        sslServer->setSslConfiguration(ssl);
        // The guard must see the bytes before the HTTP server does, so it is attached as the socket
        // is made, before the handshake.
        connect(sslServer, &QSslServer::startedEncryptionHandshake, this,
                [this](QSslSocket* socket) { guard(socket); });
        server = sslServer;
    } else {
        server = new GuardedTcpServer([this](QTcpSocket* socket) { guard(socket); }, this);
    }
    server->setMaxPendingConnections(MaxConnections);
    if (!server->listen(m_config.address, m_config.port)) {
        *error = QStringLiteral("无法在 %1:%2 上监听：%3")
                     .arg(m_config.address.toString())
                     .arg(m_config.port)
                     .arg(server->errorString());
        delete server;
        return 0;
    }
    // Asked of the server and not taken from the configuration: with port 0 the system picks one,
    // and the Host list and the link need the real number.
    m_port = server->serverPort();
    bind(server);

    QStringList hosts;
    const QString port = QString::number(m_port);
    const QString defaultPort = https ? QStringLiteral("443") : QStringLiteral("80");
    // Browsers leave the default port out of Host. On port 8443 "Tallo.Home" gives
    // "tallo.home:8443"; on 443 with HTTPS it gives "tallo.home:443" and "tallo.home". Lower case
    // matters, as hostAllowed() lowers what it compares.
    auto add = [&](const QString& name) {
        hosts << name.toLower() + u':' + port;
        if (port == defaultPort)
            hosts << name.toLower();
    };
    if (m_config.loopback()) {
        add(QStringLiteral("127.0.0.1"));
        add(QStringLiteral("localhost"));
        add(QStringLiteral("[::1]"));
    } else if (m_config.address != QHostAddress::Any && m_config.address != QHostAddress::AnyIPv6 &&
               m_config.address != QHostAddress::AnyIPv4) {
        const QString a = m_config.address.toString();
        // An IPv6 address stands in brackets in a Host header, which keeps its colons apart from
        // the one before the port.
        add(m_config.address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + a + u']' : a);
    }
    for (const QString& name : m_config.hostNames)
        add(name);
    m_access.setAllowedHosts(hosts, https);
    return m_port;
}

// With a password set the link leads to the form and holds no secret. Without one it carries the
// token, so whoever has the link can sign in.
QString DashboardServer::link() const
{
    const QString base = scheme() + QStringLiteral("://") +
                         (m_config.loopback()            ? QStringLiteral("127.0.0.1")
                          : m_config.hostNames.isEmpty() ? m_config.address.toString()
                                                         : m_config.hostNames.first()) +
                         u':' + QString::number(m_port);
    if (m_access.hasPassword())
        return base + QStringLiteral("/login");
    return base + QStringLiteral("/login?token=") + QString::fromLatin1(m_access.linkToken());
}

// Takes a place for the socket, or aborts it when MaxConnections are in use. A socket turned away
// is not counted and gets no destroyed handler, so the count is not lowered for it later.
void DashboardServer::guard(QTcpSocket* socket)
{
    if (m_connections >= MaxConnections) {
        socket->abort();
        return;
    }
    ++m_connections;
    m_guards.insert(socket, new ConnectionGuard(socket, MaxRequestBytes));
    // The place is given back when the socket is destroyed. By then the pointer is no more than a
    // key for m_guards and must not be followed; the guard, a child of the socket, needs no delete
    // here.
    connect(socket, &QObject::destroyed, this, [this, socket] {
        --m_connections;
        m_guards.remove(socket);
    });
}

void DashboardServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(Status::NotFound);
}

// The one place where an Answer becomes bytes, so the headers below go out with refusals and
// errors as well as with pages.
bool DashboardServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    if (!m_guards.contains(socket))
        guard(socket);
    Answer a = answer(request);
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(a.status);
    responder.writeHeader("Content-Type", a.type);
    responder.writeHeader("Content-Length", QByteArray::number(a.body.size()));
    // The answers hold account data and CSRF tokens, so neither the browser nor a proxy is to keep
    // them.
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("X-Frame-Options", "DENY");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    // Scripts and styles may come only from this server's own addresses. An inline script or style
    // added to a page would be blocked, so such code belongs in the /static/ files.
    responder.writeHeader("Content-Security-Policy",
                          "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                          "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    if (scheme() == QStringLiteral("https"))
        responder.writeHeader("Strict-Transport-Security", "max-age=31536000");
    for (const auto& [name, value] : a.headers)
        responder.writeHeader(name, value);
    responder.writeBody(a.body);
    // Sets the count back for the next request on the same connection; otherwise a long-lived
    // connection would reach the limit by many small requests.
    if (ConnectionGuard* g = m_guards.value(socket))
        g->answered();
    return true;
}

// The checks run from the cheapest and most general to the most particular: size, Host, Origin,
// method. After them come the paths that work without a session: /login, the icon, /static/ and
// /metrics, which does its own check. What remains needs a session.
DashboardServer::Answer DashboardServer::answer(const QHttpServerRequest& request)
{
    if (request.body().size() > MaxBodyBytes || request.url().toEncoded().size() > 4096)
        return Answer::text(QStringLiteral("请求太大。"), Status::PayloadTooLarge);
    // A page reached under another name (DNS rebinding) or a request sent from another site's page is
    // refused before anything is looked at.
    if (!m_access.hostAllowed(request.value("Host")))
        return Answer::text(QStringLiteral("主机名不对。"), Status::MisdirectedRequest);
    // Browsers often send no Origin with a plain GET, so an empty one passes there. They do send
    // it with a POST, where a missing one is refused.
    const QByteArray origin = request.value("Origin");
    const bool isPost = request.method() == QHttpServerRequest::Method::Post;
    if (!origin.isEmpty() && !m_access.originAllowed(origin))
        return Answer::text(QStringLiteral("来源不对。"), Status::Forbidden);
    if (isPost && origin.isEmpty())
        return Answer::text(QStringLiteral("来源不明的修改请求。"), Status::Forbidden);
    if (request.method() != QHttpServerRequest::Method::Get && !isPost)
        return Answer::text(QStringLiteral("不支持的请求方法。"), Status::MethodNotAllowed);

    const bool https = scheme() == QStringLiteral("https");
    // Browsers accept a __Host- cookie only with Secure, Path=/ and no Domain. Over plain HTTP it
    // would be dropped, hence the second name.
    const QByteArray cookieName = https ? "__Host-tallo_session" : "tallo_session";
    const QByteArray session = cookieValue(request.value("Cookie"), cookieName);
    const QString path = request.url().path();
    // The page a browser asked for before it was signed in (a message's link to an account's page), kept
    // for the login that follows: the password form carries it, and for the start link, which is opened
    // from elsewhere, a cookie does. Not a secret, and only ever one of the dashboard's own pages.
    const QByteArray nextName = https ? "__Host-tallo_next" : "tallo_next";
    const QString nextKept =
        QString::fromUtf8(QByteArray::fromPercentEncoding(cookieValue(request.value("Cookie"), nextName)));
    const QByteArray nextCookieEnd =
        QByteArrayLiteral("; Path=/; HttpOnly; SameSite=Lax") + (https ? QByteArrayLiteral("; Secure") : QByteArray());

    // Both ways in meet here: a POST brings the password, a GET the token. This stands before the
    // session check, since whoever comes here has no session yet.
    if (path == QStringLiteral("/login")) {
        QByteArray fresh;
        DashboardAccess::Login result = DashboardAccess::Login::Wrong;
        QString next;
        if (isPost) {
            const QUrlQuery form(QString::fromUtf8(request.body()));
            result = m_access.loginWithPassword(
                form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded).toUtf8(), &fresh);
            next = form.queryItemValue(QStringLiteral("next"), QUrl::FullyDecoded);
        } else {
            const QUrlQuery query(request.url());
            next = query.queryItemValue(QStringLiteral("next"), QUrl::FullyDecoded);
            // Without a token this is just someone opening the form, so it is shown and no failure
            // is counted.
            if (!query.hasQueryItem(QStringLiteral("token"))) {
                const QString back = DashboardAccess::returnPath(next.isEmpty() ? nextKept : next);
                return Answer::html(DashboardPages::loginPage(m_access.hasPassword(), {},
                                                              back == QStringLiteral("/") ? QString() : back));
            }
            // Once a password is set the token no longer opens the dashboard. The answer is given
            // before loginWithToken(), so it does not add to the failures.
            if (m_access.hasPassword())
                return Answer::html(DashboardPages::loginPage(true, QStringLiteral("请用密码登录。")),
                                    Status::Forbidden);
            result = m_access.loginWithToken(query.queryItemValue(QStringLiteral("token")).toLatin1(), &fresh);
        }
        // A `next` sent with the request goes before the one kept in the cookie, and either must
        // pass returnPath(): "/account/12345" stays, "//elsewhere" becomes "/". The form is then
        // given an empty text in place of "/", the page a login leads to anyway.
        const QString back = DashboardAccess::returnPath(next.isEmpty() ? nextKept : next);
        const QString formBack = back == QStringLiteral("/") ? QString() : back;
        if (result == DashboardAccess::Login::TooMany)
            return Answer::html(DashboardPages::loginPage(m_access.hasPassword(),
                                                          QStringLiteral("登录失败次数太多，请过几分钟再试。"),
                                                          formBack),
                                code(429));
        if (result == DashboardAccess::Login::Wrong)
            return Answer::html(DashboardPages::loginPage(m_access.hasPassword(),
                                                          m_access.hasPassword() ? QStringLiteral("密码不对。")
                                                                                 : QStringLiteral("链接无效。"),
                                                          formBack),
                                Status::Forbidden);
        // SeeOther makes the browser fetch Location with a GET, so reloading the page it lands on
        // does not send the password again.
        Answer a = Answer::html(DashboardPages::messagePage(QStringLiteral("已登录"), QStringLiteral("正在打开…")),
                                Status::SeeOther);
        QByteArray cookie = cookieName + '=' + fresh + "; Path=/; HttpOnly; SameSite=Strict";
        if (https)
            cookie += "; Secure";
        a.headers = {{"Set-Cookie", cookie}, {"Location", back.toUtf8()}};
        // Max-Age=0 deletes the kept page, so a later login does not return to it. Name and path
        // have to be those it was set with, or the browser would take it for another cookie.
        if (!nextKept.isEmpty())
            a.headers.push_back({"Set-Cookie", nextName + "=" + nextCookieEnd + "; Max-Age=0"});
        return a;
    }

    if (path == QStringLiteral("/favicon.ico")) {
        QFile icon(QStringLiteral(":/dashboard/tallo.png"));
        icon.open(QIODevice::ReadOnly);
        return Answer{Status::Ok, "image/png", icon.readAll(), {}};
    }
    if (path.startsWith(QStringLiteral("/static/"))) {
        static const QHash<QString, QByteArray> types{
            {QStringLiteral("app.js"), "text/javascript; charset=utf-8"},
            {QStringLiteral("chart.min.js"), "text/javascript; charset=utf-8"},
            {QStringLiteral("app.css"), "text/css; charset=utf-8"}};
        // "/static/" is 8 characters long. The rest must be a name in the table before it becomes
        // part of a resource path, so a new static file needs an entry there too.
        const QString name = path.mid(8);
        if (!types.contains(name))
            return Answer::text(QStringLiteral("没有这个文件。"), Status::NotFound);
        QFile file(QStringLiteral(":/dashboard/") + name);
        if (!file.open(QIODevice::ReadOnly))
            return Answer::text(QStringLiteral("没有这个文件。"), Status::NotFound);
        return Answer{Status::Ok, types.value(name), file.readAll(), {}};
    }

    // Three ways in, tried in turn: a browser's session, the bearer token when no password is set,
    // and Basic when one is.
    if (path == QStringLiteral("/metrics")) {
        const QByteArray authorization = request.value("Authorization");
        bool allowed = m_access.sessionValid(session);
        if (!allowed && authorization.startsWith("Bearer "))
            allowed = m_access.bearerAllowed(authorization.mid(7).trimmed());
        if (!allowed && authorization.startsWith("Basic ") && m_access.hasPassword()) {
            const QByteArray pair = QByteArray::fromBase64(authorization.mid(6).trimmed());
            // Split at the first colon, so "scraper:a:b" gives the password "a:b"; the user name
            // is ignored. The null session means no login is made, but a wrong password counts
            // towards the same limit as the login form, and past that limit the right one gets a
            // 401 too.
            const qsizetype colon = pair.indexOf(':');
            allowed =
                colon >= 0 && m_access.loginWithPassword(pair.mid(colon + 1), nullptr) == DashboardAccess::Login::Ok;
        }
        if (!allowed) {
            Answer a = Answer::text(QStringLiteral("需要登录。"), Status::Unauthorized);
            a.headers = {{"WWW-Authenticate", m_access.hasPassword() ? "Basic realm=\"tallo\"" : "Bearer"}};
            return a;
        }
        return Answer{
            Status::Ok, "text/plain; version=0.0.4; charset=utf-8", DashboardPages::metrics(m_reader.all()), {}};
    }

    if (!m_access.sessionValid(session)) {
        if (path.startsWith(QStringLiteral("/api/")) || isPost)
            return Answer::json(R"({"error":"需要登录"})", Status::Unauthorized);
        // "/account/12345" is worth coming back to; "/account/12345/picture" is not a page, and
        // "/" is where a login goes by itself.
        const bool ownPage = path != QStringLiteral("/") && DashboardAccess::returnPath(path) == path;
        Answer a = Answer::html(
            DashboardPages::loginPage(m_access.hasPassword(), QStringLiteral("需要登录。"), ownPage ? path : QString()),
            Status::Unauthorized);
        // The slashes stay readable and other special characters are encoded; answer() decodes the
        // value before use. 900 seconds leave a quarter of an hour to sign in.
        if (ownPage)
            a.headers = {{"Set-Cookie",
                          nextName + '=' + path.toUtf8().toPercentEncoding("/") + nextCookieEnd + "; Max-Age=900"}};
        return a;
    }
    return route(request, session);
}

// Called with a session that answer() has found valid. The CSRF check comes ahead of the paths, so
// a change added below is covered by it without further code.
DashboardServer::Answer DashboardServer::route(const QHttpServerRequest& request, const QByteArray& session)
{
    const QString path = request.url().path();
    const bool isPost = request.method() == QHttpServerRequest::Method::Post;
    // Every change carries the session's CSRF token in a header that a form of another site cannot set.
    if (isPost && !m_access.csrfValid(session, request.value("X-CSRF-Token")))
        return Answer::json(R"({"error":"CSRF 令牌不对"})", Status::Forbidden);

    if (path == QStringLiteral("/") && !isPost)
        return Answer::html(DashboardPages::overviewPage(m_reader.all(), m_access.csrfFor(session)));
    if (path == QStringLiteral("/api/overview") && !isPost)
        return Answer::json(DashboardPages::overviewJson(m_reader.all(), m_now()));

    // "/account/12345" splits into "", "account", "12345" and leaves an empty rest.
    // "/api/account/12345/log" leaves "api/log": the "api" is put back in front so accountRoute()
    // can tell data from pages.
    const QStringList parts = path.split(u'/');
    // "", "account" | "api", ...
    if (parts.size() >= 3 && parts[1] == QStringLiteral("account") && isDigits(parts[2]))
        return accountRoute(request, session, parts[2], parts.mid(3).join(u'/'));
    if (parts.size() >= 4 && parts[1] == QStringLiteral("api") && parts[2] == QStringLiteral("account") &&
        isDigits(parts[3]))
        return accountRoute(request, session, parts[3], (QStringList{QStringLiteral("api")} + parts.mid(4)).join(u'/'));
    return Answer::text(QStringLiteral("没有这个页面。"), Status::NotFound);
}

// `rest` is what follows the account number. The record is loaded first, so an account without one
// gets NotFound whatever is asked of it. A POST is accepted for "code" alone.
DashboardServer::Answer DashboardServer::accountRoute(const QHttpServerRequest& request, const QByteArray& session,
                                                      const QString& account, const QString& rest)
{
    const std::optional<AccountStatus> s = m_reader.one(account);
    if (!s)
        return Answer::text(QStringLiteral("没有这个账号的状态记录。"), Status::NotFound);
    const bool isPost = request.method() == QHttpServerRequest::Method::Post;
    if (isPost)
        return rest == QStringLiteral("code") ? submitCode(request, *s)
                                              : Answer::text(QStringLiteral("没有这个页面。"), Status::NotFound);
    if (rest.isEmpty())
        return Answer::html(DashboardPages::accountPage(*s, m_access.csrfFor(session)));
    if (rest == QStringLiteral("api"))
        return Answer::json(QJsonDocument(DashboardPages::statusJson(*s)).toJson(QJsonDocument::Compact));
    if (rest == QStringLiteral("api/log"))
        return logLines(request, account);
    if (rest == QStringLiteral("api/ledger"))
        return ledger(account);
    if (rest == QStringLiteral("picture")) {
        // Only the file the programs keep the picture in, and only while the account waits for it:
        // a record naming some other file gets nothing.
        const QString expected = m_reader.picturePath(account);
        if (!s->waitsForCode() || !samePlace(s->picture, expected))
            return Answer::text(QStringLiteral("没有验证码图片。"), Status::NotFound);
        QFile file(expected);
        // The size is looked at before readAll(), which would bring the whole file into memory;
        // above 1 MiB the picture counts as missing.
        if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
            return Answer::text(QStringLiteral("没有验证码图片。"), Status::NotFound);
        return Answer{Status::Ok, "image/jpeg", file.readAll(), {}};
    }
    return Answer::text(QStringLiteral("没有这个页面。"), Status::NotFound);
}

// Each check returns before the file is touched: the account must be waiting, the record must name
// the expected file, and the code must have the right form. An earlier code file is therefore left
// alone by a refused request.
DashboardServer::Answer DashboardServer::submitCode(const QHttpServerRequest& request, const AccountStatus& s)
{
    if (!s.waitsForCode())
        return Answer::json(R"({"error":"这个账号现在不需要验证码"})", Status::Conflict);
    const QString expected = m_reader.codePath(s.account);
    // The code goes only where the programs read it, whatever path the record names.
    if (!samePlace(s.codeFile, expected))
        return Answer::json(R"({"error":"状态记录里的验证码文件不对"})", Status::Conflict);
    // A body that is not a JSON object gives an empty object and so an empty code, which
    // validPictureCode() turns down; it needs no check of its own.
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    const QString code = body.value(QStringLiteral("code")).toString().trimmed();
    if (!DashboardPages::validPictureCode(code))
        return Answer::json(R"({"error":"验证码只能是 1 到 16 个字母或数字"})", Status::BadRequest);
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a program that
    // looks in the meantime does not find half a code.
    QSaveFile file(expected);
    if (!file.open(QIODevice::WriteOnly) || file.write(code.toLatin1() + '\n') < 0 || !file.commit())
        return Answer::json(R"({"error":"验证码文件无法写入"})", Status::InternalServerError);
    return Answer::json(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("at"), m_now()}})
                            .toJson(QJsonDocument::Compact));
}

DashboardServer::Answer DashboardServer::logLines(const QHttpServerRequest& request, const QString& account)
{
    // The day's file grows as the program logs: the page asks for what lies past the offset it has,
    // and starts with the last part of the file.
    constexpr qint64 Chunk = 64 * 1024;
    const QUrlQuery query(request.url());
    QString day = query.queryItemValue(QStringLiteral("day"));
    const QString today = DashboardPages::beijingDay(m_now());
    // The text from the query is used only if it reads as a date. Anything else, or nothing, means
    // today's log, so it cannot steer the file name.
    if (day.isEmpty() || !QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid())
        day = today;
    bool haveFrom = false;
    qint64 from = query.queryItemValue(QStringLiteral("from")).toLongLong(&haveFrom);
    QFile file(m_reader.logFile(account, day));
    QByteArray bytes;
    qint64 size = 0;
    if (file.open(QIODevice::ReadOnly)) {
        size = file.size();
        // Without an offset the last 65536 bytes are taken: a file of 100000 starts at 34464, a
        // shorter one at 0. An offset past the end, as after a file was replaced by a shorter one,
        // starts over in the same way.
        if (!haveFrom || from < 0 || from > size)
            from = qMax<qint64>(0, size - Chunk);
        file.seek(from);
        bytes = file.read(Chunk);
        // Only whole lines: a line still being written comes with the next request.
        const qsizetype end = bytes.lastIndexOf('\n');
        // Without a newline `end` is -1, so everything is cut off and `next` stays at `from`.
        bytes.truncate(end + 1);
        // A start chosen here mostly falls inside a line, so the text up to the first newline
        // goes. With that newline at index 35, `from` moves from 34464 to 34500 and 36 bytes are
        // removed; both must change alike, since `next` is their sum.
        if (from > 0 && !haveFrom) {
            const qsizetype start = bytes.indexOf('\n');
            from += start + 1;
            bytes.remove(0, start + 1);
        }
    } else {
        from = 0;
    }
    QJsonArray lines;
    // Blank lines and carriage returns are dropped from what is shown, but `next` below is counted
    // from the raw bytes, so the offset still fits the file.
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line).remove(u'\r'));
    }
    return Answer::json(QJsonDocument(QJsonObject{{QStringLiteral("day"), day},
                                                  {QStringLiteral("today"), today},
                                                  {QStringLiteral("next"), from + bytes.size()},
                                                  {QStringLiteral("lines"), lines}})
                            .toJson(QJsonDocument::Compact));
}

DashboardServer::Answer DashboardServer::ledger(const QString& account)
{
    // The ledger keeps the machine's own days, as `tallo --ledger` shows them.
    const QDate to = QDateTime::fromSecsSinceEpoch(m_now()).date();
    // Both ends count, so 29 days back makes 30: to 30 June belongs from 1 June.
    const QDate from = to.addDays(-29);
    std::vector<LedgerDay> days;
    const QString path = m_reader.ledgerFile(account);
    // An account without a ledger yet is no error: `days` stays empty and the answer still has its
    // span and captions.
    if (QFileInfo::exists(path)) {
        EarningsLedger ledger;
        QString error;
        if (ledger.open(path, EarningsLedger::Access::Read, &error))
            days = ledger.days(from, to, &error);
    }
    return Answer::json(DashboardPages::ledgerJson(days, from.toString(QStringLiteral("yyyy-MM-dd")),
                                                   to.toString(QStringLiteral("yyyy-MM-dd"))));
}
