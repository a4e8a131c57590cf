/*
 * Turns the status entries into a table for a terminal or a JSON array for a script. text() and
 * json() each walk the entries in the order given and ask todayOf() and needsUser() for the same
 * answers, so the two outputs agree. The current time comes in as utcNow and the clock is not read
 * here. Game days follow Beijing's calendar, while the times in the table use the machine's zone.
 */
#include "app/StatusCommand.h"

#include "core/ShownText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace StatusCommand {

namespace {

constexpr qint64 BeijingOffset = 8 * 3600;
constexpr qsizetype NicknameCharacters = 16;
constexpr qsizetype WhyCharacters = 40;

QString beijingDay(qint64 utc)
{
    // The shifted time is read as UTC, so the date is Beijing's whatever zone the machine is in:
    // 17:00 UTC on 1 January plus eight hours gives 2 January.
    return QDateTime::fromSecsSinceEpoch(utc + BeijingOffset, Qt::UTC).date().toString(Qt::ISODate);
}

// Game text on a terminal: no control character (oneLineText) and no direction override either, which
// would turn the columns after it around.
QString terminalText(const QString& text, qsizetype characters)
{
    QString shown = oneLineText(cutShownText(text, characters));
    for (QChar& c : shown) {
        // Testing single UTF-16 units is enough: the direction marks all lie below U+FFFF, and
        // surrogates fall in none of these ranges. Each is replaced one for one, so the length
        // stays.
        const char16_t u = c.unicode();
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C)
            c = QChar(ControlStandIn);
    }
    return shown;
}

// Columns a terminal gives the text: two for the wide characters of East Asian scripts, one otherwise.
int columns(const QString& text)
{
    int width = 0;
    // toUcs4() joins surrogate pairs, so a character above U+FFFF is counted once and the last
    // range can match. "QQ号码" gives 1 + 1 + 2 + 2 = 6.
    for (const uint u : text.toUcs4()) {
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6) || (u >= 0x20000 && u <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

QString stateWord(const StatusRecords::Entry& entry)
{
    // Without a record, the error text alone tells an account that has none from one whose record
    // could not be read.
    if (!entry.record)
        return entry.error.isEmpty() ? QStringLiteral("没有记录") : QStringLiteral("记录无法读取");
    // A program that is gone leaves its last state behind, perhaps Playing, which no longer holds.
    // Ended stays true after the exit, so it goes on to the switch.
    if (!entry.running && entry.record->state != StatusRecord::State::Ended)
        return QStringLiteral("未运行");
    switch (entry.record->state) {
    case StatusRecord::State::SigningIn:
        return QStringLiteral("正在登录");
    case StatusRecord::State::Playing:
        return QStringLiteral("执行策略");
    case StatusRecord::State::Sleeping:
        return QStringLiteral("休息中");
    case StatusRecord::State::WaitingNetwork:
        return QStringLiteral("等待网络");
    case StatusRecord::State::PictureCode:
        return QStringLiteral("等待验证码");
    case StatusRecord::State::SigningInAgain:
        return QStringLiteral("重新登录");
    case StatusRecord::State::Stopped:
        return QStringLiteral("已停止");
    case StatusRecord::State::Ended:
        return QStringLiteral("已结束");
    }
    return {};
}

// "15:42:10" today, "01-03 15:42" on another day (both local).
QString timeText(qint64 utc, qint64 utcNow)
{
    // Zero or less counts as no time set; otherwise it would show as a date around 1970.
    if (utc <= 0)
        return QStringLiteral("-");
    const QDateTime at = QDateTime::fromSecsSinceEpoch(utc).toLocalTime();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(utcNow).toLocalTime();
    return at.date() == now.date() ? at.toString(QStringLiteral("HH:mm:ss"))
                                   : at.toString(QStringLiteral("MM-dd HH:mm"));
}

// The time that goes with the state: until when it sleeps or tries again, otherwise since when it is so
// (for a program that is gone: when it last wrote).
QString stateTime(const StatusRecords::Entry& entry, qint64 utcNow)
{
    if (!entry.record)
        return QStringLiteral("-");
    const StatusRecord& r = *entry.record;
    // Tested before `until`: a wake-up time left by a program that is gone will not be kept.
    if (!entry.running)
        return timeText(r.written, utcNow);
    if (r.until > 0 && (r.state == StatusRecord::State::Sleeping || r.state == StatusRecord::State::SigningInAgain))
        return QStringLiteral("至") + timeText(r.until, utcNow);
    return QStringLiteral("自") + timeText(r.since, utcNow);
}

QString padded(const QString& text, int width, bool right)
{
    // Filled by columns, not by size(): "状态" in a width of 8 takes 4 columns and gets 4 spaces.
    // The max keeps the count from going negative for text wider than the column.
    const QString fill(std::max(0, width - columns(text)), u' ');
    return right ? fill + text : text + fill;
}

} // namespace

StatusRecord::Today todayOf(const StatusRecords::Entry& entry, qint64 utcNow)
{
    StatusRecord::Today today;
    today.day = beijingDay(utcNow);
    // Both days are ISO text and compared as such. From 16:00 UTC on, the record of the day before
    // no longer matches, and the result carries the new day with default figures.
    if (entry.record && entry.record->today.day == today.day)
        today = entry.record->today;
    return today;
}

bool needsUser(const StatusRecords::Entry& entry)
{
    if (!entry.record)
        return false;
    if (entry.running)
        return entry.record->needsUser();
    // Once the process is gone, any last state but Ended counts, Playing and Sleeping included.
    return entry.record->state != StatusRecord::State::Ended;
}

QString text(const std::vector<StatusRecords::Entry>& entries, qint64 utcNow)
{
    // All cells are built first, because a column's width is known only when every row has been
    // measured.
    std::vector<QStringList> rows;
    rows.push_back({QStringLiteral("QQ号码"), QStringLiteral("昵称"), QStringLiteral("状态"), QStringLiteral("时间"),
                    QStringLiteral("今日金币"), QStringLiteral("服务顾客"), QStringLiteral("好友楼层"),
                    QStringLiteral("需要处理")});
    for (const StatusRecords::Entry& entry : entries) {
        const StatusRecord::Today today = todayOf(entry, utcNow);
        QString state = stateWord(entry);
        // This looks at the recorded state, not the word shown: a program that is gone and was
        // last Stopped reads "未运行" followed by its reason.
        if (entry.record && !entry.record->why.isEmpty() &&
            (entry.record->state == StatusRecord::State::Stopped || entry.record->state == StatusRecord::State::Ended))
            state += QStringLiteral("（") + terminalText(entry.record->why, WhyCharacters) + QStringLiteral("）");
        // The cells must keep the heading's order and number, as the loops below index each row up
        // to Count.
        rows.push_back({entry.account,
                        entry.record ? terminalText(entry.record->nickname, NicknameCharacters) : QString(), state,
                        stateTime(entry, utcNow), QString::number(today.coins), QString::number(today.guests),
                        QString::number(today.friends), needsUser(entry) ? QStringLiteral("是") : QStringLiteral("-")});
    }
    // Every column as wide as its widest cell; the figures lined up on the right.
    constexpr int Count = 8;
    int widths[Count] = {};
    for (const QStringList& row : rows) {
        for (int i = 0; i < Count; ++i)
            widths[i] = std::max(widths[i], columns(row[i]));
    }
    QString out;
    for (const QStringList& row : rows) {
        QString line;
        for (int i = 0; i < Count; ++i) {
            // Columns 4 to 6 are the coins, guests and friends.
            const bool figure = i >= 4 && i <= 6;
            line += padded(row[i], widths[i], figure) + (i + 1 < Count ? QStringLiteral("  ") : QString());
        }
        // The padding of the last column would leave blanks at the line's end: "-" under the 8
        // columns of "需要处理" is followed by 7 spaces.
        while (line.endsWith(u' '))
            line.chop(1);
        out += line + u'\n';
    }
    return out;
}

QByteArray json(const std::vector<StatusRecords::Entry>& entries, qint64 utcNow)
{
    QJsonArray array;
    for (const StatusRecords::Entry& entry : entries) {
        const StatusRecord::Today today = todayOf(entry, utcNow);
        QJsonObject o;
        o.insert(QStringLiteral("account"), entry.account);
        o.insert(QStringLiteral("running"), entry.running);
        o.insert(QStringLiteral("needsUser"), needsUser(entry));
        // Kept apart from the record, whose own figures may be of an earlier day.
        o.insert(QStringLiteral("today"), today.toJson());
        // The record's JSON bytes are parsed again so that it nests as an object and not as a
        // quoted string.
        o.insert(QStringLiteral("record"), entry.record
                                               ? QJsonValue(QJsonDocument::fromJson(entry.record->toJson()).object())
                                               : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("error"), entry.error);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace StatusCommand
