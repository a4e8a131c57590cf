#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// What a running program says about its account in DATA/tallo/NUMBER/status.json, as the dashboard
// reads it. Every text in it came from the game or from a program that may be gone: a reader shows
// it as text and never lets it name a path it did not expect.
struct AccountStatus {
    QString account;
    QString nickname;
    QString program;
    qint64 pid = 0;
    QString state;
    QString stateText;
    qint64 since = 0;
    qint64 until = 0;
    QString doing;
    QString why;
    QString picture;
    QString codeFile;
    QStringList plan;
    qint64 visits = 0, lures = 0, collections = 0, services = 0, upgrades = 0;
    QString day;
    qint64 coins = 0, guests = 0, friends = 0, todayCollections = 0, failures = 0;
    qint64 lastPass = 0;
    qint64 written = 0;
    bool running = false; // the named program still runs as that process id
};

namespace StatusRecord {
// The states a record may hold, in the order the pages list them.
const QStringList& states();
// A record from its bytes; nothing when it is not a record of format 1 for `account` (the folder's
// name, which wins over whatever the file says).
std::optional<AccountStatus> parse(const QByteArray& bytes, const QString& account);
// Whether `pid` is a running tallo or tallo-headless that matches `program`.
bool programRuns(qint64 pid, const QString& program);
} // namespace StatusRecord

// All the records of a data folder, read again only when a file changed (size or time), so a page
// for a thousand accounts costs a thousand stats and not a thousand parses.
class StatusReader {
public:
    explicit StatusReader(QString dataRoot);

    // The accounts in number order; a folder without a readable record is left out.
    std::vector<AccountStatus> all();
    std::optional<AccountStatus> one(const QString& account);

    // A test names what runs; the default asks /proc.
    void setProcessCheck(std::function<bool(qint64, const QString&)> check) { m_runs = std::move(check); }

    QString accountFolder(const QString& account) const;
    // The kept log of the account for a Beijing day (yyyy-MM-dd).
    QString logFile(const QString& account, const QString& day) const;
    QString ledgerFile(const QString& account) const;
    // Where the programs keep an account's picture and read its code: the only paths the dashboard
    // serves or writes, whatever a record names.
    QString picturePath(const QString& account) const;
    QString codePath(const QString& account) const;

private:
    struct Cached {
        qint64 size = -1;
        QDateTime modified;
        std::optional<AccountStatus> status;
    };
    std::optional<AccountStatus> load(const QString& account);

    QString m_root;
    QHash<QString, Cached> m_cache;
    std::function<bool(qint64, const QString&)> m_runs;
};
