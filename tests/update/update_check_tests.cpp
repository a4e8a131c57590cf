// The update check against a loopback server: the three outcomes, the descriptor's reading rules,
// and the download with its file handling.
#include "Compression.h"
#include "RawHttpServer.h"
#include "TestSupport.h"
#include "UpdateTestServer.h"

#include "update/UpdateCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using tallosim::compressBytes;
using tallosim::compressGenerated;
using tallosim::deflateBytes;
using tallosim::gzipBytes;
using tallosim::PieceFill;
// In zlib's convention 15 is the largest window, 32 KiB, and adding 16 selects the gzip wrapper.
// The -15 passed to compressBytes below selects bare deflate with no wrapper at all.
constexpr int GzipBits = 15 + 16;
constexpr int FastestLevel = 1; // the large generated files compress in a moment

// The texts go in unescaped, so a caller can pass anything, a trailing space or an empty text
// included. All four elements are written each time and in one order; cases that need one missing,
// renamed or nested spell out their own XML.
QByteArray descriptor(const QByteArray& ver, const QByteArray& url, const QByteArray& md5, const QByteArray& other)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tallo>\n  <FileVer>" + ver + "</FileVer>\n  <FileUrl>" + url +
           "</FileUrl>\n  <FileMd5>" + md5 + "</FileMd5>\n  <FileOther>" + other + "</FileOther>\n</tallo>\n";
}

// The status is a parameter so that a faultless descriptor can be sent with 404 or 500, which
// shows that the status alone fails the check.
TestReply xmlReply(const QByteArray& body, int status = 200)
{
    TestReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = "text/xml; charset=utf-8";
    return reply;
}

class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckTest()
    {
        programFile = dir.filePath(QStringLiteral("tallo"));
        writeFileBytes(programFile, QByteArray("the running program\n").repeated(100));
        // The digest is taken from the file as read back, not from the literal, so it matches the
        // bytes that the check finds on disk.
        digest = QCryptographicHash::hash(readFileBytes(programFile), QCryptographicHash::Md5).toHex();
        hosts.set(QStringLiteral("UpdateHost"), server.host());
    }

    // The reply has to be in place before the fetch, which returns only when the outcome is known.
    // Tests that loop over cases call this repeatedly and rely on a later reply replacing the
    // earlier one for the same path.
    UpdateCheckResult check(const TestReply& reply)
    {
        server.set("/mq/tallo.xml", reply);
        return fetchUpdateDescriptor(hosts, programFile);
    }

    ScopedDataRoot dataRoot; // the update check keeps the program's digest in the data folder
    QTemporaryDir dir;
    QString programFile;
    QByteArray digest; // lower-case hex
    UpdateTestServer server;
    HostSettings hosts;
};

// The table fixes the order of the decision. A reply that is not a complete 200 answer with all
// four elements directly under the root is Failed. After that a newer version is NotCurrent even
// when the digest matches, the same version with the same digest is Current, and what remains is
// OtherBuild.
TEST_F(UpdateCheckTest, DescriptorOutcomes)
{
    struct Case {
        const char* name;
        TestReply reply;
        UpdateCheckResult::Outcome expected;
    };
    const QByteArray md5 = digest;
    // "1.0.0 " with the right digest ends as OtherBuild because compareVersions gives no result
    // for a text with a trailing space, so it is neither equal nor newer. The oversized case puts
    // 2 MiB of spaces before the closing tag: it is still well-formed XML with the right texts, so
    // only its size can fail it.
    const std::vector<Case> cases = {
        {"same version and digest", xmlReply(descriptor("1.0.0", "tallo", md5, "1")), UpdateCheckResult::Current},
        {"digest in upper case", xmlReply(descriptor("1.0.0", "tallo", md5.toUpper(), "0")),
         UpdateCheckResult::Current},
        {"element names in another letter case",
         xmlReply("<tallo><FILEVER>1.0.0</FILEVER><fileurl>tallo</fileurl><FileMD5>" + md5 +
                  "</FileMD5><fileOther/></tallo>"),
         UpdateCheckResult::Current},
        // Only a newer version is an update; another file of this version (or an older one) is not.
        {"same version, another digest", xmlReply(descriptor("1.0.0", "tallo", QByteArray(32, 'a'), "1")),
         UpdateCheckResult::OtherBuild},
        {"older version, another digest", xmlReply(descriptor("0.9.9", "tallo", QByteArray(32, 'a'), "1")),
         UpdateCheckResult::OtherBuild},
        {"newer version, another digest", xmlReply(descriptor("1.0.1", "tallo", QByteArray(32, 'a'), "1")),
         UpdateCheckResult::NotCurrent},
        {"newer version, same digest", xmlReply(descriptor("1.0.1", "tallo", md5, "1")), UpdateCheckResult::NotCurrent},
        {"a fourth part makes it newer", xmlReply(descriptor("1.0.0.1", "tallo", md5, "1")),
         UpdateCheckResult::NotCurrent},
        {"version compared exactly", xmlReply(descriptor("1.0.0 ", "tallo", md5, "1")), UpdateCheckResult::OtherBuild},
        {"empty version", xmlReply(descriptor("", "tallo", md5, "1")), UpdateCheckResult::OtherBuild},
        {"FileOther missing",
         xmlReply("<tallo><FileVer>1.0.0</FileVer><FileUrl>tallo</FileUrl><FileMd5>" + md5 + "</FileMd5></tallo>"),
         UpdateCheckResult::Failed},
        {"FileVer missing",
         xmlReply("<tallo><FileUrl>tallo</FileUrl><FileMd5>" + md5 + "</FileMd5><FileOther>1</FileOther></tallo>"),
         UpdateCheckResult::Failed},
        {"elements below the root's children do not count",
         xmlReply("<tallo><info><FileVer>1.0.0</FileVer><FileUrl>tallo</FileUrl><FileMd5>" + md5 +
                  "</FileMd5><FileOther>1</FileOther></info></tallo>"),
         UpdateCheckResult::Failed},
        {"an HTML page", xmlReply("<html><head><title>502</title></head><body><p>Bad gateway</body></html>"),
         UpdateCheckResult::Failed},
        {"well-formed HTML", xmlReply("<html><body><h1>Not here</h1></body></html>"), UpdateCheckResult::Failed},
        {"not XML at all", xmlReply("FileVer=1.0.0\nFileMd5=" + md5), UpdateCheckResult::Failed},
        {"empty answer", xmlReply(""), UpdateCheckResult::Failed},
        {"good descriptor with status 404", xmlReply(descriptor("1.0.0", "tallo", md5, "1"), 404),
         UpdateCheckResult::Failed},
        {"good descriptor with status 500", xmlReply(descriptor("1.0.0", "tallo", md5, "1"), 500),
         UpdateCheckResult::Failed},
        {"cut descriptor",
         [&] {
             TestReply r = xmlReply(descriptor("1.0.0", "tallo", md5, "1"));
             // The XML arrives whole but the connection drops 100 bytes short of the announced
             // length. A check that parsed whatever came in would call this Current; it must
             // notice the broken transfer first.
             r.declaredLength = r.body.size() + 100;
             return r;
         }(),
         UpdateCheckResult::Failed},
        {"an answer far larger than any descriptor",
         xmlReply(descriptor("1.0.0", "tallo", md5, "1")
                      .replace("</tallo>", QByteArray(QByteArray(2 << 20, ' ') + "</tallo>"))),
         UpdateCheckResult::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the trace
        // above names the case that failed.
        EXPECT_EQ(check(c.reply).outcome, c.expected);
    }
}

// The texts must come back exactly as published. The digest mixes upper and lower case on purpose:
// ignoring case belongs to the comparison and must not alter the stored FileMd5.
TEST_F(UpdateCheckTest, ReadsTheFourTextsAndAsksWithAPlainGet)
{
    const UpdateCheckResult result =
        check(xmlReply(descriptor("2.1.0", "tallo-2.1.0.bin", "0123456789ABCDEF0123456789abcdef", "1")));
    EXPECT_EQ(result.outcome, UpdateCheckResult::NotCurrent);
    EXPECT_EQ(result.FileVer, QStringLiteral("2.1.0"));
    EXPECT_EQ(result.FileUrl, QStringLiteral("tallo-2.1.0.bin"));
    EXPECT_EQ(result.FileMd5, QStringLiteral("0123456789ABCDEF0123456789abcdef"));
    EXPECT_EQ(result.FileOther, QStringLiteral("1"));

    const auto seen = server.requests();
    // ASSERT, because the lines below index seen[0]. The size also proves that one check makes one
    // request, with no probe or retry.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/mq/tallo.xml");
    // Header names are recorded in lower case, so the lookups have to be in lower case too; any
    // other spelling would count 0 whatever was sent.
    EXPECT_EQ(seen[0].headers.count("user-agent"), 0u);
    EXPECT_EQ(seen[0].headers.count("cookie"), 0u);
    EXPECT_EQ(seen[0].headers.count("referer"), 0u);
}

// The root here is named d, so the outcome also shows that the root's name does not matter, only
// the names of its children.
TEST_F(UpdateCheckTest, CdataAndEmptyElementsAreTexts)
{
    const UpdateCheckResult result =
        check(xmlReply("<d><FileVer><![CDATA[1.0.0]]></FileVer><FileUrl>t</FileUrl><FileMd5>" + digest +
                       "</FileMd5><FileOther/></d>"));
    EXPECT_EQ(result.outcome, UpdateCheckResult::Current);
    // In Qt a null QString equals an empty one, so this accepts either. The element is present but
    // empty, which is a valid text, unlike the missing FileOther in DescriptorOutcomes, which
    // fails.
    EXPECT_EQ(result.FileOther, QString());
}

TEST_F(UpdateCheckTest, UnreachableServerFails)
{
    HostSettings nowhere;
    nowhere.set(QStringLiteral("UpdateHost"), UpdateTestServer::unreachableHost());
    EXPECT_EQ(fetchUpdateDescriptor(nowhere, programFile).outcome, UpdateCheckResult::Failed);
}

// Parts are compared as numbers, so 1.0.10 is above 1.0.9 although it sorts lower as text, and
// missing parts count as zero, so 1.0 equals 1.0.0. A part that is empty, signed, not all digits
// or too large for a number gives nullopt, which callers must keep apart from 0, "equal".
TEST(CompareVersions, NumbersPartByPartAndNothingElse)
{
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> expected;
    };
    const std::vector<Case> cases = {
        {"1.0.0", "1.0.0", 0},
        {"1.0", "1.0.0", 0},
        {"1.0.1", "1.0.0", 1},
        {"1.0.0", "1.0.1", -1},
        {"1.0.10", "1.0.9", 1},
        {"2", "1.99.99", 1},
        {"01.0.0", "1.0.0", 0},
        {"", "1.0.0", std::nullopt},
        {"1.0.0 ", "1.0.0", std::nullopt},
        {"v1.0.1", "1.0.0", std::nullopt},
        {"1..0", "1.0.0", std::nullopt},
        {"1.0.-1", "1.0.0", std::nullopt},
        {"1.0.99999999999999999999999", "1.0.0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        // The result is compared with exactly 1, 0 or -1, so returning some other positive or
        // negative number would fail here.
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected);
    }
}

// Both slash and backslash separate components, whichever comes last: "a/b\c.exe" and "a\b/c.exe"
// both give "c.exe". A name that ends in a separator, or whose last component is "." or "..",
// gives an empty result, which downloadUpdate refuses as CannotCreate.
TEST(UpdateFileName, KeepsOnlyTheLastNameComponent)
{
    struct Case {
        const char* fileUrl;
        const char* expected;
    };
    const Case cases[] = {
        {"tallo", "tallo"},
        {"../../evil", "evil"},
        {"a/b\\c.exe", "c.exe"},
        {"a\\b/c.exe", "c.exe"},
        {"/etc/passwd", "passwd"},
        {"dir/", ""},
        {"..", ""},
        {"x/..", ""},
        {"x\\.", ""},
        {"", ""},
        {"新版本.exe", "新版本.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileUrl);
        // UTF-8 on both sides, because one case has a name outside Latin-1.
        EXPECT_EQ(updateFileName(QString::fromUtf8(c.fileUrl)), QString::fromUtf8(c.expected));
    }
}

// --- download ---

class DownloadTest : public ::testing::Test {
protected:
    // Sets up a program folder with an old file in it and callbacks that record what the download
    // reports. The folder lies one level inside the temporary root so that a test can also look at
    // what surrounds it. The callbacks capture this and write to fixture members, so they are
    // valid only as long as the fixture.
    DownloadTest()
    {
        folder = root.path() + QStringLiteral("/program");
        QDir().mkpath(folder);
        target = folder + QStringLiteral("/tallo-new");
        writeFileBytes(target, oldBytes);
        hosts.set(QStringLiteral("UpdateHost"), server.host());
        // 300 KiB of random bytes do not compress, so a gzip body stays about as large as the
        // file. Cutting such a body at 1000 bytes therefore really cuts the stream.
        newBytes.resize(300 * 1024);
        for (qsizetype i = 0; i < newBytes.size(); ++i)
            newBytes[i] = char(QRandomGenerator::global()->bounded(256));
        events.begin = [this](qint64 total) { begins.push_back(total); };
        // The old file is read back on each call, in the middle of the transfer, which catches a
        // download that writes straight into the target. The result goes into a flag that the test
        // examines once the download has returned.
        events.progress = [this](qint64 bytes) {
            progress.push_back(bytes);
            // Until the transfer is complete the old file stays whole where it was.
            if (readFileBytes(target) != oldBytes)
                oldFileTouchedDuringTransfer = true;
        };
        events.end = [this] { ++ends; };
    }

    // Uses the default limits; tests that set their own bounds or another folder call
    // downloadUpdate directly.
    UpdateDownloadResult download(const QString& fileUrl) { return downloadUpdate(hosts, fileUrl, folder, events); }

    // Hidden entries and folders are listed too, so a leftover temporary file shows up even if its
    // name begins with a dot. Sorting by name lets the tests compare against a fixed list.
    QStringList folderEntries() const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    // Checks everything a failed download must leave alone. It expects the target to hold oldBytes
    // and ends to be 0 before the download starts, so a loop has to restore both for each case,
    // and the folder may hold nothing besides tallo-new. It does not look at begins or progress,
    // since a transfer may fail after both were reported.
    void expectFailureLeftOldFile(const UpdateDownloadResult& result)
    {
        EXPECT_EQ(result.outcome, UpdateDownloadResult::Failed);
        EXPECT_EQ(readFileBytes(target), oldBytes);
        EXPECT_EQ(ends, 0);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("tallo-new")}) << "no temporary file left behind";
    }

    QTemporaryDir root;
    QString folder;
    QString target;
    const QByteArray oldBytes = "the old program";
    QByteArray newBytes;
    UpdateTestServer server;
    HostSettings hosts;
    UpdateDownloadEvents events;
    std::vector<qint64> begins;
    std::vector<qint64> progress;
    int ends = 0;
    bool oldFileTouchedDuringTransfer = false;
};

TEST_F(DownloadTest, CompleteTransferReplacesTheOldFile)
{
    TestReply reply;
    reply.body = newBytes;
    server.set("/mq/tallo-new", reply);

    // The program file is executable and must stay so once replaced.
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // Set before the download, since the new file has to take these permissions over from the file
    // it replaces.
    ASSERT_TRUE(QFile::setPermissions(target, executable));

    const UpdateDownloadResult result = download(QStringLiteral("tallo-new"));
    ASSERT_EQ(result.outcome, UpdateDownloadResult::Done) << result.error.toStdString();
    EXPECT_EQ(result.filePath, target);
    EXPECT_EQ(readFileBytes(target), newBytes);
    // The mask is needed because Qt may also report the current user's own rights as extra flags.
    // Only the bits set above have to survive.
    EXPECT_EQ(QFile::permissions(target) & executable, executable);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("tallo-new")});
    EXPECT_FALSE(oldFileTouchedDuringTransfer);

    // Comparing the whole vector checks two things at once: begin was called exactly once, and
    // with the announced size, 307200.
    EXPECT_EQ(begins, std::vector<qint64>{newBytes.size()});
    ASSERT_FALSE(progress.empty());
    // Equal neighbours pass; only a count that goes backwards fails. The last value has to be the
    // full size, so the end of the body is reported as well.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), newBytes.size());
    EXPECT_EQ(ends, 1);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/mq/tallo-new");
}

// Whatever the encoding, the saved file is the inflated one. The total passed to begin is the
// Content-Length, which counts compressed bytes, and is 0 when the answer carries no length.
TEST_F(DownloadTest, CompressedAndUnsizedAnswersAreSavedPlain)
{
    struct Case {
        const char* name;
        TestReply reply;
        qint64 announcedTotal;
    };
    TestReply gzip;
    gzip.body = gzipBytes(newBytes);
    gzip.encoding = "gzip";
    TestReply deflate;
    deflate.body = deflateBytes(newBytes);
    deflate.encoding = "deflate";
    TestReply xGzip = gzip;
    xGzip.encoding = "x-gzip";
    TestReply rawDeflate;
    // Bare deflate without the zlib header and checksum. Some servers send this under the name
    // "deflate", so under that label both forms have to be accepted.
    rawDeflate.body = compressBytes(newBytes, -15);
    rawDeflate.encoding = "deflate";
    TestReply chunkedGzip = gzip;
    chunkedGzip.chunked = true;
    TestReply chunked;
    chunked.body = newBytes;
    chunked.chunked = true;
    const std::vector<Case> cases = {
        {"gzip", gzip, gzip.body.size()},
        {"x-gzip", xGzip, xGzip.body.size()},
        {"deflate", deflate, deflate.body.size()},
        {"raw deflate labelled deflate", rawDeflate, rawDeflate.body.size()},
        {"gzip without Content-Length", chunkedGzip, 0},
        {"no Content-Length", chunked, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case has left newBytes in the target. Without this reset a later case could
        // pass without saving anything. progress is not cleared, so it is not examined here.
        writeFileBytes(target, oldBytes);
        begins.clear();
        ends = 0;
        server.set("/mq/tallo-new", c.reply);
        const UpdateDownloadResult result = download(QStringLiteral("tallo-new"));
        EXPECT_EQ(result.outcome, UpdateDownloadResult::Done) << result.error.toStdString();
        EXPECT_EQ(readFileBytes(target), newBytes);
        EXPECT_EQ(begins, std::vector<qint64>{c.announcedTotal});
        EXPECT_EQ(ends, 1);
    }
}

// Each reply has one defect, and in each case the old file must survive with no temporary file
// beside it. Where possible the body is otherwise good, so that only the defect itself can cause
// the failure.
TEST_F(DownloadTest, FailedTransfersLeaveTheOldFile)
{
    struct Case {
        const char* name;
        TestReply reply;
    };
    TestReply cut;
    cut.body = newBytes.left(100 * 1024);
    // 102400 bytes arrive of 307200 announced, then the connection drops.
    cut.declaredLength = newBytes.size();
    TestReply missing;
    missing.status = 404;
    missing.body = "<html>not found</html>";
    TestReply serverError;
    serverError.status = 500;
    serverError.body = newBytes;
    TestReply brokenGzip;
    // The Content-Length fits these 1000 bytes, so the transfer itself looks complete. Only the
    // gzip stream, which never reaches its end, gives the cut away.
    brokenGzip.body = gzipBytes(newBytes).left(1000);
    brokenGzip.encoding = "gzip";
    TestReply redirectPage;
    redirectPage.status = 302;
    redirectPage.contentType = "text/html";
    redirectPage.body = "<html><a href=\"/mq/elsewhere\">moved</a></html>";
    TestReply notModified;
    notModified.status = 304;
    TestReply movedWithTheFile;
    movedWithTheFile.status = 301;
    // The body is the whole new file, so a download that judged by content instead of status would
    // wrongly succeed.
    movedWithTheFile.body = newBytes;
    // Status 200 with no bytes. Taking it as complete would replace the program with an empty
    // file.
    TestReply empty;
    TestReply unknownEncoding;
    unknownEncoding.body = newBytes;
    unknownEncoding.encoding = "br";
    // Bytes that happen to begin with a whole raw deflate stream: read as deflate they give "hello".
    const QByteArray helloThenOther = compressBytes("hello", -15) + newBytes;
    // A decoder that tried raw deflate on anything it did not recognise would read "hello" and
    // report success. An unknown encoding name must fail whatever the bytes look like.
    TestReply unknownThatInflates;
    unknownThatInflates.body = helloThenOther;
    unknownThatInflates.encoding = "br";
    // The same bytes under a label that is understood. The stream ends after "hello" with 300 KiB
    // still to come, so reaching the end of the stream is not enough: it must also be the end of
    // the body.
    TestReply deflateThenOther = unknownThatInflates;
    deflateThenOther.encoding = "deflate";
    TestReply gzipThenOther;
    gzipThenOther.body = gzipBytes(newBytes) + "and more";
    gzipThenOther.encoding = "gzip";
    // Undoing a single gzip layer would save a file that is itself still a gzip stream, so a list
    // of encodings is refused.
    TestReply gzipTwice;
    gzipTwice.body = gzipBytes(gzipBytes(newBytes));
    gzipTwice.encoding = "gzip, gzip";
    // The tolerance for bare deflate holds only under the label "deflate"; under "gzip" the
    // missing gzip header is an error.
    TestReply rawLabelledGzip;
    rawLabelledGzip.body = compressBytes(newBytes, -15);
    rawLabelledGzip.encoding = "gzip";
    TestReply compress;
    compress.body = newBytes;
    compress.encoding = "compress";
    const std::vector<Case> cases = {
        {"Content-Length larger than the body", cut},
        {"status 404", missing},
        {"status 500 with a body", serverError},
        {"a redirect page (302)", redirectPage},
        {"status 304", notModified},
        {"status 301 carrying the whole file", movedWithTheFile},
        {"gzip stream cut short", brokenGzip},
        {"an encoding nobody can decode", unknownEncoding},
        {"an unknown encoding whose bytes inflate as raw deflate", unknownThatInflates},
        {"compress (LZW)", compress},
        {"deflate followed by other bytes", deflateThenOther},
        {"gzip followed by other bytes", gzipThenOther},
        {"two encodings, gzip twice", gzipTwice},
        {"raw deflate labelled gzip", rawLabelledGzip},
        {"an empty answer", empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT, because if the old file cannot be restored the checks that follow would be about
        // the wrong bytes.
        ASSERT_TRUE(writeFileBytes(target, oldBytes));
        ends = 0;
        server.set("/mq/tallo-new", c.reply);
        expectFailureLeftOldFile(download(QStringLiteral("tallo-new")));
    }
}

// --- large and compressed downloads ---

// A program file that deflate shrinks about forty times: 4 KiB pages of one pattern, each with 64
// bytes and a number of its own. Large on disk, small on the wire, and nothing like a bomb.
void fillPages(qint64 offset, QByteArray& piece)
{
    // A xorshift generator with a fixed seed fills the page once per process. The content is
    // therefore the same on each run, and the compressed body and the expected digest, generated
    // separately, describe the same file.
    static const QByteArray pattern = [] {
        QByteArray page(4096, '\0');
        quint32 x = 2463534242u;
        for (char& c : page) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        return page;
    }();
    // Each byte depends only on its absolute offset, so pieces of any size and alignment join into
    // one file. Offset 4100 is page 1, byte 4, and gets (2654435761 + 4 * 40503) >> 7, cut to its
    // low byte, 229, in whichever piece it falls.
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const qint64 at = offset + i;
        const qint64 page = at / 4096;
        const qint64 inPage = at % 4096;
        char c = pattern[qsizetype(inPage)];
        // The leading 64 bytes vary with the page number, so pages that are swapped, lost or
        // repeated change the digest. The other 4032 repeat the previous page, well inside
        // deflate's 32 KiB window, which is what makes the file shrink.
        if (inPage < 64)
            c = char((page * 2654435761u + quint64(inPage) * 40503u) >> 7);
        piece[i] = c;
    }
}

void fillZeros(qint64, QByteArray& piece)
{
    piece.fill('\0');
}

// Hashes the generated file without ever holding more than one piece of it. The result is 16 raw
// bytes, not hex, as in fileMd5, so the two can be compared directly.
QByteArray generatedMd5(qint64 size, const PieceFill& fill)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray piece;
    for (qint64 offset = 0; offset < size; offset += piece.size()) {
        // The last piece is cut to what remains, and the loop then advances by the size just set,
        // so offset lands exactly on size.
        piece.resize(qsizetype(std::min<qint64>(size - offset, 1 << 20)));
        fill(offset, piece);
        hash.addData(piece);
    }
    return hash.result();
}

// An empty result means the file could not be read. It can never equal a 16-byte digest, so a
// comparison fails instead of passing by accident.
QByteArray fileMd5(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

// Reads one number from the text of /proc/self/status. From a line such as "VmRSS:    12345 kB"
// the field name is cut off, the blanks trimmed, and the part before the next space gives 12345. A
// field that is not there gives -1, which cannot be a real size.
qint64 statusKilobytes(const QByteArray& status, const char* field)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// How far above its resident size at the start the process went while `run` ran, in bytes (the
// kernel's high-water mark is reset first); -1 when this system cannot tell.
qint64 peakMemoryGrowth(const std::function<void()>& run)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing 5 here sets VmHWM back to the current resident size. QFile buffers the
    // write, so the kernel may refuse only at flush, which is why that result is checked too.
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1 || !clear.flush())
        return -1;
    // Read after the reset and right before run, so earlier peaks in this process do not count.
    // The figure covers the whole process, not the download alone, so run should do nothing else.
    const qint64 before = statusKilobytes(readFileBytes(QStringLiteral("/proc/self/status")), "VmRSS:");
    run();
    const qint64 peak = statusKilobytes(readFileBytes(QStringLiteral("/proc/self/status")), "VmHWM:");
    // Both figures are in kB: from 50000 to 53000 gives 3072000 bytes. If either is missing the
    // result is -1, which callers check before they compare with an upper bound, since -1 would
    // pass as "small".
    return before < 0 || peak < 0 ? -1 : (peak - before) * 1024;
}

// 16 MiB: room for buffers, but far less than the 40 MiB and 64 MiB that the bodies below inflate
// to, so keeping the inflated data in memory would exceed it.
constexpr qint64 MemoryAllowance = 16 << 20;

TEST_F(DownloadTest, CompressedFileIsInflatedIntoTheFileAsItArrives)
{
    constexpr qint64 size = 40 << 20;
    TestReply reply;
    reply.body = compressGenerated(size, fillPages, GzipBits, FastestLevel);
    reply.encoding = "gzip";
    ASSERT_FALSE(reply.body.isEmpty());
    // The body must stay under 2 MiB for 40 MiB of file. The memory check then measures how the
    // inflated data is handled, not the size of what was received.
    ASSERT_LT(reply.body.size(), size / 20) << "the fixture is meant to be small on the wire";
    server.set("/mq/tallo-new", reply);

    UpdateDownloadResult result;
    // Only the download runs inside the measurement; the body was built beforehand, and hashing
    // the saved file comes after.
    const qint64 growth = peakMemoryGrowth([&] { result = download(QStringLiteral("tallo-new")); });
    ASSERT_EQ(result.outcome, UpdateDownloadResult::Done) << result.error.toStdString();
    EXPECT_EQ(QFileInfo(target).size(), size);
    EXPECT_EQ(fileMd5(target), generatedMd5(size, fillPages));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("tallo-new")});
    EXPECT_EQ(begins, std::vector<qint64>{reply.body.size()});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), reply.body.size()) << "progress counts the bytes on the wire";
    EXPECT_EQ(ends, 1);
    // Where the peak cannot be read the test fails rather than passing unmeasured. This comes
    // last, so the checks on the file itself are reported in any case.
    ASSERT_GE(growth, 0) << "this system does not show the peak memory of a process";
    EXPECT_LT(growth, MemoryAllowance) << "the download was held in memory";
}

TEST_F(DownloadTest, DecompressionBombFailsEarlyAndLeavesNothing)
{
    // 64 KiB on the wire, 64 MiB of zeros inflated.
    TestReply bomb;
    bomb.body = compressGenerated(qint64(64) << 20, fillZeros, GzipBits, FastestLevel);
    bomb.encoding = "gzip";
    // An empty answer also fails to download, so without this check the test could pass with no
    // bomb in it.
    ASSERT_FALSE(bomb.body.isEmpty());
    server.set("/mq/tallo-new", bomb);

    UpdateDownloadResult result;
    const qint64 growth = peakMemoryGrowth([&] { result = download(QStringLiteral("tallo-new")); });
    // Runs under the default limits: the body is a valid gzip stream of the right length, so it is
    // the limits that must stop it. The old file must be untouched although data had begun to be
    // written out.
    expectFailureLeftOldFile(result);
    EXPECT_FALSE(result.error.isEmpty());
    ASSERT_GE(growth, 0) << "this system does not show the peak memory of a process";
    EXPECT_LT(growth, MemoryAllowance);
}

// Each bound met exactly and overstepped by a byte, with small bounds so the files stay small.
TEST_F(DownloadTest, EachBoundHoldsAndABodyOverItLeavesNothing)
{
    constexpr qint64 size = 3 << 20;
    QByteArray plain(size, '\0');
    fillPages(0, plain);
    TestReply gzip;
    gzip.body = compressGenerated(size, fillPages, GzipBits, FastestLevel);
    gzip.encoding = "gzip";
    ASSERT_FALSE(gzip.body.isEmpty());
    // Integer division rounds down, so the cases use twice and half this value to stay clear of
    // the true ratio. With a ratio of 40, a bound of 80 passes and one of 20 fails.
    const qint64 ratio = size / gzip.body.size();
    TestReply sized;
    sized.body = plain;
    TestReply unsized = sized;
    unsized.chunked = true;
    TestReply unsizedGzip = gzip;
    unsizedGzip.chunked = true;

    // Limits that a case does not name keep their defaults, so each case tests one bound, or two
    // where both are given. errorSays tells which bound stopped the download: the size bounds
    // speak of an upper limit, the inflate ratio of a multiple. The sized and chunked variants
    // show that a bound holds both for an announced length and for bytes counted as they arrive.
    const struct {
        const char* name;
        TestReply reply;
        UpdateDownloadLimits limits;
        const char* errorSays; // nullptr: the download succeeds
    } cases[] = {
        {"inflated file at the bound", gzip, {.maxFileBytes = size}, nullptr},
        {"inflated file a byte over", gzip, {.maxFileBytes = size - 1}, "上限"},
        {"inflated file a byte over, unannounced", unsizedGzip, {.maxFileBytes = size - 1}, "上限"},
        {"ratio within the bound", gzip, {.maxInflateRatio = ratio * 2, .ratioFreeBytes = 0}, nullptr},
        {"ratio over the bound", gzip, {.maxInflateRatio = ratio / 2, .ratioFreeBytes = 0}, "倍"},
        {"compressed body a byte over what may be received", gzip, {.maxReceivedBytes = gzip.body.size() - 1}, "上限"},
        {"plain file at both bounds", sized, {.maxReceivedBytes = size, .maxFileBytes = size}, nullptr},
        {"plain file announced a byte over", sized, {.maxReceivedBytes = size - 1}, "上限"},
        {"plain file a byte over, unannounced", unsized, {.maxReceivedBytes = size - 1}, "上限"},
        {"plain file a byte over the file bound", unsized, {.maxFileBytes = size - 1}, "上限"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFileBytes(target, oldBytes));
        ends = 0;
        server.set("/mq/tallo-new", c.reply);
        const UpdateDownloadResult result =
            downloadUpdate(hosts, QStringLiteral("tallo-new"), folder, events, c.limits);
        if (!c.errorSays) {
            EXPECT_EQ(result.outcome, UpdateDownloadResult::Done) << result.error.toStdString();
            // A file exactly at its bound has to be saved whole, which catches a comparison that
            // is off by one.
            EXPECT_EQ(readFileBytes(target), plain);
            continue;
        }
        expectFailureLeftOldFile(result);
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.errorSays))) << result.error.toStdString();
    }
}

TEST_F(DownloadTest, UnreachableServerLeavesTheOldFile)
{
    hosts.set(QStringLiteral("UpdateHost"), UpdateTestServer::unreachableHost());
    expectFailureLeftOldFile(download(QStringLiteral("tallo-new")));
    // Without an answer there is no size to announce, so begin must not be called.
    EXPECT_TRUE(begins.empty());
}

TEST_F(DownloadTest, ADripFedDownloadEndsAtItsDeadlineAndLeavesTheOldFile)
{
    // The headers at once, then a byte every 200 ms: never silent for long, never done.
    RawHttpServer drip([](const RawHttpServer::Request&) {
        return std::optional<QByteArray>(
            RawHttpServer::answer(200, {"Content-Type: application/octet-stream"}, QByteArray(100000, 'x')));
    });
    // At one byte per 200 ms the 100000 bytes would take over five hours. A timeout that only
    // watches for silence would never fire, so only a deadline for the whole transfer can end it.
    drip.setDrip(200);
    hosts.set(QStringLiteral("UpdateHost"), drip.hostPort());
    UpdateDownloadLimits limits;
    limits.deadlineMs = 2000;
    UpdateDownloadResult result;
    // The download runs on a thread of its own so that withinLimit can watch how long it takes.
    // result and the recorded events are read only after join, so they need no lock.
    std::thread downloader(
        [&] { result = downloadUpdate(hosts, QStringLiteral("tallo-new"), folder, events, limits); });
    withinLimit("the drip-fed download to end", [&] { downloader.join(); });
    expectFailureLeftOldFile(result);
    EXPECT_EQ(begins, std::vector<qint64>{100000});
    EXPECT_FALSE(progress.empty()) << "the body had begun to arrive";
    // Running into the deadline must not start a second attempt.
    EXPECT_EQ(drip.requests().size(), 1u);
}

// The program replaces its own file only with the file the descriptor names: the digest is of what is
// saved (inflated), the new file takes the program file's name and run bit whatever FileUrl is called,
// and anything else leaves the program exactly as it was.
TEST_F(DownloadTest, TheProgramFileIsReplacedOnlyByTheFileWhoseDigestIsPublished)
{
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(newBytes, QCryptographicHash::Md5).toHex());
    TestReply plain;
    plain.body = newBytes;
    TestReply gzip;
    gzip.body = gzipBytes(newBytes);
    gzip.encoding = "gzip";
    struct Case {
        const char* name;
        TestReply reply;
        QString fileMd5;
        UpdateDownloadResult::Outcome expected;
        // How many requests the case may cause. A text that cannot be an MD5 digest is refused
        // before the server is asked, so it is 0 there; a well-formed digest that does not match
        // shows only after the transfer.
        size_t requests;
    };
    // The text that is no digest is 32 characters long, just like a real one, so checking the
    // length alone would let it through. In the compressed case the digest of the bytes on the
    // wire is refused, as the digest has to be that of the inflated file.
    const std::vector<Case> cases = {
        {"published digest", plain, md5, UpdateDownloadResult::Done, 1},
        {"published digest in upper case", plain, md5.toUpper(), UpdateDownloadResult::Done, 1},
        {"digest of the inflated file", gzip, md5, UpdateDownloadResult::Done, 1},
        {"another file", plain, QString(32, u'0'), UpdateDownloadResult::WrongDigest, 1},
        {"the digest of the compressed bytes is not the file's", gzip,
         QString::fromLatin1(QCryptographicHash::hash(gzip.body, QCryptographicHash::Md5).toHex()),
         UpdateDownloadResult::WrongDigest, 1},
        {"no digest published", plain, QString(), UpdateDownloadResult::WrongDigest, 0},
        {"a digest that is none", plain, QStringLiteral("not-a-digest-not-a-digest-012345"),
         UpdateDownloadResult::WrongDigest, 0},
    };
    const QString program = folder + QStringLiteral("/tallo");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFileBytes(program, oldBytes));
        // Set for each case after the file is written, because an earlier case may have put a new
        // file in its place.
        ASSERT_TRUE(QFile::setPermissions(program, executable));
        server.set("/mq/tallo-1.2.0", c.reply);
        // The server keeps its list of requests across cases, so the case is judged by the
        // difference.
        const size_t before = server.requests().size();
        ends = 0;

        const UpdateDownloadResult result =
            replaceProgramFile(hosts, QStringLiteral("tallo-1.2.0"), program, c.fileMd5, events);
        EXPECT_EQ(result.outcome, c.expected) << result.error.toStdString();
        EXPECT_EQ(server.requests().size() - before, c.requests);
        EXPECT_EQ(readFileBytes(program), c.expected == UpdateDownloadResult::Done ? newBytes : oldBytes);
        EXPECT_EQ(QFile::permissions(program) & executable, executable);
        // end means that the file has been replaced, not merely that the bytes have arrived: a
        // wrong digest after a full transfer leaves it at 0.
        EXPECT_EQ(ends, c.expected == UpdateDownloadResult::Done ? 1 : 0);
        // tallo-new is the fixture's own file and has no part in this replacement. A file named
        // tallo-1.2.0 would show up here.
        EXPECT_EQ(folderEntries(), (QStringList{QStringLiteral("tallo"), QStringLiteral("tallo-new")}))
            << "nothing saved under FileUrl's name, no temporary file left";
    }
}

TEST_F(DownloadTest, FileUrlNeverLeavesTheProgramFolder)
{
    struct Case {
        const char* fileUrl;
        const char* savedAs;
    };
    // Qt reads a path that begins with ":" as one of its built-in resources. Such a name must
    // still end up as an ordinary file, which works when the folder is put in front of it.
    const Case cases[] = {{"../../evil", "evil"}, {"a/b\\c.exe", "c.exe"}, {":x", ":x"}, {"/../:y", ":y"}};
    TestReply reply;
    reply.body = newBytes;
    // The fallback answers whatever path these names turn into in the request; this test is only
    // about where the file is saved.
    server.setFallback(reply);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileUrl);
        const UpdateDownloadResult result = download(QString::fromUtf8(c.fileUrl));
        ASSERT_EQ(result.outcome, UpdateDownloadResult::Done) << result.error.toStdString();
        EXPECT_EQ(result.filePath, folder + QLatin1Char('/') + QString::fromUtf8(c.savedAs));
        EXPECT_EQ(readFileBytes(result.filePath), newBytes);
    }
    // The files of all cases add up, since nothing is removed between them. tallo-new is the
    // untouched old file.
    EXPECT_EQ(folderEntries(), (QStringList{QStringLiteral(":x"), QStringLiteral(":y"), QStringLiteral("c.exe"),
                                            QStringLiteral("evil"), QStringLiteral("tallo-new")}));
    // Nothing above the program folder.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("program")});
}

TEST_F(DownloadTest, TargetThatCannotBeCreatedIsRefusedBeforeAnyRequest)
{
    struct Case {
        const char* name;
        QString fileUrl;
        QString folder;
    };
    // A folder already holds the name "taken", so no file can be put there. "gone" is never
    // created, which stands for a missing program folder.
    QDir().mkpath(folder + QStringLiteral("/taken"));
    const std::vector<Case> cases = {
        {"no usable name", QStringLiteral("dir/"), folder},
        {"dot-dot", QStringLiteral(".."), folder},
        {"a folder of that name", QStringLiteral("taken"), folder},
        {"program folder missing", QStringLiteral("tallo-new"), root.path() + QStringLiteral("/gone")},
    };
    TestReply reply;
    reply.body = newBytes;
    // Any request would get a good file, so a refusal can only come from checking the target and
    // not from a server error.
    server.setFallback(reply);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateDownloadResult result = downloadUpdate(hosts, c.fileUrl, c.folder, events);
        EXPECT_EQ(result.outcome, UpdateDownloadResult::CannotCreate);
        EXPECT_FALSE(result.error.isEmpty());
    }
    // Checked once after the loop, and this covers all the cases: none of them reached the server,
    // so an impossible target costs no transfer.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(begins.empty());
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(readFileBytes(target), oldBytes);
}

} // namespace
