#include "state/EarningsLedger.h"

#include "platform/DataRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace {

// The column of each figure, in Earning order.
const char* const Columns[EarningCount] = {"coins", "guests_served", "own_collections", "friend_collections",
                                           "lures", "friend_floors", "purchases",       "purchase_cost"};

QString column(int i)
{
    return QString::fromLatin1(Columns[i]);
}

QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString sqlError(const QSqlError& error)
{
    return error.text().trimmed();
}

// Reading a file in write-ahead-log mode makes SQLite create its two side files. A refused file is
// left as it was found: the side files it did not have go again (an empty log holds nothing; the
// shared-memory index is rebuilt by whoever opens the file next).
void removeLeftovers(const QString& path, bool hadWal, bool hadShm)
{
    const QString wal = path + QStringLiteral("-wal");
    if (!hadWal && QFileInfo(wal).exists() && QFileInfo(wal).size() == 0)
        QFile::remove(wal);
    if (!hadShm && !QFileInfo::exists(wal))
        QFile::remove(path + QStringLiteral("-shm"));
}

} // namespace

// The statements of an open ledger, compiled against its connection.
struct EarningsLedger::Statements {
    explicit Statements(const QSqlDatabase& db) : add(db), days(db) {}
    // The day, then every figure: added to the day's row, which is made when missing. Compiled when the
    // ledger is opened for writing.
    QSqlQuery add;
    bool writable = false;
    // What `add` holds bound: a value stays bound from one write to the next, so only what differs from
    // the previous write is bound again (most writes change one or two figures of the same day).
    QDate boundDay;
    EarningsDelta bound;
    bool anyBound = false;
    // The first and the last day: their rows, oldest first. Compiled when first read: a file opened for
    // reading may have no table yet.
    QSqlQuery days;
    bool daysPrepared = false;
};

EarningsLedger::EarningsLedger()
{
    static std::atomic<int> next{0};
    m_connection = QStringLiteral("tallo-ledger-%1").arg(next++);
}

EarningsLedger::~EarningsLedger()
{
    close();
}

QString EarningsLedger::fileFor(const QString& qq)
{
    return DataRoot::accountFile(qq, QStringLiteral("ledger.sqlite"));
}

void EarningsLedger::close()
{
    // The statements go before their connection: one still compiled keeps the connection in use.
    m_statements.reset();
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
}

bool EarningsLedger::open(const QString& path, Access access, QString* error)
{
    close();
    m_path = path;
    const bool exists = QFileInfo::exists(path);
    const bool hadWal = QFileInfo::exists(path + QStringLiteral("-wal"));
    const bool hadShm = QFileInfo::exists(path + QStringLiteral("-shm"));
    if (access == Access::Read && !exists) {
        *error = QStringLiteral("没有收益记录：%1").arg(path);
        return false;
    }
    if (access == Access::Write && !exists && !QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("无法建立收益记录的文件夹：%1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        *error = QStringLiteral("没有 SQLite 数据库驱动（Qt SQL 的 QSQLITE）");
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
        if (access == Access::Read)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
        if (!db.open()) {
            *error = QStringLiteral("无法打开收益记录 %1：%2").arg(path, sqlError(db.lastError()));
            db = QSqlDatabase();
            close();
            return false;
        }
    }
    if (!check(error)) {
        *error = QStringLiteral("收益记录 %1 已损坏或不是收益记录，未作改动：%2").arg(path, *error);
        close();
        removeLeftovers(path, hadWal, hadShm);
        return false;
    }
    if (access == Access::Write) {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        QString create = QStringLiteral("CREATE TABLE IF NOT EXISTS earnings (day TEXT PRIMARY KEY NOT NULL");
        for (int i = 0; i < EarningCount; ++i)
            create += QStringLiteral(", ") + column(i) + QStringLiteral(" INTEGER NOT NULL DEFAULT 0");
        create += u')';
        // The write-ahead log: a change is one appended record, and a killed program leaves the
        // database as of its last finished statement. NORMAL gives that for a crash of the program;
        // only a crash of the machine may lose the last moments.
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
            !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) || !q.exec(create)) {
            *error = QStringLiteral("无法写入收益记录 %1：%2").arg(path, sqlError(q.lastError()));
            q = QSqlQuery();
            close();
            return false;
        }
    }
    if (!prepare(access, error)) {
        close();
        return false;
    }
    m_open = true;
    return true;
}

bool EarningsLedger::prepare(Access access, QString* error)
{
    m_statements = std::make_unique<Statements>(QSqlDatabase::database(m_connection, false));
    if (access == Access::Write) {
        // Every figure, whether it changed or not: one statement for any change, compiled once. Adding
        // nothing to a figure leaves it as it was.
        QString columns;
        QString updates;
        for (int i = 0; i < EarningCount; ++i) {
            columns += u',' + column(i);
            updates += (i ? QStringLiteral(", ") : QString()) + column(i) + QStringLiteral(" = ") + column(i) +
                       QStringLiteral(" + excluded.") + column(i);
        }
        const QString values = QStringLiteral(",?").repeated(EarningCount);
        if (!m_statements->add.prepare(QStringLiteral("INSERT INTO earnings(day") + columns +
                                       QStringLiteral(") VALUES(?") + values +
                                       QStringLiteral(") ON CONFLICT(day) DO UPDATE SET ") + updates)) {
            *error = QStringLiteral("无法写入收益记录 %1：%2").arg(m_path, sqlError(m_statements->add.lastError()));
            return false;
        }
        m_statements->writable = true;
    }
    return true;
}

// A file the ledger may use: SQLite's own check passes, and it is empty or holds the ledger's table
// with every column. Anything else is somebody's file, or a damaged one, and is left alone.
bool EarningsLedger::check(QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        *error = sqlError(q.lastError());
        return false;
    }
    if (!q.next() || q.value(0).toString() != QStringLiteral("ok")) {
        *error = q.isValid() ? q.value(0).toString() : QStringLiteral("quick_check gave no answer");
        return false;
    }
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        *error = sqlError(q.lastError());
        return false;
    }
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString();
    if (tables.isEmpty())
        return true;
    if (!tables.contains(QStringLiteral("earnings"))) {
        *error = QStringLiteral("another program's database (tables %1)").arg(tables.join(QStringLiteral(", ")));
        return false;
    }
    if (!q.exec(QStringLiteral("PRAGMA table_info(earnings)"))) {
        *error = sqlError(q.lastError());
        return false;
    }
    QStringList columns;
    while (q.next())
        columns << q.value(1).toString();
    for (int i = 0; i < EarningCount; ++i) {
        if (!columns.contains(column(i))) {
            *error = QStringLiteral("the table has no column %1").arg(column(i));
            return false;
        }
    }
    return true;
}

bool EarningsLedger::add(const QDate& day, const EarningsDelta& delta, QString* error)
{
    if (!m_open) {
        *error = QStringLiteral("收益记录没有打开");
        return false;
    }
    if (delta.isEmpty())
        return true;
    if (!m_statements->writable) {
        *error = QStringLiteral("无法写入收益记录 %1：%2").arg(m_path, QStringLiteral("it is open for reading only"));
        return false;
    }
    Statements& s = *m_statements;
    QSqlQuery& q = s.add;
    if (!s.anyBound || s.boundDay != day) {
        q.bindValue(0, dayText(day));
        s.boundDay = day;
    }
    for (int i = 0; i < EarningCount; ++i) {
        if (!s.anyBound || s.bound.amounts[size_t(i)] != delta.amounts[size_t(i)]) {
            q.bindValue(i + 1, delta.amounts[size_t(i)]);
            s.bound.amounts[size_t(i)] = delta.amounts[size_t(i)];
        }
    }
    s.anyBound = true;
    const bool written = q.exec();
    if (!written)
        *error = QStringLiteral("无法写入收益记录 %1：%2").arg(m_path, sqlError(q.lastError()));
    q.finish();
    return written;
}

std::vector<LedgerDay> EarningsLedger::days(const QDate& from, const QDate& to, QString* error) const
{
    std::vector<LedgerDay> result;
    if (!m_open) {
        *error = QStringLiteral("收益记录没有打开");
        return result;
    }
    QSqlQuery& q = m_statements->days;
    if (!m_statements->daysPrepared) {
        QString select = QStringLiteral("SELECT day");
        for (int i = 0; i < EarningCount; ++i)
            select += u',' + column(i);
        select += QStringLiteral(" FROM earnings WHERE day BETWEEN ? AND ? ORDER BY day");
        if (!q.prepare(select)) {
            *error = QStringLiteral("无法读取收益记录 %1：%2").arg(m_path, sqlError(q.lastError()));
            return result;
        }
        m_statements->daysPrepared = true;
    }
    q.bindValue(0, dayText(from));
    q.bindValue(1, dayText(to));
    if (!q.exec()) {
        *error = QStringLiteral("无法读取收益记录 %1：%2").arg(m_path, sqlError(q.lastError()));
        return result;
    }
    while (q.next()) {
        LedgerDay row;
        row.day = QDate::fromString(q.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
        if (!row.day.isValid())
            continue;
        for (int i = 0; i < EarningCount; ++i)
            row.figures.amounts[size_t(i)] = q.value(i + 1).toLongLong();
        result.push_back(row);
    }
    // Reset now rather than at the next read: between reads a kept statement holds nothing of the file.
    q.finish();
    return result;
}

namespace LedgerTable {

QString caption(Earning e)
{
    // Each says what it counts: the strip's "偷人次数：" counts guests moved onto work chairs, so the lures
    // (the log's "偷人成功") are the guests lured here, not "偷人".
    switch (e) {
    case Earning::Coins:
        return QStringLiteral("金币增加");
    case Earning::GuestsServed:
        return QStringLiteral("服务顾客");
    case Earning::OwnCollections:
        return QStringLiteral("自家收获次数");
    case Earning::FriendCollections:
        return QStringLiteral("好友收获次数");
    case Earning::Lures:
        return QStringLiteral("偷来顾客");
    case Earning::FriendFloors:
        return QStringLiteral("访问好友楼层");
    case Earning::Purchases:
        return QStringLiteral("购买次数");
    case Earning::PurchaseCost:
        return QStringLiteral("购买花费");
    }
    return {};
}

QString meaning(Earning e)
{
    switch (e) {
    case Earning::Coins:
        return QStringLiteral("收获、任务奖励和包租婆得到的金币，与“金币增加：”相同");
    case Earning::GuestsServed:
        return QStringLiteral("服务成功的顾客");
    case Earning::OwnCollections:
        return QStringLiteral("在自己楼层收获成功的次数");
    case Earning::FriendCollections:
        return QStringLiteral("在好友楼层收获成功的次数");
    case Earning::Lures:
        return QStringLiteral("从好友楼层偷来的顾客（日志里的“偷人成功”）；“偷人次数：”数的是移到工作椅上的顾客");
    case Earning::FriendFloors:
        return QStringLiteral("读取的好友楼层，与“访问好友：”相同");
    case Earning::Purchases:
        return QStringLiteral("买成的升星、新开椅子、升级椅子和道具；被拒绝的不算");
    case Earning::PurchaseCost:
        return QStringLiteral("买成的东西按价格表的花费，道具按游戏给出的价格");
    }
    return {};
}

QStringList captions()
{
    QStringList list{QStringLiteral("日期")};
    for (int i = 0; i < EarningCount; ++i)
        list << caption(static_cast<Earning>(i));
    return list;
}

std::vector<QStringList> rows(const std::vector<LedgerDay>& days)
{
    std::vector<QStringList> table;
    EarningsDelta total;
    for (auto it = days.rbegin(); it != days.rend(); ++it) {
        QStringList row{dayText(it->day)};
        for (int i = 0; i < EarningCount; ++i) {
            row << QString::number(it->figures.amounts[size_t(i)]);
            total.amounts[size_t(i)] += it->figures.amounts[size_t(i)];
        }
        table.push_back(row);
    }
    QStringList sum{QStringLiteral("合计")};
    for (int i = 0; i < EarningCount; ++i)
        sum << QString::number(total.amounts[size_t(i)]);
    table.push_back(sum);
    return table;
}

namespace {
int displayWidth(const QString& text)
{
    int width = 0;
    for (const QChar c : text)
        width += c.unicode() >= 0x1100 ? 2 : 1;
    return width;
}

QString padded(const QString& text, int width, bool left)
{
    const QString fill(qMax(0, width - displayWidth(text)), u' ');
    return left ? text + fill : fill + text;
}
} // namespace

QString text(const std::vector<LedgerDay>& days)
{
    std::vector<QStringList> table{captions()};
    for (QStringList& row : rows(days))
        table.push_back(std::move(row));
    std::vector<int> widths(size_t(EarningCount + 1), 0);
    for (const QStringList& row : table) {
        for (int c = 0; c < row.size(); ++c)
            widths[size_t(c)] = qMax(widths[size_t(c)], displayWidth(row[c]));
    }
    QString out;
    for (const QStringList& row : table) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += (c ? QStringLiteral("  ") : QString()) + padded(row[c], widths[size_t(c)], c == 0);
        out += line + u'\n';
    }
    return out;
}

} // namespace LedgerTable
