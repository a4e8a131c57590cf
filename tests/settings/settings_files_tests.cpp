#include "TestSupport.h"

#include "platform/DataRoot.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

const QString QQ = QStringLiteral("10001");

// Empty `elements` gives a file that exists but holds no settings, which reads differently from no
// file: CheckReplay is then false rather than true.
QByteArray optionsWith(const QByteArray& elements)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>" + elements + "</Config>\n";
}

QByteArray timingWith(const QByteArray& elements)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TimeSet>" + elements + "</TimeSet>\n";
}

class SettingsFilesTest : public ::testing::Test {
protected:
    void writeOptions(const QByteArray& bytes)
    {
        ASSERT_TRUE(writeFileBytes(m_root.file(QStringLiteral("mq/10001.xml")), bytes));
    }
    void writeTiming(const QByteArray& bytes)
    {
        ASSERT_TRUE(writeFileBytes(m_root.file(QStringLiteral("tallo/10001/tallo.xml")), bytes));
    }
    ConfigSettings loadOptions()
    {
        ConfigSettings out;
        QString error;
        EXPECT_TRUE(SettingsFiles::LoadConfigSettings(QQ, out, &error)) << error.toStdString();
        return out;
    }

    ScopedDataRoot m_root;
};

TEST_F(SettingsFilesTest, FirstSignInGetsTheFileAbsentValues)
{
    const ConfigSettings options = loadOptions();
    EXPECT_FALSE(options.CheckAction);
    EXPECT_FALSE(options.CheckPlay);
    EXPECT_TRUE(options.CheckReplay);
    EXPECT_TRUE(options.CheckPopo);
    EXPECT_FALSE(options.CheckTime);
    EXPECT_EQ(options.Action, 0);
    EXPECT_EQ(options.CloseAction, 0);
    EXPECT_EQ(options.CloseTime, QTime(0, 0, 0));
    EXPECT_EQ(options.LogClean, 4);

    const TimeSettings timing = SettingsFiles::LoadTimeSettings(QQ);
    EXPECT_EQ(timing.TimeAction, 4);
    EXPECT_EQ(timing.TimeScan, 10);
    EXPECT_EQ(timing.ScanNum, 80);
    EXPECT_EQ(timing.TimeSleep, 300);
    EXPECT_EQ(timing.TimeNext, 90);
    EXPECT_TRUE(QDir(m_root.path()).isEmpty()) << "loading never creates files";
}

TEST_F(SettingsFilesTest, AnExistingFileGivesElementDefaults)
{
    // Unlike a missing file, a file without CheckReplay/CheckPopo reads them as false.
    writeOptions(optionsWith("<LogClean>7</LogClean>"));
    const ConfigSettings options = loadOptions();
    EXPECT_FALSE(options.CheckReplay);
    EXPECT_FALSE(options.CheckPopo);
    EXPECT_EQ(options.LogClean, 7);
    EXPECT_EQ(options.CloseTime, QTime(0, 0, 0));
}

// Each element left out of an otherwise full file reads as its element default, and only that
// field changes: a missing CloseAction must never turn "close the program" into "power off".
TEST_F(SettingsFilesTest, EveryMissingElementReadsAsItsOwnDefault)
{
    // Each value differs from the default of its element, so a lost element is visible: LogClean
    // is 7 against 4, CloseAction 1 against 0, CloseTime 21:30 against midnight.
    const std::vector<std::pair<QByteArray, QByteArray>> full = {
        {"CheckAction", "True"}, {"CheckPlay", "True"},     {"CheckReplay", "True"},
        {"CheckPopo", "True"},   {"CheckTime", "True"},     {"Action", "2"},
        {"CloseAction", "1"},    {"CloseTime", "21:30:00"}, {"LogClean", "7"},
    };
    ConfigSettings all;
    all.CheckAction = all.CheckPlay = all.CheckReplay = all.CheckPopo = all.CheckTime = true;
    all.Action = 2;
    all.CloseAction = 1;
    all.CloseTime = QTime(21, 30, 0);
    all.LogClean = 7;

    // `left` names the element to leave out, and `toDefault` puts the one matching field of the
    // expected record to its default.
    struct Case {
        QByteArray left;
        std::function<void(ConfigSettings&)> toDefault;
    };
    const Case cases[] = {
        {"CheckAction", [](ConfigSettings& c) { c.CheckAction = false; }},
        {"CheckPlay", [](ConfigSettings& c) { c.CheckPlay = false; }},
        {"CheckReplay", [](ConfigSettings& c) { c.CheckReplay = false; }},
        {"CheckPopo", [](ConfigSettings& c) { c.CheckPopo = false; }},
        {"CheckTime", [](ConfigSettings& c) { c.CheckTime = false; }},
        {"Action", [](ConfigSettings& c) { c.Action = 0; }},
        {"CloseAction", [](ConfigSettings& c) { c.CloseAction = 0; }},
        {"CloseTime", [](ConfigSettings& c) { c.CloseTime = QTime(0, 0, 0); }},
        {"LogClean", [](ConfigSettings& c) { c.LogClean = 4; }},
    };
    // Stops the test when an element was added to the file list without a case that leaves it out.
    ASSERT_EQ(std::size(cases), full.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left.constData());
        QByteArray elements;
        for (const auto& [name, value] : full) {
            if (name != c.left)
                elements += "<" + name + ">" + value + "</" + name + ">";
        }
        writeOptions(optionsWith(elements));
        ConfigSettings expected = all;
        c.toDefault(expected);
        // All nine fields are compared each time, so an absent element that also disturbs another
        // field is caught. With CloseAction left out, CloseAction reads 0 and the other eight keep
        // their full values.
        const ConfigSettings loaded = loadOptions();
        EXPECT_EQ(loaded.CheckAction, expected.CheckAction);
        EXPECT_EQ(loaded.CheckPlay, expected.CheckPlay);
        EXPECT_EQ(loaded.CheckReplay, expected.CheckReplay);
        EXPECT_EQ(loaded.CheckPopo, expected.CheckPopo);
        EXPECT_EQ(loaded.CheckTime, expected.CheckTime);
        EXPECT_EQ(loaded.Action, expected.Action);
        EXPECT_EQ(loaded.CloseAction, expected.CloseAction);
        EXPECT_EQ(loaded.CloseTime, expected.CloseTime);
        EXPECT_EQ(loaded.LogClean, expected.LogClean);
    }
}

TEST_F(SettingsFilesTest, BooleanTexts)
{
    struct Case {
        const char* text;
        bool expected;
    };
    // Spaces around the text are dropped, and True counts in either case. "1" is false: the words
    // for yes count, the digits here do not, and an unknown or empty text is false rather than an
    // error.
    const Case cases[] = {
        {"True", true}, {"true", true}, {"Yes", true}, {"y", true},      {"False", false}, {"no", false},
        {"0", false},   {"1", false},   {"", false},   {"maybe", false}, {" True ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeOptions(optionsWith(QByteArray("<CheckTime>") + c.text + "</CheckTime>"));
        EXPECT_EQ(loadOptions().CheckTime, c.expected);
    }
}

TEST_F(SettingsFilesTest, IntegerTextsFallBackWhenNotA32BitInteger)
{
    struct Case {
        const char* text;
        qint32 expected;
    };
    // TimeSleep suits this because its fallback is 300, which a failed conversion would not give
    // by chance as it might give 0. "5x" is not read as 5, and 99999999999 is above the 32-bit
    // limit of 2147483647; both end at 300.
    const Case cases[] = {{"12", 12},   {"-3", -3},  {" 6 ", 6},          {"", 300},
                          {"abc", 300}, {"5x", 300}, {"99999999999", 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeTiming(timingWith(QByteArray("<TimeSleep>") + c.text + "</TimeSleep>"));
        EXPECT_EQ(SettingsFiles::LoadTimeSettings(QQ).TimeSleep, c.expected);
    }
}

TEST_F(SettingsFilesTest, ElementsAreFoundRegardlessOfCaseOrderAndNesting)
{
    // The nested timescan 3 comes before the outer TimeScan 8, so the search goes into `group`
    // before moving on. The unknown Other element is passed over.
    writeTiming("<?xml version=\"1.0\"?><timeset><TIMENEXT>45</TIMENEXT><group><timescan>3</timescan></group>"
                "<Other>9</Other><TimeScan>8</TimeScan></timeset>");
    const TimeSettings timing = SettingsFiles::LoadTimeSettings(QQ);
    EXPECT_EQ(timing.TimeNext, 45);
    EXPECT_EQ(timing.TimeScan, 3) << "the first match in document order wins";
    EXPECT_EQ(timing.TimeAction, 4);
    EXPECT_EQ(timing.TimeSleep, 300) << "a timing file without TimeSleep gives 300";
}

TEST_F(SettingsFilesTest, ABrokenDocumentReadsAsOneWithoutElements)
{
    // The end tag of Config is missing. CheckReplay stood complete before the break and is still
    // dropped, giving false; the load itself reports success, as loadOptions checks.
    writeOptions("<Config><CheckReplay>True</CheckReplay>");
    const ConfigSettings options = loadOptions();
    EXPECT_FALSE(options.CheckReplay);
    EXPECT_EQ(options.LogClean, 4);
}

TEST_F(SettingsFilesTest, TimingFileIsWrittenExactly)
{
    TimeSettings timing;
    timing.TimeAction = 0;
    timing.TimeScan = 12;
    timing.ScanNum = 50;
    timing.TimeSleep = 90;
    timing.TimeNext = 30;
    QString error;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QQ, timing, &error)) << error.toStdString();
    EXPECT_EQ(readFileBytes(m_root.file(QStringLiteral("tallo/10001/tallo.xml"))),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<TimeSet>\n"
                         "  <TimeAction>0</TimeAction>\n"
                         "  <TimeScan>12</TimeScan>\n"
                         "  <ScanNum>50</ScanNum>\n"
                         "  <TimeSleep>90</TimeSleep>\n"
                         "  <TimeNext>30</TimeNext>\n"
                         "</TimeSet>\n"));
    const TimeSettings back = SettingsFiles::LoadTimeSettings(QQ);
    EXPECT_EQ(back.TimeAction, 0);
    EXPECT_EQ(back.TimeScan, 12);
    EXPECT_EQ(back.ScanNum, 50);
    EXPECT_EQ(back.TimeSleep, 90);
    EXPECT_EQ(back.TimeNext, 30);
}

TEST_F(SettingsFilesTest, OptionsRoundTripInTheWrittenOrder)
{
    ConfigSettings options;
    options.CheckAction = true;
    options.CheckPlay = true;
    options.CheckReplay = false;
    options.CheckPopo = false;
    options.CheckTime = true;
    options.Action = 1;
    options.CloseAction = 1;
    options.CloseTime = QTime(21, 30, 5);
    options.LogClean = 12;
    QString error;
    ASSERT_TRUE(SettingsFiles::SaveConfigSettings(QQ, options, &error)) << error.toStdString();

    const QString text = QString::fromUtf8(readFileBytes(m_root.file(QStringLiteral("mq/10001.xml"))));
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>\n  <CheckAction>True<")));
    qsizetype last = -1;
    for (const char* name : {"CheckAction", "CheckPlay", "CheckReplay", "CheckPopo", "CheckTime", "Action",
                             "CloseAction", "CloseTime", "LogClean"}) {
        SCOPED_TRACE(name);
        const qsizetype at = text.indexOf(QStringLiteral("\n  <%1>").arg(QLatin1String(name)));
        EXPECT_GT(at, last);
        last = at;
    }

    const ConfigSettings back = loadOptions();
    EXPECT_TRUE(back.CheckAction);
    EXPECT_TRUE(back.CheckPlay);
    EXPECT_FALSE(back.CheckReplay);
    EXPECT_FALSE(back.CheckPopo);
    EXPECT_TRUE(back.CheckTime);
    EXPECT_EQ(back.Action, 1);
    EXPECT_EQ(back.CloseAction, 1);
    EXPECT_EQ(back.CloseTime, QTime(21, 30, 5));
    EXPECT_EQ(back.LogClean, 12);
}

TEST_F(SettingsFilesTest, CloseTimeTexts)
{
    struct Case {
        const char* element;
        QTime expected;
    };
    const Case cases[] = {
        {"<CloseTime>07:05:09</CloseTime>", QTime(7, 5, 9)},
        {"<CloseTime>7:05</CloseTime>", QTime(7, 5, 0)},
        {"<CloseTime></CloseTime>", QTime(0, 0, 0)},
        {"", QTime(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        writeOptions(optionsWith(c.element));
        EXPECT_EQ(loadOptions().CloseTime, c.expected);
    }
}

TEST_F(SettingsFilesTest, AnUnreadableCloseTimeStopsTheLoad)
{
    writeOptions(optionsWith("<LogClean>9</LogClean><CloseTime>25:99</CloseTime>"));
    ConfigSettings out;
    // 77 is neither the 9 in the file nor the default 4, so finding it afterwards means the record
    // was not touched. The 9 comes before the bad time and still must not get through.
    out.LogClean = 77;
    QString error;
    EXPECT_FALSE(SettingsFiles::LoadConfigSettings(QQ, out, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("25:99"))) << error.toStdString();
    EXPECT_EQ(out.LogClean, 77) << "a failed load leaves the record as it was";
}

TEST_F(SettingsFilesTest, ASaveReplacesTheOldFile)
{
    TimeSettings timing;
    timing.TimeNext = 11;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QQ, timing));
    timing.TimeNext = 22;
    ASSERT_TRUE(SettingsFiles::SaveTimeSettings(QQ, timing));
    EXPECT_EQ(SettingsFiles::LoadTimeSettings(QQ).TimeNext, 22);
    // Hidden files are listed too, since a temporary file may carry a hidden name.
    EXPECT_EQ(QDir(m_root.file(QStringLiteral("tallo/10001"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("tallo.xml")})
        << "no temporary file is left behind";
}

TEST_F(SettingsFilesTest, FoldersThatCannotBeMadeFailWithAMessage)
{
    // A plain file where a folder must go.
    ASSERT_TRUE(writeFileBytes(m_root.file(QStringLiteral("tallo")), "x"));
    ASSERT_TRUE(writeFileBytes(m_root.file(QStringLiteral("mq")), "x"));
    QString error;
    EXPECT_FALSE(SettingsFiles::SaveTimeSettings(QQ, TimeSettings{}, &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(SettingsFiles::SaveConfigSettings(QQ, ConfigSettings{}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SettingsFilesAccount, AnAccountThatCouldLeaveItsFolderNeverNamesAFile)
{
    // The data root lies one level inside the temporary folder, so a file written through
    // "../evil" would land in `outer`, where the listing at the end finds it.
    QTemporaryDir outer;
    const QString root = outer.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root));
    DataRoot::setOverride(root);
    const char16_t* accounts[] = {u"../evil", u"..", u".", u"", u"a/b", u"12\\34"};
    for (const char16_t* raw : accounts) {
        const QString qq = QString::fromUtf16(raw);
        SCOPED_TRACE(qq.toStdString());
        // A refused account gets an empty path, and saving then fails with a message.
        EXPECT_TRUE(SettingsFiles::OptionsFile(qq).isEmpty());
        EXPECT_TRUE(SettingsFiles::TimingFile(qq).isEmpty());
        QString error;
        EXPECT_FALSE(SettingsFiles::SaveConfigSettings(qq, ConfigSettings{}, &error));
        EXPECT_FALSE(error.isEmpty());
        error.clear();
        EXPECT_FALSE(SettingsFiles::SaveTimeSettings(qq, TimeSettings{}, &error));
        EXPECT_FALSE(error.isEmpty());
        ConfigSettings out;
        EXPECT_FALSE(SettingsFiles::LoadConfigSettings(qq, out));
        // LoadTimeSettings returns the record itself rather than success or failure, so a refused
        // account gets the values of a missing file.
        EXPECT_EQ(SettingsFiles::LoadTimeSettings(qq).TimeSleep, 300);
    }
    // The override is static and would go on pointing at a folder that is deleted with `outer`.
    DataRoot::setOverride({});
    EXPECT_EQ(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("root")});
    EXPECT_TRUE(QDir(root).isEmpty());
}

TEST(SettingsFilesAccount, AnyAccountTextThatIsASafeNameNamesItsOwnFiles)
{
    // The account box lets pasted text through as long as it holds a QQ number somewhere.
    QTemporaryDir root;
    DataRoot::setOverride(root.path());
    const QString qq = QStringLiteral("abc12345");
    // The account text becomes the options file name and the timing folder name unchanged, letters
    // included.
    EXPECT_EQ(SettingsFiles::OptionsFile(qq), root.path() + QStringLiteral("/mq/abc12345.xml"));
    EXPECT_EQ(SettingsFiles::TimingFile(qq), root.path() + QStringLiteral("/tallo/abc12345/tallo.xml"));
    EXPECT_TRUE(SettingsFiles::SaveTimeSettings(qq, TimeSettings{}));
    EXPECT_TRUE(QFileInfo::exists(root.path() + QStringLiteral("/tallo/abc12345/tallo.xml")));
    DataRoot::setOverride({});
}

} // namespace
