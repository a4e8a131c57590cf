#pragma once

#include "state/StatusRecord.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// An account's record as the dashboard shows it: what its program last wrote, and whether that program
// still runs. Every text in it came from the game or from a program that may be gone: the pages show it
// as text and never let it name a path they did not expect.
struct AccountStatus : StatusRecord {
    bool running = false;
    QString stateName() const { return StatusRecord::stateName(state); }
    bool waitsForCode() const { return running && state == State::PictureCode; }
};

// All the records of a data folder, read again only when a file changed (size or time), so a page for a
// thousand accounts costs a thousand stats and not a thousand parses.
class AccountRecords {
public:
    explicit AccountRecords(QString dataRoot);

    // The accounts in number order; a folder without a readable record is left out.
    std::vector<AccountStatus> all();
    std::optional<AccountStatus> one(const QString& account);

    // A test names what runs; the default asks the system (StatusRecords::isRunning).
    void setProcessCheck(std::function<bool(qint64, const QString&)> check) { m_runs = std::move(check); }

    // The files the programs keep for an account, named as the programs name them (in the data folder the
    // program runs on, DataRoot::path(), which is this reader's).
    // The kept log of the account for a Beijing day (yyyy-MM-dd).
    static QString logFile(const QString& account, const QString& day);
    static QString ledgerFile(const QString& account);
    // Where the programs keep an account's picture and read its code: the only paths the dashboard
    // serves or writes, whatever a record names.
    static QString picturePath(const QString& account);
    static QString codePath(const QString& account);

private:
    struct Cached {
        qint64 size = -1;
        QDateTime modified;
        std::optional<StatusRecord> record;
    };
    std::optional<AccountStatus> load(const QString& account);

    QString m_root;
    QHash<QString, Cached> m_cache;
    std::function<bool(qint64, const QString&)> m_runs;
};
