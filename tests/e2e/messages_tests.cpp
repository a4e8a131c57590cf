// The program without a window tells its user away from the machine through the data folder's notify.xml,
// at a webhook receiver on loopback: the first sign-in's picture code with the dashboard's page of the
// account (and nothing of the sign-in's secrets), and an update that ends the start, before it ends.
#include "PlainWebhook.h"
#include "RawHttpServer.h"
#include "TestSupport.h"
#include "TestWorld.h"

#include "app/HeadlessRunner.h"
#include "notify/NotifySettings.h"
#include "settings/SettingsFiles.h"
#include "state/StatusRecord.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Takes every message and lets a test wait (bounded) for the n-th to have come.
class Arrivals {
public:
    // The returned function keeps a pointer to this object, so the object has to outlive the
    // server it is handed to. waitFor blocks its thread without running an event loop, hence the
    // lock: the count is raised from another thread.
    RawHttpServer::Responder responder()
    {
        return [this](const RawHttpServer::Request&) {
            std::lock_guard lock(m_mutex);
            ++m_count;
            m_changed.notify_all();
            return std::optional<QByteArray>(RawHttpServer::answer(200, {"Content-Type: text/plain"}, "ok"));
        };
    }
    // n counts from construction, not from this call: waitFor(1, ...) returns at once if a message
    // is already in. On timeout the failure is recorded as non-fatal and false comes back, so a
    // caller that can't go on wraps the call in ASSERT_TRUE.
    [[nodiscard]] bool waitFor(int n, const char* what)
    {
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_for(lock, std::chrono::milliseconds(TestWaitLimitMs), [&] { return m_count >= n; }))
            return true;
        ADD_FAILURE() << "awaited " << what << "; " << m_count << " message(s) came";
        return false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// One webhook of the user's own at the receiver (see PlainWebhook.h).
void writeNotifyFile(const QString& dataRoot, const RawHttpServer& receiver)
{
    NotifySettings settings;
    settings.rules.dashboardUrl = QStringLiteral("http://192.168.1.5:8080/");
    // Exactly one channel, so one event makes one request; the message counts in the tests rest on
    // this.
    settings.channels = {plainWebhookAt(receiver, QStringLiteral("/hook"))};
    QString error;
    ASSERT_TRUE(NotifyFile::save(settings, NotifyFile::path(dataRoot), &error)) << error.toStdString();
}

QStringList bodies(const RawHttpServer& receiver)
{
    QStringList all;
    for (const RawHttpServer::Request& r : receiver.requests())
        all << QString::fromUtf8(r.body);
    return all;
}

class HeadlessMessagesTest : public ::testing::Test {
protected:
    void start(const QString& account, const QString& password, QStringList extra = {})
    {
        // This replaces the child's whole environment, so it begins with a copy of the system's,
        // and it has to be set before the process starts.
        tallo.setProcessEnvironment([&] {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TALLO_PASSWORD"), password);
            return environment;
        }());
        tallo.start(QStringLiteral(TALLO_HEADLESS_BINARY),
                    QStringList{QStringLiteral("--qq"), account, QStringLiteral("--hosts"), hostsFile,
                                QStringLiteral("--data-dir"), dataRoot.path()} +
                        extra);
        ASSERT_TRUE(tallo.waitForStarted(TestWaitLimitMs));
        // Standard input is at its end from here on, so a read from it can't keep the program
        // waiting.
        tallo.closeWriteChannel();
    }
    // Reads standard error until `text` shows, within the test's wait limit.
    bool awaitLine(const QByteArray& text)
    {
        // waitForReadyRead watches the current read channel only; left on standard output, it
        // would not wake for the text awaited here.
        tallo.setReadChannel(QProcess::StandardError);
        // One deadline for all the reads together: each wait gets only the time still left, so
        // steady output without the text can't stretch the limit.
        QDeadlineTimer deadline(TestWaitLimitMs);
        // The search runs over everything gathered so far, so text split between two reads is
        // found, and text read by an earlier call counts at once.
        while (!err.contains(text) && !deadline.hasExpired() &&
               tallo.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            err += tallo.readAllStandardError();
        return err.contains(text);
    }
    // A test that stops at a failed assertion leaves the program running. It is ended here, before
    // the members it uses, the receiver and the data folder, are destroyed.
    ~HeadlessMessagesTest() override
    {
        tallo.kill();
        tallo.waitForFinished(TestWaitLimitMs);
    }

    // The order of these members matters: hostsFile is made from dataRoot, and receiver calls into
    // arrivals, so it is declared after it and destroyed before it.
    ScopedDataRoot dataRoot;
    const QString hostsFile = dataRoot.file(QStringLiteral("hosts.xml"));
    Arrivals arrivals;
    RawHttpServer receiver{arrivals.responder()};
    QProcess tallo;
    QByteArray err;
};

TEST_F(HeadlessMessagesTest, TheFirstPictureCodeIsToldWithTheAccountsDashboardPageAndNoSecret)
{
    tallosim::WorldOptions options;
    options.programFile = QStringLiteral(TALLO_HEADLESS_BINARY);
    const std::unique_ptr<tallosim::GameWorld> world = startTestWorld(options, hostsFile);
    ASSERT_TRUE(world);
    const QString account = world->codeAccount();
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(account, quickTimings()));
    writeNotifyFile(dataRoot.path(), receiver);
    start(account, world->codePassword(), {QStringLiteral("--passes"), QStringLiteral("1")});

    ASSERT_TRUE(awaitLine(QStringLiteral("picture-code-%1.txt").arg(account).toUtf8())) << err.toStdString();
    ASSERT_TRUE(arrivals.waitFor(1, "the picture-code message"));
    const QString told = bodies(receiver).first();
    // One arg call fills both %1 places, the account field and the end of the page address. The
    // base address saved in the file ends in a slash, and no second one may appear before
    // "account".
    EXPECT_TRUE(told.startsWith(QStringLiteral("登录需要验证码|%1|http://192.168.1.5:8080/account/%1\n").arg(account)))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("picture-code-%1.txt").arg(account))) << told.toStdString();

    const std::optional<StatusRecord> record = StatusRecord::load(StatusRecord::fileFor(dataRoot.path(), account));
    ASSERT_TRUE(record);
    {
        // QSaveFile puts the content in place only at commit, so the running program can't read a
        // half-written code.
        QSaveFile file(record->codeFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(world->pictureCode(account).toUtf8() + '\n');
        ASSERT_TRUE(file.commit());
    }
    ASSERT_TRUE(tallo.waitForFinished(120000)) << "the pass did not end";
    err += tallo.readAllStandardError();
    EXPECT_EQ(tallo.exitCode(), HeadlessRunner::Ok) << err.toStdString();
    // One message for the one picture code, whatever the pass did after it; none carries the password.
    const QStringList all = bodies(receiver);
    // The bar belongs to the match: it picks messages whose title ends in these characters, not
    // ones that merely mention them, and leaves room for messages about other things.
    EXPECT_EQ(all.filter(QStringLiteral("验证码|")).size(), 1) << all.join(QStringLiteral("\n---\n")).toStdString();
    for (const QString& body : all)
        EXPECT_FALSE(body.contains(world->codePassword())) << body.toStdString();
}

TEST_F(HeadlessMessagesTest, AnUpdateThatEndsTheStartIsToldBeforeTheProgramEnds)
{
    tallosim::WorldOptions options;
    options.programFile = QStringLiteral(TALLO_HEADLESS_BINARY);
    options.programVersion = QStringLiteral("9.0.0");
    const std::unique_ptr<tallosim::GameWorld> world = startTestWorld(options, hostsFile);
    ASSERT_TRUE(world);
    writeNotifyFile(dataRoot.path(), receiver);
    start(world->demoAccount(), world->demoPassword());
    ASSERT_TRUE(tallo.waitForFinished(TestWaitLimitMs));
    err += tallo.readAllStandardError();
    EXPECT_EQ(tallo.exitCode(), HeadlessRunner::UpdateEnded) << err.toStdString();
    // No wait for arrivals here: the process is already gone, so a message found now was sent
    // before it ended.
    const QStringList all = bodies(receiver);
    // Fatal, because all[0] below needs an entry.
    ASSERT_EQ(all.size(), 1) << err.toStdString();
    // The third field is empty: unlike the picture code's message, this one names no dashboard
    // page.
    EXPECT_TRUE(all[0].startsWith(QStringLiteral("Tallo需要更新|%1|\n").arg(world->demoAccount())))
        << all[0].toStdString();
    EXPECT_TRUE(all[0].contains(QStringLiteral("version 9.0.0 is out"))) << all[0].toStdString();
}

} // namespace
