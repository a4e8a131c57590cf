#pragma once

#include "Json.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tallosim {

class Journal;
class Faults;
struct JournalEntry;

using Pairs = std::vector<std::pair<QString, QString>>;

// One request as the world's services see it. Query and form are split by hand, without percent
// decoding: the program sends form values as they are, so a value may itself hold "=" or "%".
struct HttpRequest {
    QString listener;
    QString method;
    QString version;
    QString target; // path and query exactly as sent
    QString path;
    Pairs query;
    Pairs form;
    Pairs headers;
    Pairs cookies;
    QByteArray body;

    QString header(const QString& name) const;
    QString cookie(const QString& name) const;
    // A form field, else a query parameter of that name.
    std::optional<QString> field(const QString& name) const;
    QString queryValue(const QString& name) const;
    // "controller.action" for a game command ("?c=guest&a=moveGuest"), otherwise the path.
    QString endpoint() const;
};

Pairs splitPairs(const QString& text, QChar separator, bool trimNames);

struct HttpReply {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers; // extra lines such as Set-Cookie, in order
    std::optional<Json> json; // the answer as a value, when it is JSON (or holds JSON, as the start page does)
    QByteArray jsonPrefix;    // text around the JSON value, so a fault can change a member and write it again
    QByteArray jsonSuffix;
    // How the body is framed, for the servers that stand in for others in tests; the world's own
    // answers always go out with their length.
    bool chunked = false;       // no Content-Length: chunked to an HTTP/1.1 client, ended by closing to 1.0
    qint64 declaredLength = -1; // a Content-Length above the body's size: the connection drops after the body

    static HttpReply ofJson(const Json& value);
    // A text page that holds a JSON value between `prefix` and `suffix`.
    static HttpReply embedding(const Json& value, QByteArray prefix, QByteArray suffix, QByteArray contentType);
    static HttpReply ofText(QByteArray body, QByteArray contentType);
    void setCookie(const QByteArray& name, const QByteArray& value, const QByteArray& domainPath = "; path=/");
};

using Handler = std::function<HttpReply(const HttpRequest&)>;

// One loopback HTTP listener on a port of the system's choice, served by libmicrohttpd. It answers
// one request per connection and hands the services the request as it crossed the wire: the target
// undecoded, header lines in arrival order with empty values kept, the HTTP version.
class Listener {
public:
    // threads: how many requests it works on at once. A request held back by the silence fault
    // waits without a thread, so a silent request never keeps others from being answered.
    Listener(QString name, Handler handler, Journal& journal, Faults& faults, int threads = 8);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // The world clock's reading, stamped on each journal entry.
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }
    // Asked for every connection as it is accepted, before a byte of it is read: true resets the
    // connection at once (a network that is down). Without a gate every connection is served. Set
    // before start().
    void setGate(std::function<bool()> refuse) { m_refuse = std::move(refuse); }
    // Asked for every request once it has been read whole: how many milliseconds its answer is held
    // before it is sent (a slow network). A held answer waits without a thread, like a silent one, so
    // answers held at the same time do not wait for each other. Without it nothing is held. Set before start().
    void setLatency(std::function<int()> milliseconds) { m_latency = std::move(milliseconds); }
    bool start(QString* error);
    // Ends every silence and every latency hold at once (those connections close unanswered) and waits
    // for requests being answered.
    void stop();
    int port() const { return m_port; }
    const QString& name() const { return m_name; }

private:
    struct Impl;
    QString m_name;
    Handler m_handler;
    Journal& m_journal;
    Faults& m_faults;
    int m_port = 0;
    int m_threads = 8;
    std::function<qint64()> m_now;
    std::function<bool()> m_refuse;
    std::function<int()> m_latency;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tallosim
