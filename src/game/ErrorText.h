#pragma once

#include <QString>

#include <optional>

class ShownState;

// The text of a game error number from the error table (an exact, whole match of the decimal
// id), or nothing when no row has it. UI thread: the table belongs to the shown state.
std::optional<QString> errorText(const ShownState& state, qint64 number);

// How a call words a refusal.
struct RefusalWords {
    QString prefix;       // ends in its colon, e.g. "[系统]从招财宝宝移动顾客失败，错误:"
    QString unknownLine;  // when the table does not know the number
    bool fullStop = true; // a few calls end the line without "。"
};

// The one refusal line: prefix + error text + "。" (or without it), else the unknown-error line.
QString refusalLine(const ShownState& state, qint64 number, const RefusalWords& words);
