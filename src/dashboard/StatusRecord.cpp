#include "dashboard/StatusRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Records are small; a file far larger than any record is not read at all.
constexpr qint64 MaxRecordBytes = 256 * 1024;

qint64 number(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    if (!(d >= -9.0e15 && d <= 9.0e15))
        return 0;
    return static_cast<qint64>(d);
}

QString text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

bool isAccountName(const QString& name)
{
    if (name.isEmpty() || name.size() > 20)
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

const QStringList& StatusRecord::states()
{
    static const QStringList all{QStringLiteral("signing-in"),   QStringLiteral("playing"),
                                 QStringLiteral("sleeping"),     QStringLiteral("waiting-network"),
                                 QStringLiteral("picture-code"), QStringLiteral("signing-in-again"),
                                 QStringLiteral("stopped"),      QStringLiteral("ended")};
    return all;
}

std::optional<AccountStatus> StatusRecord::parse(const QByteArray& bytes, const QString& account)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (number(o, "format") != 1)
        return std::nullopt;
    AccountStatus s;
    s.account = account;
    s.nickname = text(o, "nickname");
    s.program = text(o, "program");
    s.pid = number(o, "pid");
    s.state = text(o, "state");
    if (!states().contains(s.state))
        s.state = QStringLiteral("stopped");
    s.stateText = text(o, "stateText");
    s.since = number(o, "since");
    s.until = number(o, "until");
    s.doing = text(o, "doing");
    s.why = text(o, "why");
    s.picture = text(o, "picture");
    s.codeFile = text(o, "codeFile");
    for (const QJsonValue& line : o.value(QLatin1String("plan")).toArray())
        s.plan << line.toString();
    const QJsonObject counters = o.value(QLatin1String("counters")).toObject();
    s.visits = number(counters, "visits");
    s.lures = number(counters, "lures");
    s.collections = number(counters, "collections");
    s.services = number(counters, "services");
    s.upgrades = number(counters, "upgrades");
    const QJsonObject today = o.value(QLatin1String("today")).toObject();
    s.day = text(today, "day");
    s.coins = number(today, "coins");
    s.guests = number(today, "guests");
    s.friends = number(today, "friends");
    s.todayCollections = number(today, "collections");
    s.failures = number(today, "failures");
    s.lastPass = number(o, "lastPass");
    s.written = number(o, "written");
    return s;
}

bool StatusRecord::programRuns(qint64 pid, const QString& program)
{
    if (pid <= 0 || (program != QStringLiteral("tallo") && program != QStringLiteral("tallo-headless")))
        return false;
    // The executable's name, not the command line: any process can put "tallo" in its arguments. The
    // window program also runs without a window (tallo --headless), so "tallo" counts for both.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (exe.isEmpty())
        return false;
    QString name = QFileInfo(exe).fileName();
    if (name.endsWith(QStringLiteral(" (deleted)")))
        name.chop(10);
    return name == program || name == QStringLiteral("tallo");
}

StatusReader::StatusReader(QString dataRoot) : m_root(std::move(dataRoot)), m_runs(&StatusRecord::programRuns) {}

QString StatusReader::accountFolder(const QString& account) const
{
    return m_root + QStringLiteral("/tallo/") + account;
}

QString StatusReader::logFile(const QString& account, const QString& day) const
{
    return accountFolder(account) + QStringLiteral("/logs/tallo-") + day + QStringLiteral(".log");
}

QString StatusReader::ledgerFile(const QString& account) const
{
    return accountFolder(account) + QStringLiteral("/ledger.sqlite");
}

QString StatusReader::picturePath(const QString& account) const
{
    return m_root + QStringLiteral("/picture-code-") + account + QStringLiteral(".jpg");
}

QString StatusReader::codePath(const QString& account) const
{
    return m_root + QStringLiteral("/picture-code-") + account + QStringLiteral(".txt");
}

std::optional<AccountStatus> StatusReader::load(const QString& account)
{
    const QString path = accountFolder(account) + QStringLiteral("/status.json");
    const QFileInfo info(path);
    Cached& cached = m_cache[account];
    if (!info.isFile() || info.size() > MaxRecordBytes) {
        cached = Cached{};
        return std::nullopt;
    }
    if (info.size() != cached.size || info.lastModified() != cached.modified) {
        QFile file(path);
        cached.size = info.size();
        cached.modified = info.lastModified();
        cached.status.reset();
        if (file.open(QIODevice::ReadOnly))
            cached.status = StatusRecord::parse(file.read(MaxRecordBytes), account);
    }
    if (!cached.status)
        return std::nullopt;
    AccountStatus s = *cached.status;
    s.running = m_runs(s.pid, s.program);
    return s;
}

std::vector<AccountStatus> StatusReader::all()
{
    std::vector<AccountStatus> out;
    QStringList names = QDir(m_root + QStringLiteral("/tallo")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    names.removeIf([](const QString& n) { return !isAccountName(n); });
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    out.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names) {
        if (auto s = load(name))
            out.push_back(std::move(*s));
    }
    return out;
}

std::optional<AccountStatus> StatusReader::one(const QString& account)
{
    if (!isAccountName(account))
        return std::nullopt;
    return load(account);
}
