#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>

// Where a mail goes out: an SMTP server reached over plain SMTP (optionally upgraded with STARTTLS,
// which is then required), or over SMTPS from the first byte.
struct MailServer {
    enum class Security { None, StartTls, Tls };
    QString host;
    int port = 25;
    Security security = Security::StartTls;
    QString user;        // empty: no AUTH
    QByteArray password; // in the clear only for the time of the transfer; never logged
};

struct Mail {
    QString from; // bare addresses, "name@host"
    QStringList to;
    QString subject; // any Unicode text: sent as RFC 2047 encoded words
    QString text;    // a text/plain UTF-8 body
};

// Sends one mail with libcurl's SMTP, blocking; throws CallError on any failure (no connection,
// refused login, a refused receiver, silence, the deadline, or the abandon flag raised). The error
// texts are curl's and never hold the password.
class MailSender {
public:
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    void setSilenceMs(int ms) { m_silenceMs = ms; }
    // Any thread may raise the flag to give the transfer up; null for none.
    void setAbandonFlag(const std::atomic<bool>* flag) { m_abandon = flag; }

    void send(const MailServer& server, const Mail& mail);

    // The mail as it crosses the wire: Date, Message-ID, From, To, Subject, MIME headers and the body
    // in base64, every line ended by CR LF.
    static QByteArray compose(const Mail& mail, const QDateTime& now, const QByteArray& messageId);
    // An address that can stand in MAIL FROM / RCPT TO and a header: one "@", no space, no control
    // character, none of "<>()[],;:\"\\".
    static bool isAddress(const QString& address);

private:
    int m_deadlineMs = 30000;
    int m_silenceMs = 10000;
    const std::atomic<bool>* m_abandon = nullptr;
};
