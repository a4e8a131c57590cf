#include "SimClient.h"

#include "WorldState.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <curl/curl.h>
#include <zlib.h>

namespace {
// curl may deliver one body in several pieces, so each is appended. Returning any count other than
// the bytes offered would make curl abort the transfer with a write error.
size_t onBody(char* data, size_t size, size_t n, void* user)
{
    static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(size * n));
    return size * n;
}

size_t onHeader(char* data, size_t size, size_t n, void* user)
{
    auto* r = static_cast<SimResponse*>(user);
    const QString line = QString::fromUtf8(data, static_cast<qsizetype>(size * n)).trimmed();
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon > 0) {
        const QString name = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (name.compare(QLatin1String("Set-Cookie"), Qt::CaseInsensitive) == 0) {
            const QString pair = value.section(QLatin1Char(';'), 0, 0);
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            r->setCookies.emplace_back(pair.left(eq), pair.mid(eq + 1));
        } else if (name.compare(QLatin1String("Content-Encoding"), Qt::CaseInsensitive) == 0) {
            r->contentEncoding = value;
        } else if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
            r->contentLength = value.toLongLong();
        } else if (name.compare(QLatin1String("Location"), Qt::CaseInsensitive) == 0) {
            r->location = value;
        }
    }
    return size * n;
}
} // namespace

QString SimResponse::cookieString() const
{
    QStringList parts;
    for (const auto& c : setCookies) {
        if (!c.second.isEmpty())
            parts << c.first + QLatin1Char('=') + c.second;
    }
    return parts.join(QStringLiteral("; "));
}

QString SimResponse::cookie(const QString& name) const
{
    // The first cookie of that name wins when the server set it twice. An absent name and a cookie
    // with an empty value both come back as an empty string.
    for (const auto& c : setCookies) {
        if (c.first == name)
            return c.second;
    }
    return {};
}

QJsonObject SimResponse::json() const
{
    QByteArray data = body;
    // Any Content-Encoding value leads to inflating. Data that cannot be inflated becomes an empty
    // array, which parses to an empty object, so callers see failure as an object without members.
    if (!contentEncoding.isEmpty())
        data = inflateBody(body);
    return QJsonDocument::fromJson(data).object();
}

SimResponse simFetch(const SimRequest& request)
{
    SimResponse r;
    CURL* curl = curl_easy_init();
    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept: *.*");
    // Asking by a plain header, not through curl's own decoding option, makes curl hand the body
    // over still compressed; json() inflates it later.
    if (request.acceptEncoding)
        headers = curl_slist_append(headers, "Accept-Encoding: gzip, deflate");
    headers = curl_slist_append(headers, "Accept-Language: zh-cn,zh;q=0.5");
    // An empty cookie string still sends an empty Cookie line; "Cookie;" is curl's way to say so.
    const QByteArray cookieLine =
        request.cookie.isEmpty() ? QByteArray("Cookie;") : ("Cookie: " + request.cookie.toUtf8());
    headers = curl_slist_append(headers, cookieLine.constData());
    headers = curl_slist_append(headers, "x-flash-version: 10,2,159,1");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!request.postBody.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // curl does not copy this buffer, so the request has to outlive the transfer. The size is
        // given separately, which lets the body hold zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.postBody.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.postBody.size()));
        if (request.http10)
            curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r);
    // Blocks until the answer is complete or the timeout passes. A transport failure is only
    // recorded in curlCode; with no answer at all the status stays 0.
    r.curlCode = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    // The handle refers to this list during the transfer, so it can be freed only after the
    // perform call.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return r;
}

SimResponse simGet(const QString& url, const QString& cookie)
{
    SimRequest r;
    r.url = url;
    r.cookie = cookie;
    return simFetch(r);
}

SimResponse simPost(const QString& url, const QByteArray& body, const QString& cookie)
{
    SimRequest r;
    r.url = url;
    r.cookie = cookie;
    r.postBody = body;
    return simFetch(r);
}

QByteArray inflateBody(const QByteArray& data)
{
    // 15 + 32 lets zlib recognise a gzip or zlib header by itself; -15 reads raw deflate, which
    // has no header. Each try starts with a new stream and empty output, so nothing from a failed
    // first try leaks into the second.
    for (int bits : {15 + 32, -15}) {
        z_stream zs{};
        if (inflateInit2(&zs, bits) != Z_OK)
            continue;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        zs.avail_in = static_cast<uInt>(data.size());
        QByteArray out;
        char buf[16384];
        int rc = Z_OK;
        // Each pass yields at most 16384 bytes, so 40000 bytes of output take passes of 16384,
        // 16384 and 7232. Input that ends too early stops the loop with an error code, and the
        // partial output is discarded.
        while (rc == Z_OK) {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            rc = inflate(&zs, Z_NO_FLUSH);
            out.append(buf, static_cast<qsizetype>(sizeof buf - zs.avail_out));
        }
        inflateEnd(&zs);
        if (rc == Z_STREAM_END)
            return out;
    }
    return {};
}

QString gtk(const QString& qqCookie)
{
    // The value must be followed by a semicolon and white space, so another pair has to come after
    // skey in the joined cookie string. Without a match the result is empty.
    const QRegularExpression re(QStringLiteral("skey=(.*?);\\s+"));
    const auto m = re.match(qqCookie);
    return m.hasMatch() ? tallosim::gtkOf(m.captured(1)) : QString();
}

QString url(const tallosim::GameWorld& world, const char* setting, const QString& pathAndQuery)
{
    return QStringLiteral("http://") + world.host(QString::fromLatin1(setting)) + pathAndQuery;
}

SignedIn signInThroughHttp(tallosim::GameWorld& world, const QString& uin, const QString& password)
{
    SignedIn s;
    const SimResponse check =
        simGet(url(world, "QQLoginHost", QStringLiteral("/check?uin=%1&appid=15000101&r=0.25").arg(uin)));
    const QRegularExpression quoted(QStringLiteral("'(.*?)','(.*?)'"));
    const auto m = quoted.match(QString::fromUtf8(check.body));
    // The check answer holds quoted values. A first value of 0 means the second one is already the
    // verify code; otherwise the code is taken from the world itself, in place of a person reading
    // the picture.
    QString code = m.captured(2);
    if (m.captured(1) != QLatin1String("0"))
        code = world.pictureCode(uin);
    const QString p = tallosim::signInDigest(password, code);
    const SimResponse login = simGet(
        url(world, "QQLoginHost",
            QStringLiteral(
                "/login?u=%1&p=%2&verifycode=%3&aid=15000101&u1=x&ptredirect=0&h=1&from_ui=1&dumy=&fp=loginerroralert")
                .arg(uin, p, code.toUpper())),
        check.cookieString());
    s.qqCookie = login.cookieString();
    const SimResponse open = simGet(url(world, "QzoneOpenInfoHost",
                                        QStringLiteral("/cgi-bin/qzapp/userapp_getopeninfo.cgi?uin=%1&s=0.%2&g_tk=%3")
                                            .arg(uin)
                                            .arg(world.now())
                                            .arg(gtk(s.qqCookie))),
                                    s.qqCookie);
    // The pattern wants white space after the comma between the two members. If it does not match,
    // both values stay empty and the later requests still go out, so callers notice a failed
    // sign-in by its empty cookies.
    const QRegularExpression key(QStringLiteral("\"openid\":\"(.*?)\"\\,\\s+\"openkey\":\"(.*?)\""));
    const auto k = key.match(QString::fromUtf8(open.body));
    s.openId = k.captured(1);
    s.openKey = k.captured(2);
    const SimResponse qz =
        simGet(url(world, "QzoneGameHost",
                   QStringLiteral("/index.php?openid=%1&openkey=%2&keyname=600&params=&qz_style=19&canvastype=home")
                       .arg(s.openId, s.openKey)),
               s.qqCookie);
    s.gameCookie = qz.cookieString();
    s.qzoneStartPage = qz.body;
    // The same openid, openkey and sign-in cookie open the second network too, but each host
    // issues its own game cookie, kept apart because one is not accepted in place of the other.
    const SimResponse py = simGet(
        url(world, "PengyouGameHost", QStringLiteral("/index.php?openid=%1&openkey=%2").arg(s.openId, s.openKey)),
        s.qqCookie);
    s.pengyouCookie = py.cookieString();
    return s;
}
