// The flows behind the Start/Stop button and a sign-in, without a window.
#include "ManualClock.h"
#include "TestSupport.h"

#include "settings/SettingsFiles.h"
#include "worker/TalloSession.h"
#include "worker/UnitTalThread.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using StartAction = TalloSession::StartAction;

class SessionTest : public ::testing::Test {
protected:
    SessionTest() : session(clock, HostSettings{}) { clock.setOnChange(WakeEventLoop); }
    ~SessionTest() override
    {
        session.StopWorker();
        clock.setOnChange({});
    }

    void writeTimingFile()
    {
        QString error;
        ASSERT_TRUE(SettingsFiles::SaveTimeSettings(session.CurrentQQ(), TimeSettings{}, &error))
            << error.toStdString();
    }

    ScopedDataRoot dataRoot;
    ManualClock clock;
    TalloSession session;
};

TEST_F(SessionTest, StartBeforeSignInDoesNothing)
{
    EXPECT_EQ(session.ButtonStartClick(), StartAction::Nothing);
    EXPECT_EQ(session.store().startCaption(), QStringLiteral("开始"));
    EXPECT_FALSE(session.SignedIn());
}

TEST_F(SessionTest, StartWithoutTimingFileAsksForTheTimingDialog)
{
    ASSERT_TRUE(session.AfterSignIn(QStringLiteral("10001"), QString(), true));
    EXPECT_EQ(session.ButtonStartClick(), StartAction::OpenTimingDialog);
    EXPECT_EQ(session.store().startCaption(), QStringLiteral("开始"));
    EXPECT_FALSE(session.Worker()->hasStarted());
}

TEST_F(SessionTest, SignInWithoutTheGameBoxHasNoWorkerToStart)
{
    ASSERT_TRUE(session.AfterSignIn(QStringLiteral("10001"), QString(), false));
    writeTimingFile();
    EXPECT_EQ(session.Worker(), nullptr);
    EXPECT_EQ(session.ButtonStartClick(), StartAction::Nothing);
}

TEST_F(SessionTest, SignInLoadsTheAccountsSettings)
{
    TimeSettings timing;
    timing.TimeScan = 33;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QStringLiteral("10002"), timing));
    ASSERT_TRUE(session.AfterSignIn(QStringLiteral("10002"), QString(), false));
    EXPECT_EQ(session.CurrentQQ(), QStringLiteral("10002"));
    EXPECT_EQ(session.timeSettings.get().TimeScan, 33);
    EXPECT_EQ(session.configSettings.get().LogClean, 4); // no options file: its defaults
}

TEST_F(SessionTest, TheCaptionRecordsWhetherTheWorkerRuns)
{
    ASSERT_TRUE(session.AfterSignIn(QStringLiteral("10001"), QString(), true));
    writeTimingFile();
    EXPECT_EQ(session.ButtonStartClick(), StartAction::Started);
    EXPECT_EQ(session.store().startCaption(), QStringLiteral("停止"));
    EXPECT_EQ(session.ButtonStartClick(), StartAction::Stopped); // returns once the worker has paused
    EXPECT_EQ(session.store().startCaption(), QStringLiteral("开始"));
    EXPECT_TRUE(session.Worker()->isPaused());
    EXPECT_EQ(session.ButtonStartClick(), StartAction::Started);
}

TEST_F(SessionTest, ASecondSignInReplacesARunningWorker)
{
    ASSERT_TRUE(session.AfterSignIn(QStringLiteral("10001"), QString(), true));
    writeTimingFile();
    ASSERT_EQ(session.ButtonStartClick(), StartAction::Started);
    ASSERT_TRUE(ProcessEventsUntil([&] { return session.store().status() == QStringLiteral("开始执行策略."); },
                                   "the first pass to begin"));
    int replaced = 0;
    QObject::connect(&session, &TalloSession::workerReplaced, [&] { ++replaced; });

    ASSERT_TRUE(session.AfterSignIn(QStringLiteral("10001"), QString(), true));
    EXPECT_EQ(replaced, 1);
    ASSERT_NE(session.Worker(), nullptr);
    EXPECT_FALSE(session.Worker()->hasStarted());
    // The caption is left as it was: the first press only stops, the second starts the new worker.
    EXPECT_EQ(session.store().startCaption(), QStringLiteral("停止"));
    EXPECT_EQ(session.ButtonStartClick(), StartAction::Stopped);
    EXPECT_FALSE(session.Worker()->hasStarted());
    EXPECT_EQ(session.ButtonStartClick(), StartAction::Started);
    EXPECT_TRUE(session.Worker()->hasStarted());
}

TEST_F(SessionTest, AnUnsafeAccountNeverNamesAFile)
{
    QString error;
    EXPECT_FALSE(session.AfterSignIn(QStringLiteral("../../etc"), QString(), true, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(session.Worker(), nullptr); // the steps after the failed settings load are not carried out
    EXPECT_FALSE(session.TimingFileExists());
    EXPECT_FALSE(session.SaveTimeSettings(&error));
    EXPECT_FALSE(QFileInfo::exists(dataRoot.path() + QStringLiteral("/../etc")));
}

} // namespace
