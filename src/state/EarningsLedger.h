#pragma once

#include "state/ShownState.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One day of the ledger.
struct LedgerDay {
    QDate day;
    EarningsDelta figures;
};

// The earnings of one account, per day, in an SQLite database in the account's folder
// (tallo/QQ/ledger.sqlite). Every change is one statement, so one transaction: a program killed in
// the middle of a pass loses at most the change it was writing. A file that is not a ledger (or is
// damaged) is never written to: opening it fails and the file stays as it was. The statements are
// compiled once, when the file is opened, and kept while it is open.
//
// Lives on the thread that opened it (a Qt SQL connection belongs to its thread).
class EarningsLedger {
public:
    enum class Access {
        Write, // created when missing
        Read,  // must exist; nothing is written
    };

    EarningsLedger();
    ~EarningsLedger();
    EarningsLedger(const EarningsLedger&) = delete;
    EarningsLedger& operator=(const EarningsLedger&) = delete;

    // The ledger file of an account in the data folder; empty for a name that is not a safe file name.
    static QString fileFor(const QString& qq);

    bool open(const QString& path, Access access, QString* error);
    bool isOpen() const { return m_open; }
    const QString& path() const { return m_path; }
    void close();

    // Adds the figures to the day's row: one statement, whatever figures it holds.
    bool add(const QDate& day, const EarningsDelta& delta, QString* error);

    // The days from..to (inclusive) that have a row, oldest first.
    std::vector<LedgerDay> days(const QDate& from, const QDate& to, QString* error) const;

private:
    struct Statements;

    bool check(QString* error);
    bool prepare(Access access, QString* error);

    QString m_connection;
    std::unique_ptr<Statements> m_statements;
    QString m_path;
    bool m_open = false;
};

// The ledger as a table: the same columns in the window's dialog and in `tallo --ledger`.
namespace LedgerTable {
QStringList captions(); // 日期 and one caption per figure
QString caption(Earning e);
// What a figure counts, in a sentence (the window's tool tips).
QString meaning(Earning e);
// The rows newest first, then a 合计 row over them.
std::vector<QStringList> rows(const std::vector<LedgerDay>& days);
// The table as text, the columns lined up (a Chinese character counts two columns, as in a terminal).
QString text(const std::vector<LedgerDay>& days);
} // namespace LedgerTable
