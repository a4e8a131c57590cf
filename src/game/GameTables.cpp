#include "game/GameTables.h"

#include "core/GbkText.h"
#include "core/Pattern.h"
#include "core/TextScans.h"
#include "core/XmlFile.h"
#include "game/CallRunner.h"
#include "game/GameCaller.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "net/CallError.h"
#include "state/ShownState.h"

#include <QHash>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace {

// Byte capacities of the table fields, counted in GBK as the game's client counts them.
constexpr int ErrorTextBytes = 255;
constexpr int GuestNameBytes = 41;
constexpr int PropNameBytes = 41;
constexpr int TaskInfoBytes = 83;

// Sizes no game file has, refused before they cost memory: a table holds a few hundred rows, a whole
// file a few thousand elements. A table above its bound fails its step and stays as it was; a file
// with more elements than the tables could hold fails before it is parsed into a document at all (a
// million rows would otherwise take a few hundred megabytes).
constexpr qsizetype MaxTableRows = 100000;
constexpr qsizetype MaxGameFileElements = 2 * MaxTableRows;

// "An element named X": the first element of that name below the document element, depth-first.
pugi::xml_node element(const pugi::xml_document& doc, const char* name)
{
    const pugi::xml_node found = XmlFile::descendant(doc.document_element(), name);
    if (!found)
        throw CallError(std::string("no element ") + name);
    return found;
}

QString attributeText(const pugi::xml_node& node, const char* name)
{
    return QString::fromUtf8(XmlFile::attribute(node, name).value());
}

std::optional<qint32> wholeNumber(const QString& text)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

// A number the file gives "as it is": a text that is not a whole number reads as 0.
qint32 numberOr0(const pugi::xml_node& node, const char* name)
{
    return wholeNumber(attributeText(node, name)).value_or(0);
}

// An id a table cannot do without: a text that is not a whole number fails the whole step.
qint32 requiredId(const pugi::xml_node& node, const char* name)
{
    const std::optional<qint32> id = wholeNumber(attributeText(node, name));
    if (!id)
        throw CallError(std::string("an id that is not a whole number in ") + node.name());
    return *id;
}

// The entries of a table element: its children that carry at least one attribute (text and
// comments among them are skipped).
template <typename Fn> void forEachEntry(const pugi::xml_node& table, Fn&& fn)
{
    for (const pugi::xml_node child : table.children()) {
        if (child.type() == pugi::node_element && child.first_attribute())
            fn(child);
    }
}

// Counts the entries of a table element, failing the step once there are more than a table may hold,
// before any row is changed.
void checkTableSize(const pugi::xml_node& table)
{
    qsizetype entries = 0;
    forEachEntry(table, [&](const pugi::xml_node&) {
        if (++entries > MaxTableRows)
            throw CallError(std::string("more than ") + std::to_string(MaxTableRows) + " entries in " + table.name());
    });
}

// An edit that empties a table and fills it from the entries of its element, one row per entry. The rows
// added before a failing entry stay, as they would in the window's list; a table too large to be a game's
// fails here, before the table is edited at all.
template <typename Read> auto refillFrom(const pugi::xml_node& element, Read read)
{
    checkTableSize(element);
    return [element, read](auto& rows) {
        rows.clear();
        forEachEntry(element, [&](const pugi::xml_node& entry) { rows.push_back(read(entry)); });
    };
}

// An upper bound of the elements a well-formed text holds: each begins with "<" and a name (a "<" in
// a comment or a CDATA section counts too, which only errs towards refusing).
qsizetype elementsAtMost(const QByteArray& body)
{
    qsizetype count = 0;
    const char* const end = body.constData() + body.size();
    for (const char* p = body.constData(); p + 1 < end; ++p) {
        if (*p == '<' && p[1] != '/' && p[1] != '!' && p[1] != '?')
            ++count;
    }
    return count;
}

// One download of a static game file, parsed and handed to its handler on the UI thread.
void loadStaticFile(GameSession& session, const char* path, const char* failureLine,
                    std::function<void(const pugi::xml_document&)> apply)
{
    GameCall call = GameCall::getSignedIn(QStringLiteral("GameResourceHost"), QString::fromLatin1(path));
    call.reading = GameCall::Reading::Raw;
    call.failureLine = QString::fromUtf8(failureLine);
    call.handler = [apply = std::move(apply)](const CallAnswer& answer) {
        const pugi::xml_document XmlDoc = parseGameFile(answer.body);
        apply(XmlDoc);
    };
    runGameCall(session, call);
}

} // namespace

void LoadGameConfig(GameSession& session)
{
    loadStaticFile(session, "/skyscraper/qzone/res/config.xml", "[系统]读取配置文件失败。",
                   [&session](const pugi::xml_document& XmlDoc) { ApplyGameConfig(session, XmlDoc); });
}

void LoadLanguage(GameSession& session)
{
    loadStaticFile(session, "/skyscraper/qzone/res/language/CH.xml", "[系统]读取系统语言失败。",
                   [&session](const pugi::xml_document& XmlDoc) { ApplyLanguage(session, XmlDoc); });
}

pugi::xml_document parseGameFile(const QByteArray& body)
{
    if (elementsAtMost(body) > MaxGameFileElements)
        throw CallError("more than " + std::to_string(MaxGameFileElements) + " elements in a game file");
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(body.constData(), static_cast<size_t>(body.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        throw CallError(std::string("not XML: ") + parsed.description());
    return doc;
}

void ApplyGameConfig(GameSession& session, const pugi::xml_document& XmlDoc)
{
    ShownState& state = session.context.state;
    session.BToken = attributeText(element(XmlDoc, "config"), "version");

    const pugi::xml_node guestTable = element(XmlDoc, "guest");
    checkTableSize(guestTable);
    state.editGuestLookup([&](std::vector<GuestEntry>& guests) {
        guests.clear();
        forEachEntry(guestTable, [&](const pugi::xml_node& g) {
            guests.push_back(GuestEntry{numberOr0(g, "f"), numberOr0(g, "e"), numberOr0(g, "g"), numberOr0(g, "i"),
                                        numberOr0(g, "lv"), QString()});
        });
    });
    session.appendLog(QStringLiteral("[系统]读取配置信息成功。"));
}

void ApplyLanguage(GameCaller& caller, const pugi::xml_document& XmlDoc)
{
    ShownState& state = caller.shownState();

    // Guest names: "g_<type>" entries whose text holds at least two "|"; the name is the first part.
    static const Pattern guestId("g\\_(\\d+)");
    const pugi::xml_node game = element(XmlDoc, "game");
    state.editGuestLookup([&](std::vector<GuestEntry>& guests) {
        // The first row of each caption, found once instead of a walk over every row for each entry.
        QHash<QString, size_t> rowOfCaption;
        rowOfCaption.reserve(static_cast<qsizetype>(guests.size()));
        for (size_t row = guests.size(); row-- > 0;)
            rowOfCaption.insert(QString::number(guests[row].f), row); // from the last: the first row stays
        forEachEntry(game, [&](const pugi::xml_node& entry) {
            const std::optional<Pattern::Match> id = guestId.search(XmlFile::attribute(entry, "i").value());
            const std::optional<Pattern::Match> parts =
                TextScans::threeParts().search(XmlFile::attribute(entry, "t").value());
            if (!id || !parts)
                return;
            const auto row = rowOfCaption.constFind(QString::fromLatin1(id->group(1)));
            if (row != rowOfCaption.cend())
                guests[*row].name = cutToGbkBytes(QString::fromUtf8(parts->group(1)), GuestNameBytes);
        });
    });
    caller.logLine(QStringLiteral("[系统]分析系统所有游客名称完毕。"));

    const pugi::xml_node errorTable = element(XmlDoc, "error");
    state.editErrorLookup(refillFrom(errorTable, [](const pugi::xml_node& entry) {
        return ErrorEntry{requiredId(entry, "i"), cutToGbkBytes(attributeText(entry, "t"), ErrorTextBytes)};
    }));
    caller.logLine(QStringLiteral("[系统]分析系统所有错误名称完毕。"));

    const pugi::xml_node propTable = element(XmlDoc, "prop");
    state.editPropLookup(refillFrom(propTable, [](const pugi::xml_node& entry) {
        return PropEntry{requiredId(entry, "i"), cutToGbkBytes(attributeText(entry, "n"), PropNameBytes)};
    }));
    caller.logLine(QStringLiteral("[系统]分析系统所有道具名称完毕。"));

    const pugi::xml_node taskTable = element(XmlDoc, "task");
    state.editTaskLookup(refillFrom(taskTable, [](const pugi::xml_node& entry) {
        return TaskEntry{numberOr0(entry, "i"),  cutToGbkBytes(attributeText(entry, "info"), TaskInfoBytes),
                         numberOr0(entry, "g"),  numberOr0(entry, "t"),
                         numberOr0(entry, "fu"), numberOr0(entry, "la")};
    }));
    caller.logLine(QStringLiteral("[系统]分析系统所有任务完毕。"));
}
