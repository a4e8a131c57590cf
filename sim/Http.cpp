#include "Http.h"

#include "Faults.h"
#include "Journal.h"

#include <QStringList>

#include <httplib.h>
#include <zlib.h>

#include <chrono>

namespace tallosim {

Pairs splitPairs(const QString& text, QChar separator, bool trimNames)
{
    Pairs out;
    for (const QString& part : text.split(separator, Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        QString name = eq < 0 ? part : part.left(eq);
        QString value = eq < 0 ? QString() : part.mid(eq + 1);
        if (trimNames)
            name = name.trimmed();
        if (!name.isEmpty())
            out.emplace_back(name, value);
    }
    return out;
}

QString HttpRequest::header(const QString& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QString HttpRequest::cookie(const QString& name) const
{
    for (const auto& c : cookies) {
        if (c.first == name)
            return c.second.trimmed();
    }
    return {};
}

std::optional<QString> HttpRequest::field(const QString& name) const
{
    for (const auto& f : form) {
        if (f.first == name)
            return f.second;
    }
    for (const auto& q : query) {
        if (q.first == name)
            return q.second;
    }
    return std::nullopt;
}

QString HttpRequest::queryValue(const QString& name) const
{
    for (const auto& q : query) {
        if (q.first == name)
            return q.second;
    }
    return {};
}

QString HttpRequest::endpoint() const
{
    const QString c = queryValue(QStringLiteral("c"));
    const QString a = queryValue(QStringLiteral("a"));
    if (!c.isEmpty() && !a.isEmpty())
        return c + QLatin1Char('.') + a;
    return path;
}

HttpReply HttpReply::ofJson(const Json& value)
{
    HttpReply r;
    // The game's servers label their JSON as HTML; the program does not look at the type.
    r.contentType = "text/html; charset=utf-8";
    r.body = value.dump();
    r.json = value;
    return r;
}

HttpReply HttpReply::ofText(QByteArray body, QByteArray contentType)
{
    HttpReply r;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

void HttpReply::setCookie(const QByteArray& name, const QByteArray& value, const QByteArray& domainPath)
{
    headers.emplace_back("Set-Cookie", name + '=' + value + domainPath);
}

bool StopSignal::sleepFor(int seconds)
{
    std::unique_lock lock(mutex_);
    return !cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return raised_; });
}

void StopSignal::raise()
{
    {
        std::lock_guard lock(mutex_);
        raised_ = true;
    }
    cv_.notify_all();
}

void StopSignal::reset()
{
    std::lock_guard lock(mutex_);
    raised_ = false;
}

namespace {

QByteArray zlibCompress(const QByteArray& data, int windowBits)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

const char kHtmlErrorPage[] = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>502 Bad Gateway</title></head>"
                              "<body><h1>服务器繁忙</h1><p>请稍后再试。</p></body></html>\n";

// Turns the member at `path` into a value of another JSON type: a number or a boolean becomes text,
// text becomes a number, an object or array becomes text.
void breakMemberType(Json& root, const QString& path)
{
    Json* m = root.at(path);
    if (!m)
        return;
    switch (m->type()) {
    case Json::Type::Number:
        *m = Json(QString::number(m->toInt()) + QStringLiteral("x"));
        break;
    case Json::Type::String:
        *m = Json(qint64(7));
        break;
    case Json::Type::Bool:
        *m = Json(qint64(1));
        break;
    case Json::Type::Null:
    case Json::Type::Object:
    case Json::Type::Array:
        *m = Json("broken");
        break;
    }
}

} // namespace

QByteArray gzipBytes(const QByteArray& data) { return zlibCompress(data, 15 + 16); }
QByteArray deflateBytes(const QByteArray& data) { return zlibCompress(data, 15); }

struct Listener::Impl {
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> threadDone{false};
};

Listener::Listener(QString name, Handler handler, Journal& journal, Faults& faults, StopSignal& stop)
    : name_(std::move(name)), handler_(std::move(handler)), journal_(journal), faults_(faults), stop_(stop)
{
}

Listener::~Listener() { stop(); }

bool Listener::start(QString* error)
{
    impl_ = std::make_unique<Impl>();
    auto& svr = impl_->server;
    // Every call of the program is a fresh connection; closing after each answer frees the pool thread.
    svr.set_keep_alive_max_count(1);
    svr.set_read_timeout(10, 0);
    svr.set_payload_max_length(8 * 1024 * 1024);

    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        HttpRequest r;
        r.listener = name_;
        r.method = QString::fromStdString(req.method);
        r.version = QString::fromStdString(req.version);
        r.target = QString::fromUtf8(req.target.data(), static_cast<qsizetype>(req.target.size()));
        const qsizetype q = r.target.indexOf(QLatin1Char('?'));
        r.path = q < 0 ? r.target : r.target.left(q);
        if (q >= 0)
            r.query = splitPairs(r.target.mid(q + 1), QLatin1Char('&'), false);
        r.body = QByteArray(req.body.data(), static_cast<qsizetype>(req.body.size()));
        for (const auto& h : req.headers) {
            r.headers.emplace_back(QString::fromStdString(h.first), QString::fromUtf8(h.second.c_str()));
            if (h.first.size() == 6 && QString::fromStdString(h.first).compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0) {
                const Pairs c = splitPairs(QString::fromUtf8(h.second.c_str()), QLatin1Char(';'), true);
                r.cookies.insert(r.cookies.end(), c.begin(), c.end());
            }
        }
        if (!r.body.isEmpty() && r.method == QLatin1String("POST")) {
            QString text = QString::fromUtf8(r.body).trimmed();
            r.form = splitPairs(text, QLatin1Char('&'), false);
        }

        JournalEntry entry;
        entry.listener = name_;
        entry.method = r.method;
        entry.version = r.version;
        entry.target = r.target;
        entry.endpoint = r.endpoint();
        entry.headers = r.headers;
        entry.body = r.body;
        entry.worldTime = now_ ? now_() : 0;
        const qint64 seq = journal_.add(entry);

        const std::vector<Fault> faults = faults_.take(name_, entry.endpoint);
        QStringList applied;
        for (const Fault& f : faults) {
            if (f.kind == FaultKind::Silence) {
                applied << faultKindName(f.kind);
                stop_.sleepFor(f.seconds);
            }
        }

        HttpReply reply;
        try {
            reply = handler_(r);
        } catch (const std::exception& e) {
            reply = HttpReply::ofText(QByteArray("internal error: ") + e.what(), "text/plain; charset=utf-8");
            reply.status = 500;
        }
        const QByteArray plainAnswer = reply.body;

        QByteArray encoding;
        for (const Fault& f : faults) {
            switch (f.kind) {
            case FaultKind::Silence:
                continue;
            case FaultKind::Status500:
                reply.status = 500;
                reply.contentType = "text/html; charset=utf-8";
                reply.body = kHtmlErrorPage;
                break;
            case FaultKind::HtmlPage:
                reply.status = 200;
                reply.contentType = "text/html; charset=utf-8";
                reply.body = kHtmlErrorPage;
                break;
            case FaultKind::CutJson:
                reply.body.truncate(reply.body.size() / 2);
                break;
            case FaultKind::WrongType:
                if (reply.json) {
                    breakMemberType(*reply.json, f.member);
                    reply.body = reply.json->dump();
                }
                break;
            case FaultKind::Gzip:
                encoding = "gzip";
                break;
            case FaultKind::Deflate:
                encoding = "deflate";
                break;
            }
            applied << faultKindName(f.kind);
        }
        QByteArray wire = reply.body;
        if (encoding == "gzip")
            wire = gzipBytes(reply.body);
        else if (encoding == "deflate")
            wire = deflateBytes(reply.body);

        res.status = reply.status;
        for (const auto& h : reply.headers)
            res.headers.emplace(h.first.toStdString(), h.second.toStdString());
        if (!encoding.isEmpty())
            res.set_header("Content-Encoding", encoding.toStdString());
        // A sized content provider is sent exactly as given: the server compresses plain bodies of
        // text types on its own whenever the client accepts gzip, and the program must see what we mean.
        auto data = std::make_shared<std::string>(wire.constData(), static_cast<size_t>(wire.size()));
        if (data->empty()) {
            res.set_header("Content-Type", reply.contentType.toStdString());
            res.set_header("Content-Length", "0");
        } else {
            res.set_content_provider(data->size(), reply.contentType.toStdString(),
                                     [data](size_t offset, size_t length, httplib::DataSink& sink) {
                                         sink.write(data->data() + offset, length);
                                         return true;
                                     });
        }
        journal_.complete(seq, reply.status, plainAnswer, applied.join(QLatin1Char(',')));
    };
    svr.Get(".*", serve);
    svr.Post(".*", serve);
    svr.Put(".*", serve);
    svr.Delete(".*", serve);

    port_ = svr.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        if (error)
            *error = QStringLiteral("cannot listen for %1 on 127.0.0.1").arg(name_);
        impl_.reset();
        return false;
    }
    Impl* impl = impl_.get();
    impl->thread = std::thread([impl] {
        impl->server.listen_after_bind();
        impl->threadDone = true;
    });
    return true;
}

void Listener::stop()
{
    if (!impl_)
        return;
    // stop() only takes effect once the accept loop runs; the socket already listens, so this wait is short.
    while (!impl_->server.is_running() && !impl_->threadDone)
        std::this_thread::yield();
    impl_->server.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
    impl_.reset();
}

} // namespace tallosim
