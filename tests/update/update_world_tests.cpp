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

// Every test here runs against a world that publishes one program file, while hosts routes only
// UpdateHost to that world. FetchUpdateDescriptor judges a local file against the published build,
// DownloadUpdate fetches it into folder, and the world's journal shows which requests were really
// made.
class UpdateWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The literal is split after \x7f because E is a hex digit and would otherwise join the
        // escape. 24 bytes repeated 20000 times give a file of 480000 bytes.
        program = QByteArray("\x7f"
                             "ELF the published build ",
                             24)
                      .repeated(20000);
        // The same file serves as the published build and as the running program, which is what
        // makes the check answer Current.
        programFile = dir.filePath(QStringLiteral("tallo"));
        ASSERT_TRUE(WriteFileBytes(programFile, program));
        WorldOptions options;
        options.holdClock = true;
        options.programFile = programFile;
        world = std::make_unique<GameWorld>(options);
        QString error;
        // A failed assertion in SetUp keeps the test body from running, so no test uses a world
        // that did not start.
        ASSERT_TRUE(world->start(&error)) << error.toStdString();
        hosts.set(QStringLiteral("UpdateHost"), world->host(QStringLiteral("UpdateHost")));
        folder = dir.filePath(QStringLiteral("install"));
        QDir().mkpath(folder);
    }

    // Queues a fault for a single request: with times at 1, the next request to the endpoint uses
    // it up and the one after gets the normal answer.
    void fault(FaultKind kind, const QString& endpoint)
    {
        Fault f;
        f.listener = QStringLiteral("UpdateHost");
        f.endpoint = endpoint;
        f.kind = kind;
        f.times = 1;
        world->addFault(f);
    }

    ScopedDataRoot dataRoot; // the update check keeps the program's digest in the data folder
    // Declared before world, so the world is destroyed first and its program file is still there
    // until then.
    QTemporaryDir dir;
    QByteArray program;
    QString programFile;
    QString folder;
    std::unique_ptr<GameWorld> world;
    HostSettings hosts;
};

TEST_F(UpdateWorldTest, PublishedBuildIsCurrent)
{
    const UpdateCheckResult result = FetchUpdateDescriptor(hosts, programFile);
    EXPECT_EQ(result.outcome, UpdateCheckResult::Current);
    EXPECT_EQ(result.FileVer, QStringLiteral("1.0.0"));
    EXPECT_EQ(result.FileUrl, QStringLiteral("tallo"));
    EXPECT_EQ(result.FileOther, QStringLiteral("1"));

    const auto requests = world->journal().byEndpoint(QStringLiteral("/mq/tallo.xml"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, QStringLiteral("GET"));
    EXPECT_EQ(requests[0].version, QStringLiteral("HTTP/1.1"));
    EXPECT_EQ(requests[0].target, QStringLiteral("/mq/tallo.xml"));
    // A plain client: nothing of its own beyond what HTTP needs.
    EXPECT_TRUE(requests[0].header(QStringLiteral("User-Agent")).isEmpty());
    EXPECT_TRUE(requests[0].header(QStringLiteral("Cookie")).isEmpty());
    EXPECT_TRUE(requests[0].header(QStringLiteral("Accept-Encoding")).isEmpty());
}

TEST_F(UpdateWorldTest, AnotherBuildIsNotCurrent)
{
    const QString other = dir.filePath(QStringLiteral("older"));
    // Seven extra bytes are enough to make this file differ from the published one.
    WriteFileBytes(other, program + "patched");
    EXPECT_EQ(FetchUpdateDescriptor(hosts, other).outcome, UpdateCheckResult::NotCurrent);
}

TEST_F(UpdateWorldTest, UnusableAnswersFail)
{
    for (const FaultKind kind : {FaultKind::HtmlPage, FaultKind::Status500, FaultKind::CutJson}) {
        SCOPED_TRACE(faultKindName(kind).toStdString());
        // Each round queues one fault and makes one request, so no fault is left over for the next
        // kind or for the final check.
        fault(kind, QStringLiteral("/mq/tallo.xml"));
        EXPECT_EQ(FetchUpdateDescriptor(hosts, programFile).outcome, UpdateCheckResult::Failed);
    }
    // The faults were used up: the same check succeeds again.
    EXPECT_EQ(FetchUpdateDescriptor(hosts, programFile).outcome, UpdateCheckResult::Current);
}

TEST_F(UpdateWorldTest, DownloadSavesThePublishedFile)
{
    // An empty optional stands for the round without a fault, in which the file is sent as it is.
    for (const auto& [name, kind] :
         {std::pair{"plain", std::optional<FaultKind>{}}, std::pair{"gzip", std::optional<FaultKind>{FaultKind::Gzip}},
          std::pair{"deflate", std::optional<FaultKind>{FaultKind::Deflate}}}) {
        SCOPED_TRACE(name);
        // Without this, the file saved by the round before could satisfy the content check even if
        // this download wrote nothing.
        QFile::remove(QDir(folder).filePath(QStringLiteral("tallo")));
        if (kind)
            fault(*kind, QStringLiteral("/mq/tallo"));
        const UpdateCheckResult descriptor = FetchUpdateDescriptor(hosts, programFile);
        const UpdateDownloadResult result = DownloadUpdate(hosts, descriptor.FileUrl, folder);
        ASSERT_EQ(result.outcome, UpdateDownloadResult::Done) << result.error.toStdString();
        EXPECT_EQ(ReadFileBytes(QDir(folder).filePath(QStringLiteral("tallo"))), program);
        const auto requests = world->journal().byEndpoint(QStringLiteral("/mq/tallo"));
        ASSERT_FALSE(requests.empty());
        // The journal keeps growing over the rounds, so the last entry is this round's. Its fault
        // name proves that the compressed answer was really served; the plain round expects an
        // empty name.
        EXPECT_EQ(requests.back().fault, kind ? faultKindName(*kind) : QString());
    }
}

TEST_F(UpdateWorldTest, DownloadOfAnUnknownFileFails)
{
    // The file is there beforehand to show that a failed download neither empties, replaces nor
    // removes what the folder already holds under that name.
    WriteFileBytes(QDir(folder).filePath(QStringLiteral("other.exe")), "kept");
    const UpdateDownloadResult result = DownloadUpdate(hosts, QStringLiteral("other.exe"), folder);
    EXPECT_EQ(result.outcome, UpdateDownloadResult::Failed);
    EXPECT_EQ(ReadFileBytes(QDir(folder).filePath(QStringLiteral("other.exe"))), QByteArray("kept"));
}

} // namespace
