#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class Decompressor;
class HostSettings;
struct curl_slist;

// Request header lines in curl's form, ready to be handed to any number of clients.
using HeaderList = std::shared_ptr<const curl_slist>;
// Builds the list; throws CallError when it cannot.
HeaderList makeHeaderList(const QList<QByteArray>& lines);

// Silence limits of the two client set-ups, and the deadline of one whole request of each.
constexpr int GameSilenceMs = 10000;
constexpr int LoginSilenceMs = 5000;
constexpr int GameDeadlineMs = 60000;
constexpr int LoginDeadlineMs = 60000;

// One HTTP client for one call (a fresh curl handle, no connection reuse). Blocking: a request
// returns when the whole answer is read, or throws CallError on no connection, silence, a request
// over its deadline, an error status, an answer beyond its cap (setMaxAnswerBytes) or one that
// cannot be inflated. The cookie engine is per client: cookies the server sets, also across
// redirects, stay here.
//
// Cookies go only where the hosts file points: a hop of a request to a host:port no host setting
// names (see setNamedHosts) is sent without the "Cookie: " line and without the engine's cookies,
// and what it sets is not kept. A form post is never sent on to another host: a 307 or 308 that
// would repeat it elsewhere fails the request.
class HttpClient {
public:
    // Without the cookie engine the client neither keeps nor reports what the server sets; the call
    // sends its own "Cookie: " line either way.
    enum class Cookies { Keep, Ignore };
    explicit HttpClient(Cookies cookies = Cookies::Keep);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Replaces every request header line of earlier preparations; sent in this order.
    void setHeaderLines(const QList<QByteArray>& lines);
    // The same, with lines made once: the client holds on to them for as long as it lives.
    void setHeaderList(HeaderList lines);
    // An answer labelled gzip or deflate is inflated with it; without one the body stays as received.
    void setDecompressor(Decompressor* decompressor) { m_decompressor = decompressor; }
    // How long the peer may stay silent (connecting, or between bytes of the answer).
    void setSilenceMs(int ms) { m_silenceMs = ms; }
    int silenceMs() const { return m_silenceMs; }
    // How long one request may take in all, over every redirect it follows: a peer that is never
    // silent for long but sends a byte now and then cannot hold the caller.
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    int deadlineMs() const { return m_deadlineMs; }
    // The hosts that may receive the call's cookies: each setting's host and port (80 when none),
    // host names in any letter case. Until it is set no host is named and no cookie goes out.
    void setNamedHosts(const HostSettings& hosts);
    // A flag that any thread may raise to give the client's requests up: the one in flight ends as
    // soon as curl next reports progress (about once a second while the peer is silent), a later one
    // at once; either throws CallError. Null (the default) for none; the flag outlives the requests.
    void setAbandonFlag(const std::atomic<bool>* flag);

    QByteArray get(const QByteArray& url);
    // Form POST with the body sent as given.
    QByteArray post(const QByteArray& url, const QByteArray& body);

    // What the reader of a streamed answer learns before the body.
    struct AnswerHead {
        long status = 0;
        qint64 contentLength = -1;  // -1 when the answer gives none
        QByteArray contentEncoding; // lower case; empty when none
    };
    // The reader of a streamed answer, called on the requesting thread from inside the transfer.
    // Either returning false gives the request up (CallError, with sinkGaveUp()); an exception thrown
    // by either ends the transfer as well and comes out of getStreamed as it was thrown.
    struct AnswerSink {
        std::function<bool(const AnswerHead& head)> head;
        std::function<bool(const char* data, qsizetype size)> body;
    };
    // A GET whose answer is never held: its body goes to `sink` piece by piece as it arrives, exactly
    // as it crossed the wire (no decompressor is applied: the head tells the Content-Encoding, so the
    // reader may inflate on the way). Only a 2xx answer reaches the sink, its head first; any other
    // final status ends the request at the answer's headers with CallError (status() tells which),
    // except a redirect the client follows. The answer cap counts the body on the wire.
    void getStreamed(const QByteArray& url, const AnswerSink& sink);

    // The most body bytes one answer may bring on the wire (Decompressor::MaxAnswerBytes unless set):
    // an answer announcing more fails at its Content-Length, one sending more as it goes over.
    void setMaxAnswerBytes(qint64 bytes);
    qint64 maxAnswerBytes() const { return m_maxAnswerBytes; }
    // How long connecting may take; 0 (the default) gives it the silence limit.
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    // Redirects are followed unless turned off; then a 3xx answer is the answer: get returns its
    // body, getStreamed fails at its headers.
    void setFollowRedirects(bool follow) { m_followRedirects = follow; }

    // For the services outside the game (webhooks): https as well as http, for this request and its
    // redirects, with curl's certificate and host checks on. The game's clients never call it.
    void allowHttps();
    // A request in HTTP/1.1 with the given method ("GET", "POST" or "PUT"); the body (with its
    // Content-Type among the header lines) is sent for POST and PUT, and ignored for GET. The game's
    // get() and post() are untouched by it.
    QByteArray send(const QByteArray& method, const QByteArray& url, const QByteArray& body = {});

    // Redirects followed for one request before it fails.
    static constexpr int MaxRedirects = 10;

    long status() const { return m_status; }
    // libcurl's result (a CURLcode) of the last request's last transfer: 0 when it went through, a
    // time-out also for a silence or a deadline this client cut short.
    int transferResult() const { return m_transferResult; }
    // The last request ended on silence or on its deadline.
    bool timedOut() const;
    // libcurl's words for why the last request's transfer failed ("Couldn't connect to server"); empty
    // when it went through, and for a time-out or a request given up.
    QString transferError() const;
    // Where the last request's answer came from: its URL, or the last redirect's target.
    const QByteArray& finalUrl() const { return m_finalUrl; }
    // The last request failed because its answer went over the cap.
    bool answerTooLarge() const;
    // The last request was given up by its sink.
    bool sinkGaveUp() const;
    // The cookies the client holds, in its order: "name=value" joined by "; ", empty values left out.
    QString collectCookies() const;

private:
    QByteArray perform(const QByteArray& url, const QByteArray* body);
    // One request, no redirect followed; withCookies false sends no cookie and keeps none it is sent.
    void transfer(const QByteArray& url, const QByteArray* body, bool withCookies);
    QList<QByteArray> cookieLines() const; // curl's own form, in its order

    struct Handle;
    std::unique_ptr<Handle> m_handle;
    Decompressor* m_decompressor = nullptr;
    int m_silenceMs = GameSilenceMs;
    int m_deadlineMs = GameDeadlineMs;
    long m_status = 0;
    int m_transferResult = 0;
    QByteArray m_finalUrl;
    qint64 m_maxAnswerBytes;
    int m_connectTimeoutMs = 0;
    bool m_followRedirects = true;
};

// The game services' client set-up: decompressor, cookies, redirects, the fixed headers, the
// "Cookie: " line (also for an empty cookie string) and the flash version line, 10 s of silence,
// 60 s for the whole request; the hosts the cookies may go to are those of `hosts`.
void prepareGameClient(HttpClient& client, const QString& cookies, const HostSettings& hosts,
                       Decompressor& decompressor, int silenceMs = GameSilenceMs, int deadlineMs = GameDeadlineMs);
// The QQ sign-in variant: no decompressor, no User-Agent, its own Referer and flash version, 5 s.
void prepareLoginClient(HttpClient& client, const QString& cookies, const HostSettings& hosts,
                        int silenceMs = LoginSilenceMs, int deadlineMs = LoginDeadlineMs);
QString collectCookies(const HttpClient& client);
// Whether a URL leads to `host` ("host" or "host:port", a missing port meaning 80; the host in any
// letter case).
bool urlLeadsTo(const QByteArray& url, const QString& host);

// A text typed by the user, made safe for a query string: it can add no parameter and no header.
// Letters, digits and "!$'()*,-.:;@_~" stay as they are, everything else is percent-encoded.
QByteArray queryText(const QString& text);
