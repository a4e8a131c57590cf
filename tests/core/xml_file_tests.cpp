// The one XML file helper: its exact output, the atomic replace, the load results and the lookups
// every settings file relies on.
#include "TestSupport.h"

#include "core/XmlFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The parse result is dropped, so callers must pass well-formed text; a mistake in it would show
// up as missing nodes.
pugi::xml_document parsed(const char* text)
{
    pugi::xml_document doc;
    doc.load_string(text);
    return doc;
}

// Shows the name as spelled in the document next to its text, so a test sees which of several
// similar elements was found. A null node reads "(none)".
QString nameOf(const pugi::xml_node& node)
{
    return node ? QString::fromUtf8(node.name()) + u'=' + XmlFile::text(node) : QStringLiteral("(none)");
}

} // namespace

TEST(XmlFile, SavesTheDeclarationIndentedUtf8WithTheLineEndsAsked)
{
    QTemporaryDir dir;
    pugi::xml_document doc;
    pugi::xml_node root = XmlFile::newDocument(doc, "Config");
    root.append_child("LogClean").text().set("4");
    root.append_child("Name").text().set("大楼");

    const QString lf = dir.filePath(QStringLiteral("lf.xml"));
    const QString crlf = dir.filePath(QStringLiteral("crlf.xml"));
    ASSERT_TRUE(XmlFile::save(doc, lf));
    ASSERT_TRUE(XmlFile::save(doc, crlf, XmlFile::LineEnds::CrLf));
    // The non-ASCII name is written as its UTF-8 bytes, which pins the encoding on disk whatever
    // the encoding of this source. Each level is indented by two spaces.
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>\n  <LogClean>4</LogClean>\n"
                                "  <Name>\xe5\xa4\xa7\xe6\xa5\xbc</Name>\n</Config>\n";
    EXPECT_EQ(ReadFileBytes(lf), expected);
    // replace() changes the array it is called on, hence the copy.
    EXPECT_EQ(ReadFileBytes(crlf), QByteArray(expected).replace("\n", "\r\n"));

    // Saved again over itself: replaced whole, and no temporary file stays behind.
    root.remove_child("Name");
    ASSERT_TRUE(XmlFile::save(doc, lf));
    EXPECT_FALSE(ReadFileBytes(lf).contains("Name"));
    // The two files are lf.xml and crlf.xml. Hidden entries are listed too, so a left-over
    // temporary file with a leading dot would also be counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(XmlFile, AFailedSaveLeavesNothingAndSaysWhy)
{
    QTemporaryDir dir;
    pugi::xml_document doc;
    XmlFile::newDocument(doc, "Hosts");
    QString reason;
    // A folder sits where the file should go.
    const QString taken = dir.filePath(QStringLiteral("taken.xml"));
    ASSERT_TRUE(QDir().mkpath(taken));
    EXPECT_FALSE(XmlFile::save(doc, taken, XmlFile::LineEnds::Lf, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(
        XmlFile::save(doc, dir.filePath(QStringLiteral("no/such/folder/x.xml")), XmlFile::LineEnds::Lf, &reason));
    // The folder taken.xml is not counted, as the filter lists files alone; a temporary file left
    // by the failed save would make this 1.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST(XmlFile, LoadTellsMissingFromBrokenFromGood)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        const char* bytes; // nullptr: no file
        XmlFile::LoadResult expected;
    };
    // A null pointer writes no file, while "" writes one of zero bytes: the first must be Missing,
    // the second NotXml. A lone declaration is well formed as far as it goes but has no root
    // element, so it counts as NotXml too.
    const Case cases[] = {
        {"no file", nullptr, XmlFile::LoadResult::Missing},
        {"not XML", "<Config><LogClean>4</Config>", XmlFile::LoadResult::NotXml},
        {"a declaration and nothing else", "<?xml version=\"1.0\"?>", XmlFile::LoadResult::NotXml},
        {"empty", "", XmlFile::LoadResult::NotXml},
        {"good", "<Config><LogClean>4</LogClean></Config>", XmlFile::LoadResult::Loaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xml"));
        if (c.bytes) {
            ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        }
        // The document starts with an element of its own, so a failed load that left the old
        // content in place would be noticed below.
        pugi::xml_document doc = parsed("<Old/>");
        QString reason;
        EXPECT_EQ(XmlFile::load(doc, path, pugi::parse_default, &reason), c.expected);
        if (c.expected == XmlFile::LoadResult::Loaded) {
            EXPECT_STREQ(doc.document_element().name(), "Config");
        } else {
            EXPECT_FALSE(doc.document_element()) << "nothing of an earlier document is left";
            // The reason names the file with the separators of the platform, so the path is
            // converted before the search.
            EXPECT_TRUE(reason.contains(QDir::toNativeSeparators(path))) << reason.toStdString();
        }
    }
}

TEST(XmlFile, LookupsIgnoreLetterCaseAndTakeTheFirstInDocumentOrder)
{
    // The nested logclean stands before the direct ones, so a lookup that goes deep and one that
    // stays among the children give different answers.
    const pugi::xml_document doc = parsed("<Root>"
                                          "<Group><logclean>nested</logclean></Group>"
                                          "<LOGCLEAN>direct</LOGCLEAN>"
                                          "<LogClean>second direct</LogClean>"
                                          "<Other a='1' USER='1'/>"
                                          "</Root>");
    const pugi::xml_node root = doc.document_element();
    struct Case {
        const char* name;
        pugi::xml_node found;
        const char* expected;
    };
    // child looks at direct children and returns LOGCLEAN, the first of two that match. descendant
    // enters Group before it reaches them and returns the nested one. Names must match in full,
    // apart from letter case.
    const Case cases[] = {
        {"child skips nested elements", XmlFile::child(root, "LogClean"), "LOGCLEAN=direct"},
        {"descendant goes depth-first", XmlFile::descendant(root, "LogClean"), "logclean=nested"},
        {"descendant never finds the root itself", XmlFile::descendant(root, "Root"), "(none)"},
        {"no such child", XmlFile::child(root, "Missing"), "(none)"},
        {"a prefix is not the name", XmlFile::child(root, "Log"), "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nameOf(c.found), QString::fromUtf8(c.expected));
    }

    // A pugixml node is a handle into the document, so the changes below reach the tree although
    // doc is const.
    pugi::xml_node other = XmlFile::child(root, "other");
    EXPECT_STREQ(XmlFile::attribute(other, "user").value(), "1");
    XmlFile::setAttribute(other, "User", "0");
    // pugixml's own attribute() compares letter case, so finding USER here proves that the old
    // attribute was changed and not renamed.
    EXPECT_STREQ(other.attribute("USER").value(), "0") << "an existing attribute keeps its spelling";
    // No attribute matches qq in any letter case, so this call adds one, spelled as given.
    XmlFile::setAttribute(other, "qq", "10001");
    EXPECT_STREQ(other.attribute("qq").value(), "10001");
}

TEST(XmlFile, TextIsTheElementsOwnTextAndCData)
{
    // The pieces directly inside V are joined in order: ab, the CDATA text <c> and d. The text of
    // Inner belongs to a child element and is left out.
    const pugi::xml_document doc = parsed("<Root><V>ab<![CDATA[<c>]]><Inner>no</Inner>d</V><E/></Root>");
    EXPECT_EQ(XmlFile::text(XmlFile::child(doc.document_element(), "v")), QStringLiteral("ab<c>d"));
    EXPECT_EQ(XmlFile::text(XmlFile::child(doc.document_element(), "e")), QString());
    // A null node gives empty text, so the result of a failed lookup can be passed on without a
    // check.
    EXPECT_EQ(XmlFile::text(pugi::xml_node()), QString());
}
