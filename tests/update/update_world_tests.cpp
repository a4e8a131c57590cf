// The update check and download against the bundled game world's update server.
#include "TestSupport.h"

#include "GameWorld.h"
#include "update/UpdateCheck.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <optional>
#include <utility>

using namespace tallosim;

namespace {

// Runs the update check and the download against a GameWorld on this machine that publishes a
// program file written by the test itself. The fixture writes that file, starts the world on it
// and points the UpdateHost setting at the world, so each fetch and download goes through the same
// hosts object. A check compares a local file with the published descriptor, and the name found
// there is what a download asks for. Tests then look at the outcome, the saved bytes or the
// world's journal of requests, and can plant a one-time fault beforehand.
class UpdateWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The literal is split after \x7f because a hex escape takes in every hex digit that
        // follows, and the E of ELF is one. 24 bytes repeated 20000 times make a file of 480000
        // bytes.
        program = QByteArray("\x7f"
                             "ELF the published build ",
                             24)
                      .repeated(20000);
        programFile = dir.filePath(QStringLiteral("tallo"));
        ASSERT_TRUE(writeFileBytes(programFile, program));
        WorldOptions options;
        options.holdClock = true;
        options.programFile = programFile;
        world = std::make_unique<GameWorld>(options);
        QString error;
        ASSERT_TRUE(world->start(&error)) << error.toStdString();
        hosts.set(QStringLiteral("UpdateHost"), world->host(QStringLiteral("UpdateHost")));
        folder = dir.filePath(QStringLiteral("install"));
        QDir().mkpath(folder);
    }

    void fault(FaultKind kind, const QString& endpoint)
    {
        Fault f;
        f.listener = QStringLiteral("UpdateHost");
        f.endpoint = endpoint;
        f.kind = kind;
        // One fault spoils one answer, so a test plants it right before the request it is meant
        // for, and the next request to that endpoint is answered normally.
        f.times = 1;
        world->addFault(f);
    }

    ScopedDataRoot dataRoot; // the update check keeps the program's digest in the data folder
    QTemporaryDir dir;
    QByteArray program;
    QString programFile;
    QString folder;
    // Declared after dir, so it is destroyed first: the world is gone before the folder holding
    // its program file is removed.
    std::unique_ptr<GameWorld> world;
    HostSettings hosts;
};

TEST_F(UpdateWorldTest, PublishedBuildIsCurrent)
{
    const UpdateCheckResult result = fetchUpdateDescriptor(hosts, programFile);
    EXPECT_EQ(result.outcome, UpdateCheckResult::Current);
    EXPECT_EQ(result.FileVer, QStringLiteral("1.0.0"));
    EXPECT_EQ(result.FileUrl, QStringLiteral("tallo"));
    EXPECT_EQ(result.FileOther, QStringLiteral("1"));

    const auto requests = world->journal().byEndpoint(QStringLiteral("/mq/tallo.xml"));
    // Fatal on a mismatch, since the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, QStringLiteral("GET"));
    EXPECT_EQ(requests[0].version, QStringLiteral("HTTP/1.1"));
    EXPECT_EQ(requests[0].target, QStringLiteral("/mq/tallo.xml"));
    // A plain client: nothing of its own beyond what HTTP needs.
    EXPECT_TRUE(requests[0].header(QStringLiteral("User-Agent")).isEmpty());
    EXPECT_TRUE(requests[0].header(QStringLiteral("Cookie")).isEmpty());
    // No encoding is asked for, yet DownloadSavesThePublishedFile shows that a gzip or deflate
    // answer is still unpacked.
    EXPECT_TRUE(requests[0].header(QStringLiteral("Accept-Encoding")).isEmpty());
}

TEST_F(UpdateWorldTest, AnotherBuildOfThisVersionIsNoUpdate)
{
    const QString other = dir.filePath(QStringLiteral("older"));
    // Seven extra bytes change the contents while the published version stays 1.0.0, so the
    // outcome is OtherBuild and not NotCurrent.
    writeFileBytes(other, program + "patched");
    EXPECT_EQ(fetchUpdateDescriptor(hosts, other).outcome, UpdateCheckResult::OtherBuild);
}

// Each program reads a descriptor of its own, which names its own file and serves it; a newer version
// published is an update for both.
TEST(UpdateWorldDescriptors, EachProgramHasItsOwnDescriptorAndFile)
{
    ScopedDataRoot dataRoot;
    QTemporaryDir dir;
    const QString window = dir.filePath(QStringLiteral("tallo"));
    const QString headless = dir.filePath(QStringLiteral("tallo-headless"));
    ASSERT_TRUE(writeFileBytes(window, QByteArray("the window program ").repeated(1000)));
    ASSERT_TRUE(writeFileBytes(headless, QByteArray("the program without a window ").repeated(1000)));
    for (const QString& version : {QStringLiteral("1.0.0"), QStringLiteral("1.0.1")}) {
        SCOPED_TRACE(version.toStdString());
        WorldOptions options;
        options.holdClock = true;
        options.programFile = window;
        options.headlessProgramFile = headless;
        options.programVersion = version;
        GameWorld world(options);
        QString error;
        ASSERT_TRUE(world.start(&error)) << error.toStdString();
        HostSettings hosts;
        hosts.set(QStringLiteral("UpdateHost"), world.host(QStringLiteral("UpdateHost")));
        // The files stay the same in both passes and only the published version changes. 1.0.0
        // therefore gives Current, while 1.0.1 gives NotCurrent for the very same bytes.
        const auto expected =
            version == QStringLiteral("1.0.0") ? UpdateCheckResult::Current : UpdateCheckResult::NotCurrent;

        const UpdateCheckResult own = fetchUpdateDescriptor(hosts, headless, HeadlessDescriptorPath);
        EXPECT_EQ(own.outcome, expected);
        EXPECT_EQ(own.FileUrl, QStringLiteral("tallo-headless"));
        EXPECT_EQ(own.FileVer, version);
        EXPECT_EQ(fetchUpdateDescriptor(hosts, window, WindowDescriptorPath).outcome, expected);
        // Without a path argument the check reads the window program's descriptor.
        EXPECT_EQ(fetchUpdateDescriptor(hosts, window).FileUrl, QStringLiteral("tallo"));
        // The other program's descriptor names the other file.
        EXPECT_NE(fetchUpdateDescriptor(hosts, headless, WindowDescriptorPath).outcome, UpdateCheckResult::Current);

        // A folder for each version, so the second pass cannot succeed on the file the first one
        // saved.
        const QString folder = dir.filePath(QStringLiteral("download-") + version);
        QDir().mkpath(folder);
        ASSERT_EQ(downloadUpdate(hosts, own.FileUrl, folder).outcome, UpdateDownloadResult::Done);
        EXPECT_EQ(readFileBytes(QDir(folder).filePath(QStringLiteral("tallo-headless"))), readFileBytes(headless));
    }
}

TEST_F(UpdateWorldTest, UnusableAnswersFail)
{
    for (const FaultKind kind : {FaultKind::HtmlPage, FaultKind::Status500, FaultKind::CutJson}) {
        SCOPED_TRACE(faultKindName(kind).toStdString());
        // Used up by the single fetch below; a fault left over would spoil the next pass or the
        // final check.
        fault(kind, QStringLiteral("/mq/tallo.xml"));
        EXPECT_EQ(fetchUpdateDescriptor(hosts, programFile).outcome, UpdateCheckResult::Failed);
    }
    // The faults were used up: the same check succeeds again.
    EXPECT_EQ(fetchUpdateDescriptor(hosts, programFile).outcome, UpdateCheckResult::Current);
}

TEST_F(UpdateWorldTest, DownloadSavesThePublishedFile)
{
    // The optional is spelled out in each pair because the braced list needs elements of one type;
    // the empty one means no fault.
    for (const auto& [name, kind] :
         {std::pair{"plain", std::optional<FaultKind>{}}, std::pair{"gzip", std::optional<FaultKind>{FaultKind::Gzip}},
          std::pair{"deflate", std::optional<FaultKind>{FaultKind::Deflate}}}) {
        SCOPED_TRACE(name);
        // Otherwise the gzip and deflate passes could match the bytes left by the pass before.
        QFile::remove(QDir(folder).filePath(QStringLiteral("tallo")));
        if (kind)
            fault(*kind, QStringLiteral("/mq/tallo"));
        // This reads /mq/tallo.xml, so the fault planted on /mq/tallo is still there for the
        // download.
        const UpdateCheckResult descriptor = fetchUpdateDescriptor(hosts, programFile);
        const UpdateDownloadResult result = downloadUpdate(hosts, descriptor.FileUrl, folder);
        ASSERT_EQ(result.outcome, UpdateDownloadResult::Done) << result.error.toStdString();
        EXPECT_EQ(readFileBytes(QDir(folder).filePath(QStringLiteral("tallo"))), program);
        const auto requests = world->journal().byEndpoint(QStringLiteral("/mq/tallo"));
        ASSERT_FALSE(requests.empty());
        // The journal grows over the passes, so the last entry is this pass's download. It proves
        // that the answer really was encoded; a plain one would give the same bytes.
        EXPECT_EQ(requests.back().fault, kind ? faultKindName(*kind) : QString());
    }
}

TEST_F(UpdateWorldTest, DownloadOfAnUnknownFileFails)
{
    // A file already standing under the requested name: the failed download must neither replace
    // nor empty it.
    writeFileBytes(QDir(folder).filePath(QStringLiteral("other.exe")), "kept");
    const UpdateDownloadResult result = downloadUpdate(hosts, QStringLiteral("other.exe"), folder);
    EXPECT_EQ(result.outcome, UpdateDownloadResult::Failed);
    EXPECT_EQ(readFileBytes(QDir(folder).filePath(QStringLiteral("other.exe"))), QByteArray("kept"));
}

} // namespace
