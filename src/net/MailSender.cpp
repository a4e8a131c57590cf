#include "net/MailSender.h"

#include "net/CallError.h"

#include <QLocale>
#include <QUuid>

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

// RFC 2047 "B" encoded words of at most 75 characters each, cut between characters, never inside
// one: a mail reader decodes each word on its own.
QByteArray encodedWords(const QString& text)
{
    bool plain = true;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            plain = false;
    }
    if (plain && !text.contains(QLatin1String("=?")))
        return text.toLatin1();
    // 52 base64 characters + "=?UTF-8?B?" + "?=" = 64: with "Subject: " in front still within the 76 a
    // line holding encoded words may have.
    constexpr qsizetype MaxBytesPerWord = 39;
    QByteArray out;
    QByteArray chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QString character = text.mid(i, length);
        // Line breaks have no place in a header: a subject stays one logical line.
        if (character == QLatin1String("\r") || character == QLatin1String("\n"))
            character = QStringLiteral(" ");
        const QByteArray bytes = character.toUtf8();
        if (chunk.size() + bytes.size() > MaxBytesPerWord)
            flush();
        chunk += bytes;
        i += length - 1;
    }
    flush();
    return out;
}

QByteArray base64Lines(const QByteArray& bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

struct Upload {
    QByteArray bytes;
    qsizetype sent = 0;

    static size_t read(char* buffer, size_t size, size_t count, void* self)
    {
        auto* upload = static_cast<Upload*>(self);
        const qsizetype room = static_cast<qsizetype>(size * count);
        const qsizetype n = std::min(room, upload->bytes.size() - upload->sent);
        memcpy(buffer, upload->bytes.constData() + upload->sent, static_cast<size_t>(n));
        upload->sent += n;
        return static_cast<size_t>(n);
    }
};

struct Watch {
    const std::atomic<bool>* abandon = nullptr;
    bool abandoned = false;

    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* watch = static_cast<Watch*>(self);
        if (watch->abandon && watch->abandon->load()) {
            watch->abandoned = true;
            return 1;
        }
        return 0;
    }
};

} // namespace

bool MailSender::isAddress(const QString& address)
{
    if (address.count(QLatin1Char('@')) != 1 || address.startsWith(QLatin1Char('@')) ||
        address.endsWith(QLatin1Char('@')))
        return false;
    for (const QChar c : address) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || QStringLiteral("<>()[],;:\"\\").contains(c))
            return false;
    }
    return true;
}

QByteArray MailSender::compose(const Mail& mail, const QDateTime& now, const QByteArray& messageId)
{
    // RFC 5322 dates are English whatever the machine's language.
    const QString date =
        QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) +
        QString::asprintf("%c%02d%02d", now.offsetFromUtc() < 0 ? '-' : '+', std::abs(now.offsetFromUtc()) / 3600,
                          std::abs(now.offsetFromUtc()) / 60 % 60);
    QByteArray out;
    out += "Date: " + date.toLatin1() + "\r\n";
    out += "Message-ID: <" + messageId + ">\r\n";
    out += "From: <" + mail.from.toUtf8() + ">\r\n";
    QByteArray to;
    for (const QString& receiver : mail.to)
        to += (to.isEmpty() ? "<" : ", <") + receiver.toUtf8() + ">";
    out += "To: " + to + "\r\n";
    out += "Subject: " + encodedWords(mail.subject) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    QString text = mail.text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    out += base64Lines(text.toUtf8());
    return out;
}

void MailSender::send(const MailServer& server, const Mail& mail)
{
    if (!isAddress(mail.from))
        throw CallError("the sender is not a mail address");
    if (mail.to.isEmpty())
        throw CallError("no receiver");
    for (const QString& receiver : mail.to) {
        if (!isAddress(receiver))
            throw CallError("a receiver is not a mail address");
    }
    const QString host = server.host.trimmed();
    if (host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('@')) ||
        host.contains(QLatin1Char(' ')) || server.port <= 0 || server.port > 65535)
        throw CallError("no usable mail server");

    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw CallError("no mail client could be made");
    CURL* c = curl.get();
    char error[CURL_ERROR_SIZE] = {};
    const bool tls = server.security == MailServer::Security::Tls;
    const QByteArray url =
        QByteArray(tls ? "smtps://" : "smtp://") + host.toUtf8() + ':' + QByteArray::number(server.port);
    const QByteArray from = '<' + mail.from.toUtf8() + '>';
    curl_slist* receivers = nullptr;
    for (const QString& receiver : mail.to)
        receivers = curl_slist_append(receivers, QByteArray('<' + receiver.toUtf8() + '>').constData());
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> receiverList(receivers, curl_slist_free_all);
    if (!receivers)
        throw CallError("receivers could not be set");

    // The id names this program's machine-free domain: a Message-ID needs one, and the host's own
    // name is nobody's business.
    Upload upload{compose(mail, QDateTime::currentDateTime(),
                          QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@tallo.invalid")};
    Watch watch{m_abandon};
    const QByteArray user = server.user.toUtf8();

    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // STARTTLS asked for is STARTTLS required: a server that does not offer it gets no password.
    if (server.security == MailServer::Security::StartTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, server.password.constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, receivers);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Upload::read);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.bytes.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(m_silenceMs, m_deadlineMs)));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(m_deadlineMs));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max(1, m_silenceMs / 1000)));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Watch::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watch);
    if (m_abandon && m_abandon->load())
        throw CallError("the mail was given up");
    const CURLcode result = curl_easy_perform(c);
    if (watch.abandoned)
        throw CallError("the mail was given up");
    if (result == CURLE_OPERATION_TIMEDOUT)
        throw CallError("no answer from the mail server within the time allowed");
    if (result != CURLE_OK)
        throw CallError(std::string("mail not sent: ") + (error[0] ? error : curl_easy_strerror(result)));
}
