#include "net/HttpClient.h"

#include "net/CallError.h"
#include "net/Decompressor.h"
#include "net/HostSettings.h"

#include <QUrl>

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace {

// A value from outside (a cookie string) must never end the header line it sits in.
QByteArray oneLine(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', QByteArray()).replace('\n', QByteArray());
    return bytes;
}

// curl drops a custom line "Cookie: " whose value is empty; "Cookie;" is its way to send the empty
// header, which the services expect to see.
QByteArray cookieLine(const QString& cookies)
{
    const QByteArray value = oneLine(cookies).trimmed();
    return value.isEmpty() ? QByteArrayLiteral("Cookie;") : "Cookie: " + value;
}

// Where a URL leads, as curl reads it: host and port (80 when the URL gives none).
struct Endpoint {
    QString host;
    int port = 0;

    bool operator==(const Endpoint& other) const
    {
        return port == other.port && host.compare(other.host, Qt::CaseInsensitive) == 0;
    }
};

std::optional<Endpoint> endpointOf(const QByteArray& url)
{
    CURLU* parsed = curl_url();
    if (!parsed)
        return std::nullopt;
    std::optional<Endpoint> found;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.constData(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        found = Endpoint{QString::fromUtf8(host), QByteArray(port).toInt()};
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return found;
}

// The header lines without the "Cookie: " (or empty "Cookie;") line, for a hop to a host that gets
// no cookies.
HeaderList withoutCookieLine(const curl_slist* lines)
{
    QList<QByteArray> kept;
    for (const curl_slist* item = lines; item; item = item->next) {
        const QByteArray line(item->data);
        qsizetype end = 0;
        while (end < line.size() && line[end] != ':' && line[end] != ';')
            ++end;
        if (line.left(end).trimmed().compare("Cookie", Qt::CaseInsensitive) != 0)
            kept.append(line);
    }
    return makeHeaderList(kept);
}

} // namespace

struct HttpClient::Handle {
    using SteadyClock = std::chrono::steady_clock;

    CURL* curl = nullptr;
    HeaderList headers;
    HeaderList cookieless; // made from `headers` when a hop first needs it
    HostSettings named;    // where the cookies may go
    SteadyClock::time_point deadline;
    QByteArray body;
    QByteArray contentEncoding;
    qint64 maxAnswer = Decompressor::MaxAnswerBytes;
    qint64 received = 0; // body bytes of this transfer's answer
    bool tooLarge = false;
    bool silent = false;
    const std::atomic<bool>* abandon = nullptr;
    bool abandoned = false;
    std::chrono::milliseconds silenceLimit{10000};
    SteadyClock::time_point lastActivity;
    curl_off_t lastUploaded = 0;
    bool transferred = false; // a fresh client holds no cookies yet
    bool cookieEngine = true;
    QByteArray method; // send()'s method while it runs; empty for the game's get() and post()
    char error[CURL_ERROR_SIZE] = {};

    // A streamed request's reader, and what its transfer has told it.
    const AnswerSink* sink = nullptr;
    bool followRedirects = true;
    long answerStatus = 0;      // of the answer whose headers are being read
    qint64 answerLength = -1;   // its Content-Length
    bool headTold = false;      // the sink has the head: the body goes to it
    bool statusRefused = false; // a final answer the sink does not take ended the transfer
    bool sinkStopped = false;
    std::exception_ptr sinkError; // carried past curl's C frames, thrown again after the transfer

    template <typename Call> bool toSink(const Call& call)
    {
        try {
            if (call())
                return true;
        } catch (...) {
            sinkError = std::current_exception();
        }
        sinkStopped = true;
        return false;
    }

    // The blank line that ends an answer's headers, for a streamed request: an interim answer is
    // followed by the real one, a redirect the client follows is read past as usual; a 2xx answer's
    // head goes to the sink, and any other answer ends the transfer.
    bool endOfHead()
    {
        if (answerStatus < 200)
            return true;
        if (answerStatus >= 300 && answerStatus < 400 && followRedirects)
            return true;
        if (answerStatus >= 300) {
            statusRefused = true;
            return false;
        }
        headTold = true;
        if (!sink->head)
            return true;
        return toSink([this] { return sink->head(AnswerHead{answerStatus, answerLength, contentEncoding}); });
    }

    // An answer whose length is announced is read into one array of that size, with the room the answer
    // parser reads past the text (AnswerValue): a friend list of a megabyte is then neither copied from
    // array to array as it grows nor copied once more to be parsed.
    void reserveBody(qint64 length)
    {
        constexpr qsizetype ParserRoom = 64;
        if (length > 0 && length <= maxAnswer - body.size())
            body.reserve(body.size() + static_cast<qsizetype>(length) + ParserRoom);
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* h = static_cast<Handle*>(self);
        const size_t bytes = size * count;
        if (static_cast<qint64>(bytes) > h->maxAnswer - h->received) {
            h->tooLarge = true;
            return 0; // ends the transfer
        }
        h->received += static_cast<qint64>(bytes);
        h->lastActivity = SteadyClock::now();
        if (h->headTold) {
            const auto piece = static_cast<qsizetype>(bytes);
            return h->toSink([h, data, piece] { return !h->sink->body || h->sink->body(data, piece); }) ? bytes : 0;
        }
        h->body.append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* h = static_cast<Handle*>(self);
        const size_t bytes = size * count;
        h->lastActivity = SteadyClock::now();
        if (h->headTold)
            return bytes; // trailers of a chunked answer: the head the sink has is settled
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new answer begins (after a redirect or an interim answer).
            h->contentEncoding.clear();
            const QList<QByteArray> parts = line.split(' ');
            h->answerStatus = parts.size() >= 2 ? parts.at(1).toLong() : 0;
            h->answerLength = -1;
        } else if (line.isEmpty()) {
            if (h->sink && !h->endOfHead())
                return 0; // ends the transfer
        } else {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = colon > 0 ? line.left(colon).trimmed() : QByteArray();
            if (name.compare("Content-Encoding", Qt::CaseInsensitive) == 0) {
                h->contentEncoding = line.mid(colon + 1).trimmed().toLower();
            } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
                h->answerLength = ok && length >= 0 ? length : -1;
                // A length over the cap curl refuses itself (CURLOPT_MAXFILESIZE), before the head
                // ends and so before a reader is told anything.
                if (!h->sink)
                    h->reserveBody(h->answerLength);
            }
        }
        return bytes;
    }

    // curl's own low-speed limit averages over several seconds, so bytes just sent keep a silent
    // peer looking busy; the silence is measured here instead, from the last byte either way.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
    {
        auto* h = static_cast<Handle*>(self);
        if (h->abandon && h->abandon->load()) {
            h->abandoned = true;
            return 1; // ends the transfer
        }
        const SteadyClock::time_point now = SteadyClock::now();
        if (uploaded != h->lastUploaded) {
            h->lastUploaded = uploaded;
            h->lastActivity = now;
        }
        if (now - h->lastActivity > h->silenceLimit) {
            h->silent = true;
            return 1; // ends the transfer
        }
        return 0;
    }
};

HeaderList makeHeaderList(const QList<QByteArray>& lines)
{
    curl_slist* list = nullptr;
    for (const QByteArray& line : lines) {
        curl_slist* grown = curl_slist_append(list, line.constData());
        if (!grown) {
            curl_slist_free_all(list);
            throw CallError("header lines could not be set");
        }
        list = grown;
    }
    return HeaderList(list, [](const curl_slist* made) { curl_slist_free_all(const_cast<curl_slist*>(made)); });
}

namespace {

// Making a curl handle costs as much as a small request. A client that keeps no cookies leaves its
// handle to the next client made on the same thread, reset to curl's defaults; connections are
// never kept (each request still opens its own), and a handle that held cookies is not passed on.
class SpareHandle {
public:
    ~SpareHandle()
    {
        if (m_curl)
            curl_easy_cleanup(m_curl);
    }
    CURL* take()
    {
        CURL* curl = std::exchange(m_curl, nullptr);
        if (curl)
            curl_easy_reset(curl);
        return curl ? curl : curl_easy_init();
    }
    void giveBack(CURL* curl)
    {
        if (m_curl)
            curl_easy_cleanup(curl);
        else
            m_curl = curl;
    }

private:
    CURL* m_curl = nullptr;
};

thread_local SpareHandle t_spare;

} // namespace

HttpClient::HttpClient(Cookies cookies)
    : m_handle(std::make_unique<Handle>()), m_maxAnswerBytes(Decompressor::MaxAnswerBytes)
{
    m_handle->curl = t_spare.take();
    if (!m_handle->curl)
        throw CallError("no HTTP client could be made");
    CURL* c = m_handle->curl;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A connection serves one request and is closed with it.
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    // Only plain http: a redirect may not lead the client to a file or another protocol.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    // Answers are inflated by the program's own decompressor, never by curl.
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(Decompressor::MaxAnswerBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Handle::onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, m_handle.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Handle::onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, m_handle.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_handle->error);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Handle::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, m_handle.get());
    // The cookie engine on, for this client only. Redirects are followed by perform().
    if (cookies == Cookies::Keep)
        curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    else
        m_handle->cookieEngine = false;
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
}

HttpClient::~HttpClient()
{
    if (m_handle->cookieEngine)
        curl_easy_cleanup(m_handle->curl);
    else
        t_spare.giveBack(m_handle->curl);
}

void HttpClient::setHeaderLines(const QList<QByteArray>& lines)
{
    setHeaderList(makeHeaderList(lines));
}

void HttpClient::setHeaderList(HeaderList lines)
{
    // curl only reads the lines, during a transfer; the cast is its interface's, not a change.
    curl_easy_setopt(m_handle->curl, CURLOPT_HTTPHEADER, const_cast<curl_slist*>(lines.get()));
    m_handle->headers = std::move(lines);
    m_handle->cookieless.reset();
}

void HttpClient::setNamedHosts(const HostSettings& hosts)
{
    m_handle->named = hosts;
}

void HttpClient::setAbandonFlag(const std::atomic<bool>* flag)
{
    m_handle->abandon = flag;
}

void HttpClient::setMaxAnswerBytes(qint64 bytes)
{
    m_maxAnswerBytes = qMax<qint64>(bytes, 0);
    m_handle->maxAnswer = m_maxAnswerBytes;
    curl_easy_setopt(m_handle->curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxAnswerBytes));
}

QByteArray HttpClient::get(const QByteArray& url)
{
    return perform(url, nullptr);
}

QByteArray HttpClient::post(const QByteArray& url, const QByteArray& body)
{
    return perform(url, &body);
}

void HttpClient::getStreamed(const QByteArray& url, const AnswerSink& sink)
{
    struct Reader {
        Handle* handle;
        ~Reader() { handle->sink = nullptr; }
    } reader{m_handle.get()};
    m_handle->sink = &sink;
    m_handle->followRedirects = m_followRedirects;
    perform(url, nullptr);
    if (!m_handle->headTold) // a 3xx answer with no place to go: not the answer the sink waits for
        throw CallError("HTTP status " + std::to_string(m_status));
}

void HttpClient::allowHttps()
{
    CURL* c = m_handle->curl;
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
}

QByteArray HttpClient::send(const QByteArray& method, const QByteArray& url, const QByteArray& body)
{
    struct MethodScope {
        QByteArray& method;
        ~MethodScope() { method.clear(); }
    } scope{m_handle->method};
    m_handle->method = method.toUpper();
    if (m_handle->method != "GET" && m_handle->method != "POST" && m_handle->method != "PUT")
        throw CallError("unknown request method " + method.toStdString());
    return perform(url, m_handle->method == "GET" ? nullptr : &body);
}

QByteArray HttpClient::perform(const QByteArray& url, const QByteArray* body)
{
    // Redirects are followed here, not by curl: curl leaves the call's "Cookie: " line out when a
    // redirect leads to another host or port, and on the same host adds a second Cookie line of its
    // own for what the first answer set. Each hop is a request of its own, so each carries exactly
    // the call's header lines, as long as it goes to a host the settings name; to any other host
    // it carries no cookie at all.
    m_handle->deadline = Handle::SteadyClock::now() + std::chrono::milliseconds(m_deadlineMs);
    m_transferResult = CURLE_OK;
    m_handle->tooLarge = false;
    m_handle->sinkStopped = false;
    const std::optional<Endpoint> origin = endpointOf(url);
    QByteArray target = url;
    std::optional<Endpoint> where = origin;
    const QByteArray* form = body;
    for (int hop = 0;; ++hop) {
        m_finalUrl = target;
        transfer(target, form, where && m_handle->named.isNamed(where->host, where->port));
        if (m_status < 300 || m_status >= 400 || !m_followRedirects)
            break;
        char* location = nullptr;
        if (curl_easy_getinfo(m_handle->curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            break; // a 3xx answer without a place to go is the answer itself
        if (hop == MaxRedirects)
            throw CallError("too many redirects");
        target = QByteArray(location);
        where = endpointOf(target);
        // As browsers do: only 307 and 308 repeat the form post, every other redirect is fetched.
        // The form goes to the host it was meant for and to no other: a redirect that would carry
        // it elsewhere ends the request (fetching the place instead would act on an answer to a
        // request the game never saw).
        if (m_status != 307 && m_status != 308)
            form = nullptr;
        else if (form && !(where && origin && *where == *origin))
            throw CallError("a form post redirected to another host is not sent there");
    }
    if (m_status >= 400)
        throw CallError("HTTP status " + std::to_string(m_status));

    QByteArray answer = std::move(m_handle->body);
    m_handle->body = QByteArray();
    const QByteArray& encoding = m_handle->contentEncoding;
    if (encoding.isEmpty() || encoding == "identity" || !m_decompressor || m_handle->sink)
        return answer;
    if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate")
        return m_decompressor->inflate(answer);
    throw CallError("answer in an unknown encoding: " + encoding.toStdString());
}

void HttpClient::transfer(const QByteArray& url, const QByteArray* body, bool withCookies)
{
    CURL* c = m_handle->curl;
    if (m_handle->abandon && m_handle->abandon->load()) {
        m_transferResult = CURLE_ABORTED_BY_CALLBACK;
        throw CallError("the request was given up");
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_handle->deadline - Handle::SteadyClock::now());
    if (left.count() <= 0) {
        m_transferResult = CURLE_OPERATION_TIMEDOUT;
        throw CallError("no whole answer within " + std::to_string(m_deadlineMs) + " ms");
    }
    m_handle->body.clear();
    m_handle->contentEncoding.clear();
    m_handle->received = 0;
    m_handle->answerStatus = 0;
    m_handle->answerLength = -1;
    m_handle->headTold = false;
    m_handle->statusRefused = false;
    m_handle->sinkError = nullptr;
    m_handle->tooLarge = false;
    m_handle->silent = false;
    m_handle->abandoned = false;
    m_handle->silenceLimit = std::chrono::milliseconds(m_silenceMs);
    m_handle->lastActivity = Handle::SteadyClock::now();
    m_handle->lastUploaded = 0;
    m_handle->error[0] = '\0';
    m_status = 0;

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // send()'s PUT is curl's POST under another name; every other request uses curl's own verbs.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, body && m_handle->method == "PUT" ? "PUT" : nullptr);
    if (body && !m_handle->method.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->constData());
    } else if (body) {
        // The game's servers take form posts as HTTP/1.0; curl does not copy the body, which
        // therefore has to outlive the transfer (it does: it belongs to the caller).
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->constData());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // Silence is limited (a slow but steady answer is fine), and so is the whole request: what is
    // left of its deadline, over all the hops before this one.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs > 0 ? m_connectTimeoutMs : m_silenceMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(left.count()));
    if (!withCookies) {
        if (!m_handle->cookieless)
            m_handle->cookieless = withoutCookieLine(m_handle->headers.get());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, const_cast<curl_slist*>(m_handle->cookieless.get()));
    }

    // Cookies this client already holds (set by an earlier hop, or before the client was prepared
    // again) go out in the one "Cookie: " line only: hide them from curl's engine for the transfer,
    // then put them back in front of what the answer set, so collecting still sees them first. A hop
    // without cookies keeps nothing its host sets either.
    const bool engine = m_handle->cookieEngine;
    const QList<QByteArray> held = m_handle->transferred && engine ? cookieLines() : QList<QByteArray>();
    m_handle->transferred = true;
    if (!held.isEmpty())
        curl_easy_setopt(c, CURLOPT_COOKIELIST, "ALL");
    const CURLcode result = curl_easy_perform(c);
    if (!withCookies)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, const_cast<curl_slist*>(m_handle->headers.get()));
    if (engine && (!held.isEmpty() || !withCookies)) {
        const QList<QByteArray> fresh = withCookies ? cookieLines() : QList<QByteArray>();
        curl_easy_setopt(c, CURLOPT_COOKIELIST, "ALL");
        for (const QByteArray& line : held + fresh)
            curl_easy_setopt(c, CURLOPT_COOKIELIST, line.constData());
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &m_status);
    // A silence cut short by our own watch is the time-out curl's low-speed limit would have given.
    m_transferResult = m_handle->silent ? CURLE_OPERATION_TIMEDOUT : result;
    if (m_handle->abandoned)
        throw CallError("the request was given up");
    if (m_handle->sinkError)
        std::rethrow_exception(std::exchange(m_handle->sinkError, nullptr));
    if (m_handle->sinkStopped)
        throw CallError("the answer's reader gave the request up");
    if (m_handle->statusRefused)
        throw CallError("HTTP status " + std::to_string(m_status));
    if (m_handle->tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        throw CallError("answer too large");
    if (m_handle->silent)
        throw CallError("the server stayed silent");
    if (result == CURLE_OPERATION_TIMEDOUT && Handle::SteadyClock::now() >= m_handle->deadline)
        throw CallError("no whole answer within " + std::to_string(m_deadlineMs) + " ms");
    if (result != CURLE_OK) {
        const char* text = m_handle->error[0] ? m_handle->error : curl_easy_strerror(result);
        throw CallError(std::string("request failed: ") + text);
    }
}

bool HttpClient::answerTooLarge() const
{
    return m_handle->tooLarge || m_transferResult == CURLE_FILESIZE_EXCEEDED;
}

bool HttpClient::sinkGaveUp() const
{
    return m_handle->sinkStopped;
}

bool HttpClient::timedOut() const
{
    return m_transferResult == CURLE_OPERATION_TIMEDOUT;
}

QString HttpClient::transferError() const
{
    if (m_transferResult == CURLE_OK || m_transferResult == CURLE_OPERATION_TIMEDOUT ||
        m_transferResult == CURLE_ABORTED_BY_CALLBACK)
        return {};
    const CURLcode result = static_cast<CURLcode>(m_transferResult);
    return QString::fromUtf8(m_handle->error[0] ? m_handle->error : curl_easy_strerror(result));
}

QList<QByteArray> HttpClient::cookieLines() const
{
    if (!m_handle->cookieEngine)
        return {};
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(m_handle->curl, CURLINFO_COOKIELIST, &cookies) != CURLE_OK)
        return {};
    QList<QByteArray> lines;
    for (curl_slist* item = cookies; item; item = item->next)
        lines.append(QByteArray(item->data));
    curl_slist_free_all(cookies);
    return lines;
}

QString HttpClient::collectCookies() const
{
    QByteArray text;
    for (const QByteArray& line : cookieLines()) {
        // Netscape form: domain, tail match, path, secure, expiry, name, value.
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 7 || fields[6].isEmpty())
            continue;
        if (!text.isEmpty())
            text += "; ";
        text += fields[5] + '=' + fields[6];
    }
    return QString::fromUtf8(text);
}

namespace {

QList<QByteArray> gameHeaderLines(const QByteArray& resourceHost, const QString& cookies)
{
    return {
        QByteArrayLiteral("Accept: *.*"),
        QByteArrayLiteral("Accept-Encoding: gzip, deflate"),
        QByteArrayLiteral("Accept-Language: zh-cn,zh;q=0.5"),
        QByteArrayLiteral("User-Agent: Mozilla/5.0 (Windows; U; Windows NT 5.1; zh-CN; rv:1.9.2.8) Firefox/3.6.8"),
        "Referer: http://" + resourceHost + "/skyscraper/qzone/SoleTower-QZONE.swf",
        cookieLine(cookies),
        QByteArrayLiteral("x-flash-version: 10,2,159,1"),
    };
}

} // namespace

void prepareGameClient(HttpClient& client, const QString& cookies, const HostSettings& hosts,
                       Decompressor& decompressor, int silenceMs, int deadlineMs)
{
    // The lines change only with the cookies or the resource host, so each thread keeps the last
    // ones it made and makes them again only when one of the two changed.
    struct Made {
        QByteArray resourceHost;
        QString cookies;
        HeaderList lines;
    };
    thread_local Made made;
    const QByteArray resourceHost = oneLine(hosts.value(QStringLiteral("GameResourceHost")));
    if (!made.lines || made.resourceHost != resourceHost || made.cookies != cookies) {
        made.lines = makeHeaderList(gameHeaderLines(resourceHost, cookies));
        made.resourceHost = resourceHost;
        made.cookies = cookies;
    }
    client.setDecompressor(&decompressor);
    client.setHeaderList(made.lines);
    client.setSilenceMs(silenceMs);
    client.setDeadlineMs(deadlineMs);
    client.setNamedHosts(hosts);
}

void prepareLoginClient(HttpClient& client, const QString& cookies, const HostSettings& hosts, int silenceMs,
                        int deadlineMs)
{
    client.setDecompressor(nullptr);
    client.setHeaderLines({
        QByteArrayLiteral("Accept: *.*"),
        QByteArrayLiteral("Accept-Encoding: gzip, deflate"),
        QByteArrayLiteral("Accept-Language: zh-cn,zh;q=0.5"),
        "Referer: http://" + oneLine(hosts.value(QStringLiteral("QQAppImageHost"))) + "/happyfarm/module/Main2_v_6.swf",
        cookieLine(cookies),
        QByteArrayLiteral("x-flash-version: 10,1,102,64"),
    });
    client.setSilenceMs(silenceMs);
    client.setDeadlineMs(deadlineMs);
    client.setNamedHosts(hosts);
}

QString collectCookies(const HttpClient& client)
{
    return client.collectCookies();
}

bool urlLeadsTo(const QByteArray& url, const QString& host)
{
    const std::optional<Endpoint> where = endpointOf(url);
    if (!where || host.isEmpty())
        return false;
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    bool ok = true;
    const int port = colon < 0 ? 80 : host.mid(colon + 1).toInt(&ok);
    return ok && *where == Endpoint{colon < 0 ? host : host.left(colon), port};
}

QByteArray queryText(const QString& text)
{
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!$'()*,:;@"));
}
