// The first sign-in of the program without a window when the account must type a picture code, as a user
// service makes it (standard input empty, no terminal): the code is taken from the file its status record
// names, where the dashboard writes what is typed into its page.
#include "TestSupport.h"
#include "TestWorld.h"

#include "app/HeadlessRunner.h"
#include "settings/SettingsFiles.h"
#include "state/StatusRecord.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

TEST(FirstPictureCode, TheCodeComesFromTheFileTheRecordNames)
{
    {
        ScopedDataRoot dataRoot;
        tallosim::WorldOptions options;
        options.programFile = QStringLiteral(TALLO_HEADLESS_BINARY);
        const QString hostsFile = dataRoot.file(QStringLiteral("hosts.xml"));
        const std::unique_ptr<tallosim::GameWorld> world = startTestWorld(options, hostsFile);
        ASSERT_TRUE(world);
        const QString account = world->codeAccount();
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(account, quickTimings()));

        QProcess tallo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TALLO_PASSWORD"), world->codePassword());
        tallo.setProcessEnvironment(environment);
        tallo.start(QStringLiteral(TALLO_HEADLESS_BINARY),
                    {QStringLiteral("--qq"), account, QStringLiteral("--passes"), QStringLiteral("1"),
                     QStringLiteral("--hosts"), hostsFile, QStringLiteral("--data-dir"), dataRoot.path()});
        ASSERT_TRUE(tallo.waitForStarted(TestWaitLimitMs));
        const auto ended = qScopeGuard([&] {
            tallo.kill();
            tallo.waitForFinished(TestWaitLimitMs);
        });
        tallo.closeWriteChannel(); // nobody at a terminal: standard input ends at once

        // The line naming the code file comes after the picture is saved and the record says the program
        // waits for it.
        const QByteArray named = QStringLiteral("picture-code-%1.txt").arg(account).toUtf8();
        QByteArray err;
        tallo.setReadChannel(QProcess::StandardError);
        QDeadlineTimer deadline(TestWaitLimitMs);
        while (!err.contains(named) && !deadline.hasExpired() &&
               tallo.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            err += tallo.readAllStandardError();
        ASSERT_TRUE(err.contains(named)) << "no line naming the code file: " << err.toStdString();
        const QString code = world->pictureCode(account);
        ASSERT_FALSE(code.isEmpty());

        const std::optional<StatusRecord> record = StatusRecord::load(StatusRecord::fileFor(dataRoot.path(), account));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->state, StatusRecord::State::PictureCode);
        ASSERT_FALSE(record->codeFile.isEmpty());
        EXPECT_TRUE(QFile::exists(record->picture));
        {
            QSaveFile file(record->codeFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(code.toUtf8() + '\n');
            ASSERT_TRUE(file.commit());
        }
        ASSERT_TRUE(tallo.waitForFinished(120000)) << "the pass did not end";
        err += tallo.readAllStandardError();
        EXPECT_EQ(tallo.exitCode(), HeadlessRunner::Ok) << err.toStdString();
        EXPECT_TRUE(tallo.readAllStandardOutput().contains(QByteArray("[系统]读取个人信息成功。")));
        EXPECT_FALSE(QFile::exists(record->codeFile)) << "a code once taken is not taken again";
        EXPECT_FALSE(QFile::exists(record->picture));
    }
}

} // namespace
