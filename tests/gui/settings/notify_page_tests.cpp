/*
 * Drives a NotifyPage through its own widgets, looked up by object name, and checks the result
 * through the page's settings, labels and signals. One test loads settings, reads them back
 * untouched, edits them through the fields and reads them again, ending with a channel the page
 * refuses. The other sends a test message to two local HTTP servers, one holding its answer and
 * one failing, and watches the page meanwhile.
 */
#include "gui/settings/NotifyPage.h"

#include "notify/NotifySender.h"
#include "platform/DataProtection.h"

#include "RawHttpServer.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// The name must be the widget's object name and T its class. A lookup that finds nothing is
// recorded as a failure and null is returned.
template <typename T> T* field(NotifyPage& page, const char* name)
{
    T* found = page.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

TEST(NotifyPageTest, ShowsTheFileAndGivesItBackWithTheEditsMade)
{
    ScopedDataRoot root;
    NotifySettings settings;
    settings.rules.enabled = {MessageEvent::PlayStopped};
    settings.rules.summaryHour = 6;
    ChannelSettings bark;
    bark.preset = QStringLiteral("Bark");
    bark.key = QStringLiteral("barkKey");
    ChannelSettings mail;
    mail.kind = ChannelSettings::Kind::Mail;
    mail.host = QStringLiteral("smtp.example.com");
    mail.from = QStringLiteral("me@example.com");
    mail.to = {QStringLiteral("you@example.com")};
    mail.user = QStringLiteral("me");
    mail.password = DataProtection::protect("stored-pw");
    settings.channels = {bark, mail};

    NotifyPage page;
    page.setSettings(settings);
    // Read back before any edit, so the equality checks below show that loading and reading alone
    // change nothing, the protected mail password included.
    std::optional<NotifySettings> back = page.settings();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->channels.size(), 2);
    EXPECT_TRUE(back->channels[0] == bark);
    EXPECT_TRUE(back->channels[1] == mail);
    EXPECT_EQ(back->rules.enabled, settings.rules.enabled);
    EXPECT_EQ(back->rules.summaryHour, 6);

    // A new Telegram channel, the mail's password typed anew, an event turned on.
    QTest::mouseClick(field<QPushButton>(page, "ButtonAddWebhook"), Qt::LeftButton);
    auto* preset = field<QComboBox>(page, "Preset");
    preset->setCurrentIndex(preset->findText(QStringLiteral("Telegram")));
    // Key and Chat are typed without choosing a row: the channel just added is the one being
    // edited, and it comes back as channels[2], after Bark at 0 and mail at 1.
    field<QLineEdit>(page, "Key")->setText(QStringLiteral("123:abc"));
    field<QLineEdit>(page, "Chat")->setText(QStringLiteral("-42"));
    field<QListWidget>(page, "Channels")->setCurrentRow(1);
    field<QLineEdit>(page, "Password")->setText(QStringLiteral("typed-pw"));
    // Leaving the mail row after typing makes the new password survive a change of selection
    // before it is read back.
    field<QListWidget>(page, "Channels")->setCurrentRow(0);
    field<QCheckBox>(page, "EventNetworkGone")->setChecked(true);

    back = page.settings();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->channels.size(), 3);
    EXPECT_EQ(back->channels[2].preset, QStringLiteral("Telegram"));
    EXPECT_EQ(back->channels[2].key, QStringLiteral("123:abc"));
    EXPECT_EQ(back->channels[2].chat, QStringLiteral("-42"));
    EXPECT_FALSE(back->channels[1].password.contains(QStringLiteral("typed-pw")));
    EXPECT_EQ(DataProtection::unprotect(back->channels[1].password), std::optional<QByteArray>("typed-pw"));
    EXPECT_TRUE(back->rules.isOn(MessageEvent::NetworkGone));
    EXPECT_EQ(field<QListWidget>(page, "Channels")->item(2)->text(), QStringLiteral("Telegram（api.telegram.org）"));

    // A channel that cannot be used is refused, saying which.
    field<QListWidget>(page, "Channels")->setCurrentRow(2);
    field<QLineEdit>(page, "Chat")->clear();
    QString error;
    // Without its chat the Telegram channel makes settings() return an empty optional, and the
    // error opens with the same label the list row shows.
    EXPECT_FALSE(page.settings(&error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Telegram（api.telegram.org）："))) << error.toStdString();
}

// The 测试 button sends on the sender's thread: while a receiver holds its answer the window serves its
// events, and each channel's result is shown when it comes.
TEST(NotifyPageTest, TheTestButtonSendsWithoutHoldingTheWindowAndShowsEachResult)
{
    // Declared before the server whose handler captures them by reference, so they are destroyed
    // after it.
    std::mutex mutex;
    std::condition_variable released;
    bool reached = false;
    bool release = false;
    RawHttpServer slow([&](const RawHttpServer::Request&) {
        std::unique_lock lock(mutex);
        reached = true;
        wakeEventLoop();
        // Waiting gives up the mutex, so the test can lock it to read reached. The time limit lets
        // the handler finish even if the test stops early and never sets release.
        released.wait_for(lock, std::chrono::milliseconds(TestWaitLimitMs), [&] { return release; });
        return std::optional<QByteArray>(RawHttpServer::answer(200, {}, "{}"));
    });
    RawHttpServer failing([](const RawHttpServer::Request&) { return RawHttpServer::answer(500, {}, ""); });
    ChannelSettings good;
    good.preset = QStringLiteral("ntfy");
    good.key = QStringLiteral("secretTopic");
    good.server = QStringLiteral("http://") + slow.hostPort();
    ChannelSettings bad;
    // The token here and the topic above both contain "secret", so one search of the result text
    // covers both channels.
    bad.url = QStringLiteral("http://%1/hook?token=secretToken").arg(failing.hostPort());
    NotifySettings settings;
    settings.channels = {good, bad};

    NotifyPage page;
    page.setSettings(settings);
    // Attached before the click, so the finishing signal cannot be missed.
    QSignalSpy finished(&page, &NotifyPage::testFinished);
    QTest::mouseClick(field<QPushButton>(page, "ButtonTest"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil(
        [&] {
            std::lock_guard lock(mutex);
            return reached;
        },
        "the test message at the receiver"));
    // Checked while the first receiver still holds its answer, so the test run cannot have
    // finished yet.
    EXPECT_FALSE(field<QPushButton>(page, "ButtonTest")->isEnabled());
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(processEventsUntil([&] { return finished.count() == 1; }, "the test to finish"));

    const QString shown = field<QLabel>(page, "TestResult")->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("ntfy（%1）：已发送").arg(slow.hostPort()))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Webhook（%1）：失败（HTTP status 500）").arg(failing.hostPort())))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("secret"))) << shown.toStdString();
    EXPECT_TRUE(field<QPushButton>(page, "ButtonTest")->isEnabled());
    ASSERT_EQ(slow.requests().size(), 1u);
    EXPECT_TRUE(slow.requests()[0].body.contains("Tallo 测试消息"));
}

} // namespace
