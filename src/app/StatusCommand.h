#pragma once

#include "state/StatusRecord.h"

#include <QByteArray>
#include <QString>

#include <vector>

// `tallo status` and `tallo-headless status`: what every account of the data folder is doing, from the
// records the running programs keep. One line per account for a person, or JSON for a script.
namespace StatusCommand {

// The day's figures of an entry: those of its record when the record is of today's game day (Beijing's
// calendar at utcNow), else none.
StatusRecord::Today todayOf(const StatusRecords::Entry& entry, qint64 utcNow);
// Whether someone must act: a running program that waits for a picture code or was stopped, or one whose
// process is gone without having ended.
bool needsUser(const StatusRecords::Entry& entry);

// A heading and one line per account, the columns lined up (a Chinese character counts two columns, as in
// a terminal); times in the machine's local time. Text from the game is shown as one line of text that
// cannot drive the terminal.
QString text(const std::vector<StatusRecords::Entry>& entries, qint64 utcNow);
// A JSON array with one object per account: "account", "running", "needsUser", "today", "record" (the
// record as written, or null) and "error".
QByteArray json(const std::vector<StatusRecords::Entry>& entries, qint64 utcNow);

} // namespace StatusCommand
