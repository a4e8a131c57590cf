#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class Decompressor;
class HostSettings;
struct curl_slist;

// Request header lines in curl's form, ready to be handed to any number of clients.
using HeaderList = std::shared_ptr<const curl_slist>;
// Builds the list; throws CallError when it cannot.
HeaderList MakeHeaderList(const QList<QByteArray>& lines);

// One HTTP client for one call (a fresh curl handle, no connection reuse). Blocking: a request
// returns when the whole answer is read, or throws CallError on no connection, silence, an error
// status, an answer beyond Decompressor::MaxAnswerBytes or one that cannot be inflated.
// The cookie engine is per client: cookies the server sets, also across redirects, stay here.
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

    QByteArray get(const QByteArray& url);
    // Form POST with the body sent as given.
    QByteArray post(const QByteArray& url, const QByteArray& body);

    // Redirects followed for one request before it fails.
    static constexpr int MaxRedirects = 10;

    long status() const { return m_status; }
    // The cookies the client holds, in its order: "name=value" joined by "; ", empty values left out.
    QString collectCookies() const;

private:
    QByteArray perform(const QByteArray& url, const QByteArray* body);
    void transfer(const QByteArray& url, const QByteArray* body); // one request, no redirect followed
    QList<QByteArray> cookieLines() const;                        // curl's own form, in its order

    struct Handle;
    std::unique_ptr<Handle> m_handle;
    Decompressor* m_decompressor = nullptr;
    int m_silenceMs = 10000;
    long m_status = 0;
};

// Silence limits of the two client set-ups.
constexpr int GameSilenceMs = 10000;
constexpr int LoginSilenceMs = 5000;

// The game services' client set-up: decompressor, cookies, redirects, the fixed headers, the
// "Cookie: " line (also for an empty cookie string) and the flash version line, 10 s of silence.
void PrepareGameClient(HttpClient& client, const QString& cookies, const HostSettings& hosts,
                       Decompressor& decompressor, int silenceMs = GameSilenceMs);
// The QQ sign-in variant: no decompressor, no User-Agent, its own Referer and flash version, 5 s.
void PrepareLoginClient(HttpClient& client, const QString& cookies, const HostSettings& hosts,
                        int silenceMs = LoginSilenceMs);
QString CollectCookies(const HttpClient& client);

// A text typed by the user, made safe for a query string: it can add no parameter and no header.
// Letters, digits and "!$'()*,-.:;@_~" stay as they are, everything else is percent-encoded.
QByteArray QueryText(const QString& text);
