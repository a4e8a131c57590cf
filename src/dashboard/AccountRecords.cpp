/*
 * Turns the status files of a data folder into AccountStatus values. Both all() and one() go
 * through load(), which keeps the last parse of each account in m_cache and asks m_runs afresh
 * whether the program lives. load() changes that cache without a lock, so calls on one object must
 * not overlap.
 */
#include "dashboard/AccountRecords.h"

#include "signin/SignInAgain.h"
#include "state/EarningsLedger.h"
#include "state/KeptLog.h"
#include "worker/KeptRecords.h"

#include <QFile>
#include <QFileInfo>

AccountRecords::AccountRecords(QString dataRoot) : m_root(std::move(dataRoot)), m_runs(&StatusRecords::isRunning) {}

QString AccountRecords::logFile(const QString& account, const QString& day)
{
    return KeptLog::fileIn(KeptRecords::logFolderOf(account), QDate::fromString(day, QStringLiteral("yyyy-MM-dd")));
}

QString AccountRecords::ledgerFile(const QString& account)
{
    return EarningsLedger::fileFor(account);
}

QString AccountRecords::picturePath(const QString& account)
{
    return pictureCodeImagePath(account);
}

QString AccountRecords::codePath(const QString& account)
{
    return pictureCodeTextPath(account);
}

std::optional<AccountStatus> AccountRecords::load(const QString& account)
{
    const QString path = StatusRecord::fileFor(m_root, account);
    if (path.isEmpty())
        return std::nullopt; // not an account's name: nothing is read, nothing is kept for it
    const QFileInfo info(path);
    Cached& cached = m_cache[account];
    if (!info.isFile() || info.size() > StatusRecord::MaxFileBytes) {
        cached = Cached{};
        return std::nullopt;
    }
    // A new cache entry has size -1, which no file has, so the first load reads. A file that gives
    // no record is remembered as such too, and is not tried again until its size or time changes.
    if (info.size() != cached.size || info.lastModified() != cached.modified) {
        cached.size = info.size();
        cached.modified = info.lastModified();
        cached.record.reset();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            cached.record = StatusRecord::fromJson(file.read(StatusRecord::MaxFileBytes));
    }
    if (!cached.record)
        return std::nullopt;
    AccountStatus s;
    // Assigns the base part alone; account and running are then set for this call and do not go
    // back into the cache.
    static_cast<StatusRecord&>(s) = *cached.record;
    // The folder names the account, whatever the file says.
    s.account = account;
    s.running = m_runs(s.pid, s.program);
    return s;
}

std::vector<AccountStatus> AccountRecords::all()
{
    std::vector<AccountStatus> out;
    const QStringList names = StatusRecords::accountsIn(m_root);
    out.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names) {
        if (auto s = load(name))
            out.push_back(std::move(*s));
    }
    return out;
}

std::optional<AccountStatus> AccountRecords::one(const QString& account)
{
    return load(account);
}
