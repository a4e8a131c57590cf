#pragma once

#include "GameWorld.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// A plain libcurl client for the world's tests: real HTTP over loopback, the program's header set,
// cookies handled by hand the way the program collects them.
struct SimResponse {
    long status = 0;
    int curlCode = 0;
    QByteArray body;                                     // as received (not inflated)
    std::vector<std::pair<QString, QString>> setCookies; // in arrival order
    QString contentEncoding;
    qint64 contentLength = -1;
    QString location; // the Location header of a redirect (not followed)

    // name=value pairs joined by "; ", empty values skipped (the program's cookie string form)
    QString cookieString() const;
    QString cookie(const QString& name) const;
    QJsonObject json() const; // the body parsed as a JSON object (empty when it is not one)
};

struct SimRequest {
    QString url;
    QString cookie;      // sent as "Cookie: …" (the line is sent even when empty)
    QByteArray postBody; // non-empty: a form POST
    bool http10 = true;  // POSTs go out as HTTP/1.0, like the program's
    long timeoutMs = 10000;
    bool acceptEncoding = true;
};

SimResponse simFetch(const SimRequest& request);
SimResponse simGet(const QString& url, const QString& cookie = QString());
SimResponse simPost(const QString& url, const QByteArray& body, const QString& cookie);
QByteArray inflateBody(const QByteArray& data); // gzip, zlib or raw deflate

// The program's cookie strings after signing in with an account on a running world.
struct SignedIn {
    QString qqCookie;
    QString gameCookie;
    QString pengyouCookie;
    QString openId;
    QString openKey;
    QByteArray qzoneStartPage;
};
QString gtk(const QString& qqCookie);
SignedIn signInThroughHttp(tallosim::GameWorld& world, const QString& uin, const QString& password);
QString url(const tallosim::GameWorld& world, const char* setting, const QString& pathAndQuery);
