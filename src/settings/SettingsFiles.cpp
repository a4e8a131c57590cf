#include "settings/SettingsFiles.h"

#include "core/XmlFile.h"
#include "platform/DataRoot.h"
#include "platform/OsInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <optional>
#include <string>

namespace {

// The account text names files: one that could leave its folder (a separator, "..") never becomes a path.
QString accountComponent(const QString& qq)
{
    return safeFileName(qq);
}

QString refusedAccountMessage()
{
    return QStringLiteral("Tallo提示您：帐号不能用作文件名，设置文件未读写。");
}

void setError(QString* error, const QString& message)
{
    // Callers that do not want the message pass nullptr.
    if (error)
        *error = message;
}

// A missing or unreadable file and a document that is not well-formed XML both read as a
// document without elements, so every field takes its element default.
pugi::xml_document loadDocument(const QString& path)
{
    pugi::xml_document doc;
    XmlFile::load(doc, path);
    return doc;
}

// The first element of that name (in any letter case) anywhere below the root, in document order.
std::optional<QString> elementText(const pugi::xml_document& doc, const char* name)
{
    const pugi::xml_node found = XmlFile::descendant(doc.document_element(), name);
    if (!found)
        return std::nullopt;
    return XmlFile::text(found);
}

// The first letter alone decides, in either case: "true" and "Yes" read as true, "no" as false. A
// missing or blank element, or other text such as "1", gives the fallback.
bool readBool(const pugi::xml_document& doc, const char* name, bool fallback)
{
    const QString text = elementText(doc, name).value_or(QString()).trimmed();
    if (text.isEmpty())
        return fallback;
    const QChar first = text.at(0).toUpper();
    if (first == u'T' || first == u'Y')
        return true;
    if (first == u'F' || first == u'N')
        return false;
    return fallback;
}

// Blanks around the number are allowed. "12h", an empty element and "3000000000", which does not
// fit 32 bits, all give the fallback, while "-5" is returned as it stands.
qint32 readInt(const pugi::xml_document& doc, const char* name, qint32 fallback)
{
    const auto text = elementText(doc, name);
    if (!text)
        return fallback;
    bool ok = false;
    const qint32 value = text->trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}

std::optional<QTime> parseTimeOfDay(const QString& text)
{
    const QLocale locale = QLocale::system();
    for (const QString& format : {Platform::longTimeFormat(), Platform::shortTimeFormat()}) {
        const QTime time = locale.toTime(text, format);
        if (time.isValid())
            return time;
    }
    // A file written under another locale still reads when it holds a plain 24-hour time.
    for (const QString& format : {QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")}) {
        const QTime time = QTime::fromString(text, format);
        if (time.isValid())
            return time;
    }
    return std::nullopt;
}

void appendElement(pugi::xml_node& root, const char* name, const QString& value)
{
    // pugixml takes UTF-8 bytes and keeps its own copy, so the temporary array need only last for
    // this statement.
    root.append_child(name).text().set(value.toUtf8().constData());
}

// readBool goes by the first letter, so both words read back as the value they were written for.
QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool writeDocument(const pugi::xml_document& doc, const QString& path, QString* error)
{
    QString reason;
    if (!XmlFile::save(doc, path, XmlFile::LineEnds::Lf, &reason)) {
        setError(error,
                 QStringLiteral("Tallo提示您：无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), reason));
        return false;
    }
    return true;
}

} // namespace

namespace SettingsFiles {

// Account "10001" gives mq/10001.xml under the data root; a refused account gives an empty string,
// which callers must check before using the path.
QString OptionsFile(const QString& qq)
{
    const QString account = accountComponent(qq);
    if (account.isEmpty())
        return {};
    return DataRoot::path() + QStringLiteral("/mq/") + account + QStringLiteral(".xml");
}

QString TimingFile(const QString& qq)
{
    return DataRoot::accountFile(qq, QStringLiteral("tallo.xml"));
}

// out is assigned only at the end, so when this returns false the caller's record is unchanged.
bool LoadConfigSettings(const QString& qq, ConfigSettings& out, QString* error)
{
    const QString path = OptionsFile(qq);
    if (path.isEmpty()) {
        setError(error, refusedAccountMessage());
        return false;
    }
    ConfigSettings loaded; // the "file absent" values
    if (QFileInfo::exists(path)) {
        const pugi::xml_document doc = loadDocument(path);
        loaded.CheckAction = readBool(doc, "CheckAction", false);
        loaded.CheckPlay = readBool(doc, "CheckPlay", false);
        // The fallback is false although the record starts with true, and the same holds for
        // CheckPopo. A missing file therefore turns both options on, while a file that lacks these
        // elements, or cannot be read as XML, turns them off.
        loaded.CheckReplay = readBool(doc, "CheckReplay", false);
        loaded.CheckPopo = readBool(doc, "CheckPopo", false);
        loaded.CheckTime = readBool(doc, "CheckTime", false);
        loaded.Action = readInt(doc, "Action", 0);
        loaded.CloseAction = readInt(doc, "CloseAction", 0);
        loaded.LogClean = readInt(doc, "LogClean", 4);
        QString closeText = elementText(doc, "CloseTime").value_or(QString()).trimmed();
        // A missing or blank element means midnight and is not an error.
        if (closeText.isEmpty())
            closeText = QStringLiteral("00:00:00");
        const std::optional<QTime> closeTime = parseTimeOfDay(closeText);
        // Text that fits none of the four formats fails the whole load, and the fields read above
        // are dropped with it.
        if (!closeTime) {
            setError(error, QStringLiteral("Tallo提示您：“%1”不是有效的时间（%2）。")
                                .arg(closeText, QDir::toNativeSeparators(path)));
            return false;
        }
        loaded.CloseTime = *closeTime;
    }
    out = loaded;
    return true;
}

bool SaveConfigSettings(const QString& qq, const ConfigSettings& settings, QString* error)
{
    const QString path = OptionsFile(qq);
    if (path.isEmpty()) {
        setError(error, refusedAccountMessage());
        return false;
    }
    pugi::xml_document doc;
    pugi::xml_node root = XmlFile::newDocument(doc, "Config");
    appendElement(root, "CheckAction", boolText(settings.CheckAction));
    appendElement(root, "CheckPlay", boolText(settings.CheckPlay));
    appendElement(root, "CheckReplay", boolText(settings.CheckReplay));
    appendElement(root, "CheckPopo", boolText(settings.CheckPopo));
    appendElement(root, "CheckTime", boolText(settings.CheckTime));
    appendElement(root, "Action", QString::number(settings.Action));
    appendElement(root, "CloseAction", QString::number(settings.CloseAction));
    appendElement(root, "CloseTime", QLocale::system().toString(settings.CloseTime, Platform::longTimeFormat()));
    appendElement(root, "LogClean", QString::number(settings.LogClean));
    // A folder that cannot be made shows up as the write's own error just below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeDocument(doc, path, error);
}

// There is no error result: a refused account, a missing file and an unreadable one all give the
// defaults. A file holding just a ScanNum of 50 gives 50 with TimeAction 4 and TimeScan 10.
TimeSettings LoadTimeSettings(const QString& qq)
{
    const QString path = TimingFile(qq);
    TimeSettings loaded;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return loaded;
    const pugi::xml_document doc = loadDocument(path);
    // The record's own values serve as fallbacks, so a missing element and a missing file give the
    // same result here, unlike in LoadConfigSettings.
    loaded.TimeAction = readInt(doc, "TimeAction", loaded.TimeAction);
    loaded.TimeScan = readInt(doc, "TimeScan", loaded.TimeScan);
    loaded.ScanNum = readInt(doc, "ScanNum", loaded.ScanNum);
    loaded.TimeSleep = readInt(doc, "TimeSleep", loaded.TimeSleep);
    loaded.TimeNext = readInt(doc, "TimeNext", loaded.TimeNext);
    return loaded;
}

bool SaveTimeSettings(const QString& qq, const TimeSettings& settings, QString* error)
{
    const QString path = TimingFile(qq);
    if (path.isEmpty()) {
        setError(error, refusedAccountMessage());
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder is already there. Stopping here gives the user a
    // message about the folder itself instead of a failed write.
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("Tallo提示您：无法创建文件夹“%1”。").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    pugi::xml_document doc;
    pugi::xml_node root = XmlFile::newDocument(doc, "TimeSet");
    appendElement(root, "TimeAction", QString::number(settings.TimeAction));
    appendElement(root, "TimeScan", QString::number(settings.TimeScan));
    appendElement(root, "ScanNum", QString::number(settings.ScanNum));
    appendElement(root, "TimeSleep", QString::number(settings.TimeSleep));
    appendElement(root, "TimeNext", QString::number(settings.TimeNext));
    return writeDocument(doc, path, error);
}

} // namespace SettingsFiles
