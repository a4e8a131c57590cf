/*
 * Turns a status record into JSON and back, stores it in one file per account, and lists the
 * accounts found under a data root. Saving fills a new file and renames it over the old, so a
 * reader finds one complete record or the other. Loading checks size, JSON syntax, format, member
 * types and state name, and a failure gives no record but a text through the optional error
 * pointer. The listing combines these: it takes the account folders, loads each record, compares
 * its account with the folder's name and asks /proc whether the process named in it is still
 * there.
 */
#include "state/StatusRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct StateNameEntry {
    StatusRecord::State state;
    const char* name;
};
// One table serves both directions, so a name written by toJson reads back as the same state. A
// state without a row here would be written as an empty name, which fromJson refuses; a new row
// needs the array size raised as well.
constexpr std::array<StateNameEntry, 8> StateNames{{
    {StatusRecord::State::SigningIn, "signing-in"},
    {StatusRecord::State::Playing, "playing"},
    {StatusRecord::State::Sleeping, "sleeping"},
    {StatusRecord::State::WaitingNetwork, "waiting-network"},
    {StatusRecord::State::PictureCode, "picture-code"},
    {StatusRecord::State::SigningInAgain, "signing-in-again"},
    {StatusRecord::State::Stopped, "stopped"},
    {StatusRecord::State::Ended, "ended"},
}};

// An account folder's name: a QQ number, nothing else. Also keeps every path made from it inside tallo/.
bool isAccountName(const QString& name)
{
    // The test for an empty name is needed because all_of is true for an empty range. Comparing
    // with '0' and '9' admits ASCII digits only, while QChar::isDigit would also take digits of
    // other scripts.
    if (name.isEmpty() || name.size() > 20)
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Reads members by name and type; the first one that is there with another type makes the record invalid.
class Reader {
public:
    // Only a reference is kept, so the object must outlive the reader, as the local in fromJson
    // does.
    explicit Reader(const QJsonObject& object) : m_object(object) {}

    // A missing or null member reads as empty and is no error. A wrong type is noted and also
    // reads as empty, so the caller can read on and look at error() once at the end.
    QString text(const char* name)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return {};
        if (!value.isString())
            fail(name);
        return value.toString();
    }
    qint64 number(const char* name) { return numberOf(m_object, name); }
    // Takes the object as an argument so that the nested counters and today objects report into
    // the same error as the outer one. The message names the member alone, not the object it was
    // in.
    qint64 numberOf(const QJsonObject& object, const char* name)
    {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return 0;
        const double d = value.toDouble(std::nan(""));
        // A double holds every whole number up to 2^53 exactly; nothing the record keeps is larger.
        constexpr double Largest = 9007199254740992.0;
        // The range has to be tested before the cast, since converting a double that does not fit
        // qint64 is undefined. 12 passes; 12.5, 1e300 and the text "12" do not.
        if (!value.isDouble() || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > Largest) {
            fail(name);
            return 0;
        }
        return static_cast<qint64>(d);
    }
    // A missing object comes back empty, so the numbers then read from it are all 0.
    QJsonObject object(const char* name)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return {};
        if (!value.isObject())
            fail(name);
        return value.toObject();
    }
    QStringList texts(const char* name)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return {};
        if (!value.isArray()) {
            fail(name);
            return {};
        }
        QStringList list;
        for (const QJsonValue& item : value.toArray()) {
            // One item that is not text drops the whole list, not just that item.
            if (!item.isString()) {
                fail(name);
                return {};
            }
            list.append(item.toString());
        }
        return list;
    }
    void fail(const char* name)
    {
        // Keeps the first message: if pid and later why have the wrong type, the error names pid.
        if (m_error.isEmpty())
            m_error = QStringLiteral("the member \"%1\" has the wrong type").arg(QLatin1String(name));
    }
    const QString& error() const { return m_error; }

private:
    const QJsonObject& m_object;
    QString m_error;
};

// Lets callers pass null when they don't want the reason.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

QString StatusRecord::stateName(State state)
{
    for (const StateNameEntry& entry : StateNames) {
        if (entry.state == state)
            return QLatin1String(entry.name);
    }
    return {};
}

// The match is exact and case-sensitive: "playing" is found, "Playing" is not.
std::optional<StatusRecord::State> StatusRecord::stateFromName(const QString& name)
{
    for (const StateNameEntry& entry : StateNames) {
        if (name == QLatin1String(entry.name))
            return entry.state;
    }
    return std::nullopt;
}

QJsonObject StatusRecord::Today::toJson() const
{
    return QJsonObject{
        {QStringLiteral("day"), day},
        {QStringLiteral("coins"), coins},
        {QStringLiteral("guests"), guests},
        {QStringLiteral("friends"), friends},
        {QStringLiteral("collections"), collections},
        {QStringLiteral("failures"), failures},
    };
}

// The member names must match the ones fromJson reads. A name changed on one side only would not
// show up as an error for most members: a missing number reads as 0 and a missing text as empty.
// QJsonObject keeps its members sorted by name, so the order of the inserts does not show in the
// file.
QByteArray StatusRecord::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("format"), Format);
    object.insert(QStringLiteral("account"), account);
    object.insert(QStringLiteral("nickname"), nickname);
    object.insert(QStringLiteral("program"), program);
    object.insert(QStringLiteral("pid"), pid);
    object.insert(QStringLiteral("state"), stateName(state));
    object.insert(QStringLiteral("stateText"), stateText);
    object.insert(QStringLiteral("since"), since);
    object.insert(QStringLiteral("until"), until);
    object.insert(QStringLiteral("doing"), doing);
    object.insert(QStringLiteral("why"), why);
    // The two members are left out in other states, and fromJson clears them there too, so both
    // directions keep the same rule.
    if (state == State::PictureCode) {
        object.insert(QStringLiteral("picture"), picture);
        object.insert(QStringLiteral("codeFile"), codeFile);
    }
    object.insert(QStringLiteral("plan"), QJsonArray::fromStringList(plan));
    object.insert(QStringLiteral("counters"), QJsonObject{
                                                  {QStringLiteral("visits"), counters.visits},
                                                  {QStringLiteral("lures"), counters.lures},
                                                  {QStringLiteral("collections"), counters.collections},
                                                  {QStringLiteral("services"), counters.services},
                                                  {QStringLiteral("upgrades"), counters.upgrades},
                                                  {QStringLiteral("moves"), counters.moves},
                                                  {QStringLiteral("coins"), counters.coins},
                                              });
    object.insert(QStringLiteral("today"), today.toJson());
    object.insert(QStringLiteral("lastPass"), lastPass);
    object.insert(QStringLiteral("written"), written);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<StatusRecord> StatusRecord::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, QStringLiteral("not JSON: %1").arg(parseError.errorString()));
        return std::nullopt;
    }
    if (!document.isObject()) {
        setError(error, QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    Reader read(object);
    const qint64 format = read.number("format");
    // A format of the wrong type has already left an error and is reported with the other type
    // errors further down; a missing one reads as 0 and is compared like any number. The check
    // comes first so that a record of another format is refused for its format, not for some
    // member that differs.
    if (read.error().isEmpty() && format != Format) {
        setError(error, QStringLiteral("format %1, not %2").arg(format).arg(Format));
        return std::nullopt;
    }
    StatusRecord record;
    record.account = read.text("account");
    record.nickname = read.text("nickname");
    record.program = read.text("program");
    record.pid = read.number("pid");
    const QString stateName = read.text("state");
    record.stateText = read.text("stateText");
    record.since = read.number("since");
    record.until = read.number("until");
    record.doing = read.text("doing");
    record.why = read.text("why");
    record.picture = read.text("picture");
    record.codeFile = read.text("codeFile");
    record.plan = read.texts("plan");
    const QJsonObject counters = read.object("counters");
    record.counters.visits = read.numberOf(counters, "visits");
    record.counters.lures = read.numberOf(counters, "lures");
    record.counters.collections = read.numberOf(counters, "collections");
    record.counters.services = read.numberOf(counters, "services");
    record.counters.upgrades = read.numberOf(counters, "upgrades");
    record.counters.moves = read.numberOf(counters, "moves");
    record.counters.coins = read.numberOf(counters, "coins");
    const QJsonObject today = read.object("today");
    // Read by hand because Reader::text looks only in the outer object. A missing day stays empty;
    // anything else that is not text, null included, is an error.
    const QJsonValue day = today.value(QStringLiteral("day"));
    if (!day.isUndefined() && !day.isString())
        read.fail("day");
    record.today.day = day.toString();
    record.today.coins = read.numberOf(today, "coins");
    record.today.guests = read.numberOf(today, "guests");
    record.today.friends = read.numberOf(today, "friends");
    record.today.collections = read.numberOf(today, "collections");
    record.today.failures = read.numberOf(today, "failures");
    record.lastPass = read.number("lastPass");
    record.written = read.number("written");
    // The one check for all the reads above. Until it passes, the record may hold empty or zero
    // values in place of members that failed.
    if (!read.error().isEmpty()) {
        setError(error, read.error());
        return std::nullopt;
    }
    // Looked up after the type check, so a state that is not text is reported as a wrong type. A
    // missing state reads as empty, matches no name and is refused here.
    const std::optional<State> state = StatusRecord::stateFromName(stateName);
    if (!state) {
        setError(error, QStringLiteral("no known state"));
        return std::nullopt;
    }
    record.state = *state;
    // Values left in a file for another state are dropped, so a loaded record carries a picture or
    // code file only while its state is PictureCode.
    if (record.state != State::PictureCode) {
        record.picture.clear();
        record.codeFile.clear();
    }
    return record;
}

// Root "/data" and account "12345" give "/data/tallo/12345/status.json". An account such as "../x"
// or an empty root gives an empty path, which the caller has to check for.
QString StatusRecord::fileFor(const QString& dataRoot, const QString& account)
{
    if (!isAccountName(account) || dataRoot.isEmpty())
        return {};
    return dataRoot + QStringLiteral("/tallo/") + account + QStringLiteral("/status.json");
}

bool StatusRecord::save(const QString& path, QString* error, Sync sync) const
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("%1: cannot create the folder").arg(folder));
        return false;
    }
    const QByteArray bytes = toJson();
    // QSaveFile writes beside the target and replaces it only in commit(), so if the opening, the
    // writing or the commit fails, the old record stays as it was. The tests stop at the first
    // failure, and errorString() then describes that step.
    if (sync == Sync::Yes) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            setError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
            return false;
        }
        return true;
    }
    // The same as QSaveFile without its wait for the disk: a new file beside the old, renamed over it.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    // The flush has to come before the rename: bytes still in the file object's buffer would leave
    // a reader of the new name with a cut-off record.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        setError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    // The system's rename replaces an existing file in one step, while QFile::rename refuses when
    // the target exists. It cannot cross file systems, which is why the temporary file is made in
    // the same folder.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // Switched off only after the rename has succeeded, so the failures above still have the
    // temporary file deleted when the object goes out of scope.
    file.setAutoRemove(false); // it is the record now
    return true;
}

std::optional<StatusRecord> StatusRecord::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    // A file larger than any record is not read at all (a reader must not be made to hold a huge one).
    if (file.size() > MaxFileBytes) {
        setError(error, QStringLiteral("larger than a status record can be"));
        return std::nullopt;
    }
    // Asks for one byte more than allowed: a file that grew after its size was taken then shows up
    // as too long, instead of being cut at the limit and parsed as if complete.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (bytes.size() > MaxFileBytes) {
        setError(error, QStringLiteral("larger than a status record can be"));
        return std::nullopt;
    }
    return fromJson(bytes, error);
}

namespace StatusRecords {

QStringList accountsIn(const QString& dataRoot)
{
    // A missing folder gives an empty list, not an error. Folders whose names are not account
    // numbers are passed over.
    QStringList names = QDir(dataRoot + QStringLiteral("/tallo")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    names.removeIf([](const QString& name) { return !isAccountName(name); });
    // Puts 99 before 100, where plain text order would put "100" first. For names of equal length,
    // text order and number order agree.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Numbers of different lengths: the shorter is the smaller.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

// Returns one entry per account folder, in the order of accountsIn. A folder without a status file
// gives an entry with neither record nor error text, and a file that fails to load gives one with
// the reason, so one bad record does not hide the other accounts.
std::vector<Entry> readAll(const QString& dataRoot)
{
    std::vector<Entry> entries;
    for (const QString& name : accountsIn(dataRoot)) {
        Entry entry;
        entry.account = name;
        const QString path = StatusRecord::fileFor(dataRoot, name);
        if (QFileInfo::exists(path)) {
            entry.record = StatusRecord::load(path, &entry.error);
            // A record copied into another account's folder would otherwise be shown under the
            // wrong number.
            if (entry.record && entry.record->account != name) {
                entry.error = QStringLiteral("the record is of another account");
                entry.record.reset();
            }
            // A program that was killed leaves its last state behind, say Playing, so the state
            // alone does not show that it runs; the process is looked up as well. An Ended record
            // needs no lookup.
            if (entry.record)
                entry.running = entry.record->state != StatusRecord::State::Ended &&
                                isRunning(entry.record->pid, entry.record->program);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The pid alone is not enough, since the system gives the number of a finished process to a new
// one; the program's file name has to match too.
bool isRunning(qint64 pid, const QString& program)
{
    if (pid <= 0 || program.isEmpty())
        return false;
    const QString proc = QStringLiteral("/proc/") + QString::number(pid);
    // The file the process runs; a program replaced on disk (an upgrade) while it runs reads "… (deleted)".
    QString exe = QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget();
    // The suffix is 10 characters long with its leading space, so "/usr/bin/prog (deleted)"
    // becomes "/usr/bin/prog" and the name still matches after an upgrade.
    if (exe.endsWith(QStringLiteral(" (deleted)")))
        exe.chop(10);
    // Once the link can be read its answer is final; the command name below is used only when it
    // cannot.
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName() == program;
    // Another user's process hides its file; its command name (cut to 15 bytes by the system) still shows.
    QFile comm(proc + QStringLiteral("/comm"));
    // Also the way out when no process has this pid, as its folder under /proc is then missing.
    if (!comm.open(QIODevice::ReadOnly))
        return false;
    const QString name = QString::fromUtf8(comm.readAll()).trimmed();
    // The program's name is cut to the same 15 before comparing, so a name of 20 characters still
    // matches; two programs that share their first 15 are not told apart here.
    return !name.isEmpty() && program.left(15) == name;
}

} // namespace StatusRecords
