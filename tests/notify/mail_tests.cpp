/*
 * Sends real mails over SMTP on loopback and checks what a separate mail parser made of them. Each
 * test starts its own receiver process, learns its port from the process's standard output and
 * points a MailServer or a mail channel at it. The mails are then read back from the JSON files
 * the receiver left in its temporary directory. Two tests call MailSender directly and can look as
 * soon as send() returns; the last goes through NotifySender, which delivers from its own thread,
 * so it waits on a NotifyRecorder first.
 */
#include "net/CallError.h"
#include "net/MailSender.h"
#include "notify/NotifySender.h"
#include "notify/WebhookRequest.h"
#include "platform/DataProtection.h"

#include "NotifyRecorder.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Debian's aiosmtpd on loopback, started for the test (tests/notify/smtp_receiver.py): every mail it
// accepts is parsed by Python's own mail parser and kept as N.json before it answers. Without the
// package the test fails: it is one of run.sh's packages.
class SmtpReceiver {
public:
    // Ends either with a port above 0 or with a recorded failure and port 0. GoogleTest's ASSERT
    // macros cannot be used in a constructor, so each test asserts on port() before it goes on.
    SmtpReceiver(const QString& user, const QString& password)
    {
        m_process.start(QStringLiteral(TALLO_SMTP_PYTHON),
                        {QStringLiteral(TALLO_SMTP_RECEIVER), m_dir.path(), user, password});
        QElapsedTimer waited;
        waited.start();
        QByteArray out;
        // Output may arrive in pieces, so it is gathered until a whole line is there; a port read
        // from half a line would be a wrong one. The loop also ends when the process exits or the
        // limit is used up, each wait getting only the time left.
        while (!out.contains('\n') && waited.elapsed() < TestWaitLimitMs && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(static_cast<int>(TestWaitLimitMs - waited.elapsed()));
            out += m_process.readAllStandardOutput();
        }
        // "READY 40213\n" without its first six characters is "40213\n", and trimmed it converts
        // to 40213.
        if (out.startsWith("READY "))
            m_port = out.mid(6).trimmed().toInt();
        else
            ADD_FAILURE() << "the SMTP server (python3-aiosmtpd, " TALLO_SMTP_PYTHON ") did not start: "
                          << m_process.readAllStandardError().toStdString();
    }
    ~SmtpReceiver()
    {
        // End of file on its standard input comes first and leaves the child time to exit on its
        // own; it is killed only after the wait limit.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(TestWaitLimitMs))
            m_process.kill();
    }
    int port() const { return m_port; }
    int count() const
    {
        return static_cast<int>(QDir(m_dir.path()).entryList({QStringLiteral("*.json")}, QDir::Files).size());
    }
    // Bytes that are not JSON give an empty object, so the field checks of a test fail instead of
    // the test crashing.
    QJsonObject mail(int n) const
    {
        return QJsonDocument::fromJson(readFileBytes(m_dir.filePath(QStringLiteral("%1.json").arg(n)))).object();
    }

private:
    // Declared before the process and so destroyed after it: the directory is still there while
    // the receiver may write to it.
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// Makes a received body comparable with the text that was sent: "a\r\nb\r\n" becomes "a\nb". Every
// trailing line end goes, so the expected text must not end in one itself.
QString lf(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// Too long for one encoded word, and the emoji is a surrogate pair in a QString, which must not be
// torn apart where the subject is split.
const QString Subject = QStringLiteral("摩天大楼：账号 10001 需要输入图片验证码，请尽快处理 🏢 \"quoted\"");
const QString Body = QStringLiteral("第一行：需要验证码。\n第二行：请打开 http://192.168.1.5:8080/code\n\n最后一行 ✓");

TEST(MailSenderTest, AChineseSubjectAndBodyArriveAsSent)
{
    SmtpReceiver receiver(QStringLiteral("tallo"), QStringLiteral("秘密pw"));
    ASSERT_GT(receiver.port(), 0);
    MailSender sender;
    MailServer server{QStringLiteral("127.0.0.1"), receiver.port(), MailServer::Security::None, QStringLiteral("tallo"),
                      QStringLiteral("秘密pw").toUtf8()};
    const Mail mail{QStringLiteral("tallo@example.com"),
                    {QStringLiteral("me@example.com"), QStringLiteral("you@example.org")},
                    Subject,
                    Body};
    ASSERT_NO_THROW(sender.send(server, mail));

    ASSERT_EQ(receiver.count(), 1);
    const QJsonObject got = receiver.mail(1);
    EXPECT_EQ(got[QStringLiteral("subject")].toString(), Subject);
    EXPECT_EQ(lf(got[QStringLiteral("body")].toString()), Body);
    EXPECT_EQ(got[QStringLiteral("content_type")].toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(got[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(got[QStringLiteral("mail_from")].toString(), mail.from);
    EXPECT_EQ(got[QStringLiteral("rcpt_tos")].toArray(),
              QJsonArray({QStringLiteral("me@example.com"), QStringLiteral("you@example.org")}));
    EXPECT_TRUE(got[QStringLiteral("authenticated")].toBool());
    EXPECT_FALSE(got[QStringLiteral("date")].toString().isEmpty());
    EXPECT_TRUE(got[QStringLiteral("message_id")].toString().endsWith(QStringLiteral("@tallo.invalid>")));
    // All of it 7-bit on the wire, the subject folded into encoded words no line of which is too long.
    EXPECT_TRUE(got[QStringLiteral("raw_is_ascii")].toBool());
    const QString rawSubject = got[QStringLiteral("raw_subject")].toString();
    EXPECT_TRUE(rawSubject.startsWith(QStringLiteral("Subject: =?UTF-8?B?"))) << rawSubject.toStdString();
    EXPECT_GT(rawSubject.count(QStringLiteral("=?UTF-8?B?")), 1);
    // The parsed mail no longer shows its line lengths, so the same mail is composed once more and
    // measured. Splitting at LF leaves the CR on each line, which makes the 76 characters allowed
    // 77.
    const QByteArray composed = MailSender::compose(mail, QDateTime::currentDateTime(), "id@tallo.invalid");
    for (const QByteArray& line : composed.split('\n'))
        EXPECT_LE(line.size(), 76 + 1) << line.toStdString(); // with its CR
}

TEST(MailSenderTest, ARefusedLoginOrAMissingStartTlsSendsNothing)
{
    SmtpReceiver receiver(QStringLiteral("tallo"), QStringLiteral("right"));
    ASSERT_GT(receiver.port(), 0);
    const Mail mail{QStringLiteral("tallo@example.com"), {QStringLiteral("me@example.com")}, Subject, Body};
    struct Case {
        const char* name;
        MailServer::Security security;
        QByteArray password;
    };
    // The second case has the right password, so only the missing STARTTLS can stop it.
    const Case cases[] = {
        {"wrong password", MailServer::Security::None, "wrong-Pa55"},
        // STARTTLS asked for and not offered: the mail (and the password) is not sent in the clear.
        {"starttls required, not offered", MailServer::Security::StartTls, "right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailSender sender;
        const MailServer server{QStringLiteral("127.0.0.1"), receiver.port(), c.security, QStringLiteral("tallo"),
                                c.password};
        try {
            sender.send(server, mail);
            ADD_FAILURE() << "sent";
        } catch (const CallError& error) {
            EXPECT_EQ(std::string(error.what()).find(c.password.toStdString()), std::string::npos) << error.what();
        }
    }
    // Both cases used the same receiver, so this one count covers them both.
    EXPECT_EQ(receiver.count(), 0);
}

// The sender unlocks the stored password only to send, and the mail carries the message's text.
TEST(MailSenderTest, AMailChannelDeliversTheMessageWithItsProtectedPassword)
{
    ScopedDataRoot root;
    SmtpReceiver receiver(QStringLiteral("tallo"), QStringLiteral("mail-secret"));
    ASSERT_GT(receiver.port(), 0);
    ChannelSettings channel;
    channel.kind = ChannelSettings::Kind::Mail;
    channel.host = QStringLiteral("127.0.0.1");
    channel.port = receiver.port();
    channel.security = ChannelSettings::Security::None;
    channel.from = QStringLiteral("tallo@example.com");
    channel.to = {QStringLiteral("me@example.com")};
    channel.user = QStringLiteral("tallo");
    QString error;
    // The channel holds the protected text, while the receiver was started with the plain
    // password. The delivery can succeed only if the sender turns the one back into the other.
    channel.password = DataProtection::protect("mail-secret", &error);
    ASSERT_FALSE(channel.password.isEmpty()) << error.toStdString();
    EXPECT_FALSE(channel.password.contains(QStringLiteral("mail-secret")));

    Message message;
    message.event = MessageEvent::PlayStopped;
    message.title = QStringLiteral("挂机已停止");
    message.text = QStringLiteral("工作线程出错后停止。");
    message.account = QStringLiteral("10001");
    message.state = QStringLiteral("已停止");
    // Declared before the sender and so destroyed after it, because the callbacks handed to the
    // sender point back into the recorder.
    NotifyRecorder recorder;
    NotifySender sender({channel}, MessageRules{}, recorder.logger());
    sender.setDelivered(recorder.delivered());
    ASSERT_TRUE(sender.post(message));
    ASSERT_TRUE(recorder.waitForDeliveries(1));
    EXPECT_TRUE(recorder.deliveries()[0].sent) << recorder.deliveries()[0].error.toStdString();
    EXPECT_EQ(recorder.deliveries()[0].label, QStringLiteral("邮件（127.0.0.1:%1）").arg(receiver.port()));

    ASSERT_EQ(receiver.count(), 1);
    const QJsonObject got = receiver.mail(1);
    EXPECT_EQ(got[QStringLiteral("subject")].toString(), message.title);
    EXPECT_EQ(lf(got[QStringLiteral("body")].toString()), Webhook::fullText(message));
    EXPECT_TRUE(recorder.lines().isEmpty());
}

} // namespace
