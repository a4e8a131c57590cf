// The update dialog and the About box, driven as a user would, with message boxes answered by the
// MessageBox seam and the download served from loopback.
#include "FakeBrowser.h"
#include "TestSupport.h"
#include "UpdateTestServer.h"

#include "core/ShownText.h"
#include "gui/update/AboutDialog.h"
#include "gui/update/UpdateDialog.h"
#include "gui/widgets/MessageBox.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString Caption = QStringLiteral("提示");
const QString Success = QStringLiteral("Tallo提示:软件更新成功。");
const QString SourceError = QStringLiteral("Tallo提示:软件更新源错误，请稍候再试。");

template <typename T> T* child(QWidget& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QString labelText(QWidget& parent, const char* name)
{
    QLabel* label = child<QLabel>(parent, name);
    return label ? label->text() : QString();
}

class UpdateDialogTest : public ::testing::Test {
protected:
    UpdateDialogTest()
    {
        MessageBox::setSilent(true);
        MessageBox::takeShown();
        hosts.set(QStringLiteral("UpdateHost"), server.host());
        descriptor.outcome = UpdateCheckResult::NotCurrent;
        descriptor.FileVer = QStringLiteral("1.2.0");
        descriptor.FileUrl = QStringLiteral("tallo-1.2.0");
        descriptor.FileOther = QStringLiteral("1");
        // The new build is a program a test can watch start: it writes the arguments it was given.
        started = programDir.filePath(QStringLiteral("started"));
        newBytes = "#!/bin/sh\nprintf '%s|' \"$@\" > '" + started.toUtf8() + "'\n# " +
                   QByteArray("new program ").repeated(20000) + "\n";
        descriptor.FileMd5 = QString::fromLatin1(QCryptographicHash::hash(newBytes, QCryptographicHash::Md5).toHex());
        // A portable program: a folder of its own, which it may write.
        program = programDir.filePath(QStringLiteral("tallo"));
        writeFileBytes(program, oldBytes);
        QFile::setPermissions(program, Executable);
    }
    ~UpdateDialogTest() override { MessageBox::setSilent(false); }

    // The dialog as CheckUpdate shows it, for the test's program.
    void prepare(UpdateDialog& dialog)
    {
        dialog.setProgram(program, arguments);
        dialog.setDescriptor(descriptor);
        dialog.show();
    }

    static constexpr QFile::Permissions Executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                     QFile::ExeOther;
    const QByteArray oldBytes = "#!/bin/sh\nexit 3\n";
    const QStringList arguments = {QStringLiteral("--hosts"), QStringLiteral("a file.xml")};
    QTemporaryDir programDir;
    QString program;
    QString started;

    UpdateTestServer server;
    ScopedDataRoot data;
    HostSettings hosts;
    UpdateCheckResult descriptor;
    QByteArray newBytes;
};

TEST_F(UpdateDialogTest, ShowsBothVersionsAndHidesTheProgressUntilADownload)
{
    UpdateDialog dialog(hosts);
    dialog.setDescriptor(descriptor);
    dialog.show();

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("软件更新"));
    EXPECT_EQ(dialog.minimumSize(), QSize(392, 273));
    EXPECT_EQ(dialog.maximumSize(), QSize(392, 273));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(child<QGroupBox>(dialog, "SoftInfo")->title(), QStringLiteral("软件信息"));
    EXPECT_EQ(labelText(dialog, "SoftVersion"), QStringLiteral("1.0.0"));
    EXPECT_EQ(labelText(dialog, "NewVersion"), QStringLiteral("1.2.0"));
    EXPECT_EQ(dialog.downloadUrl(), QStringLiteral("http://") + server.host() + QStringLiteral("/mq/tallo-1.2.0"));
    EXPECT_EQ(dialog.downloadFile(), QStringLiteral("tallo-1.2.0"));
    EXPECT_EQ(child<QPushButton>(dialog, "ButtonDown")->text(), QStringLiteral("下载"));
    EXPECT_EQ(child<QPushButton>(dialog, "ButtonCancel")->text(), QStringLiteral("取消"));
    EXPECT_EQ(labelText(dialog, "LabelProgress"), QStringLiteral("软件下载进度："));
    EXPECT_TRUE(child<QLabel>(dialog, "LabelProgress")->isHidden());
    EXPECT_TRUE(child<QProgressBar>(dialog, "DownProgress")->isHidden());
}

// The newest version is the update server's text: a huge one is cut before the label gets it, like
// every remote text the user is shown, and the download still goes by the descriptor's file.
TEST_F(UpdateDialogTest, AHugeRemoteVersionIsCutOnItsLabel)
{
    const QString huge = QStringLiteral("9.9.") + QString(100000, u'9');
    descriptor.FileVer = huge;
    UpdateDialog dialog(hosts);
    dialog.setDescriptor(descriptor);

    const QString shown = labelText(dialog, "NewVersion");
    EXPECT_EQ(shown.size(), ShownTextCharacters + 1);
    EXPECT_TRUE(shown == huge.left(ShownTextCharacters) + QStringLiteral("…")) << shown.left(40).toStdString();
    EXPECT_EQ(labelText(dialog, "SoftVersion"), QStringLiteral("1.0.0"));
    EXPECT_EQ(dialog.downloadFile(), QStringLiteral("tallo-1.2.0"));
}

TEST_F(UpdateDialogTest, ShowsTheUpdateServersPageInItsPane)
{
    ScopedFakeBrowser browser;
    UpdateDialog dialog(hosts);
    auto* page = dialog.findChild<QLabel*>(QStringLiteral("UpdateWeb"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget(), dialog.findChild<QWidget*>(QStringLiteral("UpdateWebPane")));
    EXPECT_EQ(page->text(), QStringLiteral("http://") + server.host() + QStringLiteral("/tallo_update.html"));
}

// A portable program takes the published file in its own file's place, keeps its run bit, starts it
// with its own arguments, and only then says the update succeeded.
TEST_F(UpdateDialogTest, APortableProgramReplacesItselfAndStartsAgain)
{
    TestReply reply;
    reply.body = newBytes;
    server.set("/mq/tallo-1.2.0", reply);

    UpdateDialog dialog(hosts);
    prepare(dialog);
    EXPECT_TRUE(dialog.offersDownload());
    EXPECT_FALSE(child<QPushButton>(dialog, "ButtonDown")->isHidden());
    EXPECT_TRUE(child<QLabel>(dialog, "UpdateSource")->isHidden());
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(child<QPushButton>(dialog, "ButtonDown"), Qt::LeftButton);

    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(readFileBytes(program), newBytes);
    EXPECT_EQ(QFile::permissions(program) & Executable, Executable);
    EXPECT_FALSE(QFileInfo::exists(programDir.filePath(QStringLiteral("tallo-1.2.0"))));
    EXPECT_FALSE(QFileInfo::exists(data.file(QStringLiteral("tallo-1.2.0"))));
    // The new program runs, with the arguments the old one was started with.
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFileBytes(started).endsWith('|'); }, 20000))
        << "the new program was not started";
    EXPECT_EQ(readFileBytes(started), QByteArray("--hosts|a file.xml|"));
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(shown[0].caption, Caption);
    EXPECT_EQ(shown[0].text, Success);
    auto* bar = child<QProgressBar>(dialog, "DownProgress");
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FALSE(child<QLabel>(dialog, "LabelProgress")->isHidden());
    EXPECT_EQ(bar->maximum(), newBytes.size());
    EXPECT_EQ(bar->value(), newBytes.size());
}

// A file that is not the published one (another build, a proxy's page sent with status 200) never
// takes the program's place and is never started.
TEST_F(UpdateDialogTest, ADownloadWhoseDigestIsNotThePublishedOneIsRefused)
{
    TestReply reply;
    reply.body = newBytes + "tampered";
    server.set("/mq/tallo-1.2.0", reply);

    UpdateDialog dialog(hosts);
    prepare(dialog);
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(child<QPushButton>(dialog, "ButtonDown"), Qt::LeftButton);

    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(readFileBytes(program), oldBytes);
    EXPECT_EQ(QDir(programDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("tallo")});
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("MD5"))) << shown[0].text.toStdString();
    EXPECT_NE(shown[0].text, Success);
}

// An installed program is not its own to replace: the dialog says where the new version comes from,
// offers no download and sends nothing.
TEST_F(UpdateDialogTest, AnInstalledProgramSaysWhereTheNewVersionComesFrom)
{
    const QString prefix = programDir.filePath(QStringLiteral("prefix"));
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/lib/tallo")));
    program = prefix + QStringLiteral("/bin/tallo");
    ASSERT_TRUE(writeFileBytes(program, oldBytes));

    UpdateDialog dialog(hosts);
    prepare(dialog);
    EXPECT_FALSE(dialog.offersDownload());
    auto* down = child<QPushButton>(dialog, "ButtonDown");
    EXPECT_TRUE(down->isHidden());
    auto* source = child<QLabel>(dialog, "UpdateSource");
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->isHidden());
    const QString text = source->text();
    EXPECT_TRUE(text.contains(QStringLiteral("1.2.0"))) << text.toStdString();
    EXPECT_TRUE(text.contains(dialog.downloadUrl())) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("cmake --install build --prefix ") + prefix)) << text.toStdString();

    down->click(); // even a press that reaches it downloads nothing
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(readFileBytes(program), oldBytes);
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(child<QPushButton>(dialog, "ButtonCancel"), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(UpdateDialogTest, FailedDownloadIsNeverReportedAsSuccess)
{
    struct Case {
        const char* name;
        TestReply reply;
    };
    TestReply cut;
    cut.body = newBytes.left(1000);
    cut.declaredLength = newBytes.size();
    TestReply missing;
    missing.status = 404;
    const std::vector<Case> cases = {{"cut transfer", cut}, {"status 404", missing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set("/mq/tallo-1.2.0", c.reply);
        UpdateDialog dialog(hosts);
        prepare(dialog);
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(child<QPushButton>(dialog, "ButtonDown"), Qt::LeftButton);

        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(readFileBytes(program), oldBytes);
        EXPECT_FALSE(QFileInfo::exists(started));
        const auto shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].caption, Caption);
        EXPECT_EQ(shown[0].text, SourceError);
    }
}

TEST_F(UpdateDialogTest, ShowUpdateEndPerOutcome)
{
    // Failed: only the message.
    UpdateCheckResult failed;
    failed.outcome = UpdateCheckResult::Failed;
    showUpdateEnd(failed, hosts, nullptr);
    auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(shown[0].caption, Caption);
    EXPECT_EQ(shown[0].text, QStringLiteral("Tallo提示您：获取软件更新源失败。"));

    // Current, or another build of this version: nothing at all (no dialog offers "1.0.0" to a 1.0.0).
    for (const auto outcome : {UpdateCheckResult::Current, UpdateCheckResult::OtherBuild}) {
        UpdateCheckResult current = descriptor;
        current.outcome = outcome;
        current.FileVer = QStringLiteral("1.0.0");
        bool dialogShown = false;
        QTimer::singleShot(0, [&] {
            if (auto* dialog = QApplication::activeModalWidget()) {
                dialogShown = true;
                dialog->close();
            }
        });
        showUpdateEnd(current, hosts, nullptr);
        QCoreApplication::processEvents();
        EXPECT_FALSE(dialogShown);
        EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    }

    // Not current: the dialog, modal; "取消" ends it without a download.
    QString seenVersion;
    bool wasModal = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<UpdateDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        wasModal = dialog->isModal();
        seenVersion = labelText(*dialog, "NewVersion");
        QTest::mouseClick(child<QPushButton>(*dialog, "ButtonCancel"), Qt::LeftButton);
    });
    showUpdateEnd(descriptor, hosts, nullptr);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(seenVersion, QStringLiteral("1.2.0"));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(readFileBytes(program), oldBytes);
}

// --- About box ---

class AboutBoxTest : public ::testing::Test {
protected:
    AboutBoxTest()
    {
        AboutDialog::setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }
    ~AboutBoxTest() override { AboutDialog::setUrlOpener({}); }

    std::vector<QUrl> opened;
};

TEST_F(AboutBoxTest, ShowsTheProgramAndItsMaker)
{
    AboutDialog box;
    box.show();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("软件版本"));
    EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(box.minimumSize(), QSize(352, 243));
    EXPECT_EQ(box.maximumSize(), QSize(352, 243));
    EXPECT_EQ(labelText(box, "SoftName"), QStringLiteral("Tallo"));
    EXPECT_EQ(labelText(box, "SoftVersion"), QStringLiteral("1.0.0"));
    const MakerInfo maker = MakerInfo::defaults();
    EXPECT_EQ(labelText(box, "SoftAuthor"), maker.SoftAuthor);
    EXPECT_EQ(labelText(box, "SoftEmail"), maker.SoftEmail);
    EXPECT_EQ(labelText(box, "SoftWebSite"), maker.SoftWebSite);
    QStringList captions;
    for (const QLabel* label : box.findChildren<QLabel*>())
        captions << label->text();
    for (const char* caption : {"软件名称：", "软件版本：", "软件作者：", "软件邮箱：", "软件网站："})
        EXPECT_TRUE(captions.contains(QString::fromUtf8(caption))) << caption;
    EXPECT_EQ(child<QLabel>(box, "SoftIcon")->size(), QSize(64, 64));

    QSignalSpy finished(&box, &QDialog::finished);
    QTest::mouseClick(child<QPushButton>(box, "ButtonOk"), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(opened.empty());
}

TEST_F(AboutBoxTest, LinksTurnRedUnderThePointerAndOpenTheirAddress)
{
    AboutDialog box;
    box.show();
    const MakerInfo maker = MakerInfo::defaults();
    struct Case {
        const char* label;
        QUrl expected;
    };
    const Case cases[] = {
        {"SoftEmail", QUrl(QStringLiteral("mailto:") + maker.SoftEmail)},
        {"SoftWebSite", QUrl(maker.SoftWebSite)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QLabel* label = child<QLabel>(box, c.label);
        auto color = [&] { return label->palette().color(QPalette::WindowText); };
        EXPECT_EQ(color(), QColor(Qt::black));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(label, &enter);
        EXPECT_EQ(color(), QColor(Qt::red));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(label, &leave);
        EXPECT_EQ(color(), QColor(Qt::black));

        opened.clear();
        QTest::mouseClick(label, Qt::LeftButton);
        EXPECT_EQ(opened, std::vector<QUrl>{c.expected});
    }
    EXPECT_TRUE(box.isVisible());
}

} // namespace
