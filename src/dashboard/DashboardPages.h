#pragma once

#include "dashboard/AccountRecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <vector>

struct LedgerDay;

// What the dashboard answers, made from the records. Every text from a record is escaped here or
// travels as a JSON string that the page's script puts into the page as text only.
namespace DashboardPages {
// The Beijing game day of a Unix time, as yyyy-MM-dd (the name of the day's log file).
QString beijingDay(qint64 unixSeconds);

QJsonObject statusJson(const AccountStatus& s);
QByteArray overviewJson(const std::vector<AccountStatus>& all, qint64 now);

// The pages: `csrf` goes into a meta element for the script's changes.
QByteArray overviewPage(const std::vector<AccountStatus>& all, const QByteArray& csrf);
QByteArray accountPage(const AccountStatus& s, const QByteArray& csrf);
// `next`: the page the login returns to (already a safe one), carried by the password form.
QByteArray loginPage(bool withPassword, const QString& message, const QString& next = {});
QByteArray messagePage(const QString& title, const QString& message);

QByteArray ledgerJson(const std::vector<LedgerDay>& days, const QString& from, const QString& to);

// The Prometheus text format (version 0.0.4).
QByteArray metrics(const std::vector<AccountStatus>& all);

// A picture code as the page may hand it on: letters and digits, 1 to 16 of them.
bool validPictureCode(const QString& code);
} // namespace DashboardPages
