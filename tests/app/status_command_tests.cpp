// `tallo status` as text and JSON, from records made here: a running account, one whose process is gone,
// one from yesterday, one that never kept a record; the game's text shown as text on the terminal.
#include "app/StatusCommand.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

using State = StatusRecord::State;

// 2027-01-04 10:00 in Beijing.
const qint64 Now = QDateTime(QDate(2027, 1, 4), QTime(2, 0, 0), Qt::UTC).toSecsSinceEpoch();

StatusRecords::Entry entry(const QString& account, State state, bool running,
                           const QString& day = QStringLiteral("2027-01-04"))
{
    StatusRecords::Entry e;
    e.account = account;
    e.running = running;
    StatusRecord r;
    r.account = account;
    r.nickname = QStringLiteral("小王");
    r.state = state;
    r.since = Now - 60;
    r.until = state == State::Sleeping ? Now + 600 : 0;
    r.written = Now - 30;
    r.today = {day, 1200, 30, 12, 8, 0};
    e.record = r;
    return e;
}

int columnsOf(const QString& text)
{
    int n = 0;
    for (const QChar c : text)
        n += c.unicode() >= 0x2E80 && c.unicode() != 0xFFFD ? 2 : 1;
    return n;
}

TEST(StatusCommandTest, EachAccountOnOneLineWithItsStateTimeFiguresAndWhetherItNeedsTheUser)
{
    std::vector<StatusRecords::Entry> entries = {
        entry(QStringLiteral("10001"), State::Sleeping, true),
        entry(QStringLiteral("10002"), State::Playing, false),
        entry(QStringLiteral("10003"), State::PictureCode, true),
        entry(QStringLiteral("10004"), State::Ended, false, QStringLiteral("2027-01-03")),
        StatusRecords::Entry{QStringLiteral("10005"), std::nullopt, QString(), false},
    };
    entries[3].record->why = QStringLiteral("收到停止信号");
    // Hostile text from the game: a terminal escape, a line break and a direction override.
    entries[2].record->nickname = QStringLiteral("\x1b[2J\n\u202E<script>");

    const QStringList lines = StatusCommand::text(entries, Now).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << lines.join(u'\n').toStdString();
    const auto local = [](qint64 utc) {
        return QDateTime::fromSecsSinceEpoch(utc).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
    };
    struct Row {
        const char* name;
        QStringList words; // in this order on the line
        bool needsUser;
    };
    const std::vector<Row> rows = {
        {"sleeping: until when",
         {u"10001"_s, u"小王"_s, u"休息中"_s, u"至"_s + local(Now + 600), u"1200"_s, u"30"_s, u"12"_s},
         false},
        {"a process gone: its last write", {u"10002"_s, u"未运行"_s, local(Now - 30), u"1200"_s}, true},
        {"a code awaited", {u"10003"_s, u"等待验证码"_s, u"自"_s + local(Now - 60)}, true},
        {"ended yesterday: no figures of today", {u"10004"_s, u"已结束（收到停止信号）"_s, u"  0"_s, u"  0"_s}, false},
        {"no record", {u"10005"_s, u"没有记录"_s}, false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const QString& line = lines[qsizetype(i) + 1];
        qsizetype at = 0;
        for (const QString& word : rows[i].words) {
            const qsizetype found = line.indexOf(word, at);
            EXPECT_GE(found, at) << word.toStdString() << " in " << line.toStdString();
            at = found < 0 ? at : found + word.size();
        }
        EXPECT_EQ(line.endsWith(QStringLiteral("是")), rows[i].needsUser) << line.toStdString();
    }
    // The columns line up: every figure column ends where its heading ends.
    const qsizetype headingEnd = columnsOf(lines[0].left(lines[0].indexOf(QStringLiteral("今日金币")) + 4));
    EXPECT_EQ(columnsOf(lines[1].left(lines[1].indexOf(QStringLiteral("1200")) + 4)), headingEnd);
    EXPECT_EQ(columnsOf(lines[3].left(lines[3].indexOf(QStringLiteral("1200")) + 4)), headingEnd);
    // The nickname cannot clear the screen, break the line or turn the columns after it around.
    const QString shown = StatusCommand::text(entries, Now);
    EXPECT_FALSE(shown.contains(QChar(0x1b)));
    EXPECT_FALSE(shown.contains(QChar(0x202E)));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("<script>")));
}

TEST(StatusCommandTest, JsonForScriptsHoldsTheRecordAsWrittenAndWhatTheLineSays)
{
    const std::vector<StatusRecords::Entry> entries = {
        entry(QStringLiteral("10001"), State::Sleeping, true),
        entry(QStringLiteral("10002"), State::Playing, false, QStringLiteral("2027-01-03")),
        StatusRecords::Entry{QStringLiteral("10003"), std::nullopt, QStringLiteral("not JSON"), false},
    };
    const QJsonDocument document = QJsonDocument::fromJson(StatusCommand::json(entries, Now));
    ASSERT_TRUE(document.isArray());
    const QJsonArray a = document.array();
    ASSERT_EQ(a.size(), 3);
    const QJsonObject first = a[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("account")).toString(), QStringLiteral("10001"));
    EXPECT_TRUE(first.value(QStringLiteral("running")).toBool());
    EXPECT_FALSE(first.value(QStringLiteral("needsUser")).toBool());
    EXPECT_EQ(first.value(QStringLiteral("record")).toObject().value(QStringLiteral("state")).toString(),
              QStringLiteral("sleeping"));
    EXPECT_EQ(first.value(QStringLiteral("today")).toObject().value(QStringLiteral("coins")).toInt(), 1200);
    const QJsonObject gone = a[1].toObject();
    EXPECT_FALSE(gone.value(QStringLiteral("running")).toBool());
    EXPECT_TRUE(gone.value(QStringLiteral("needsUser")).toBool());
    // Yesterday's figures are the record's, not today's.
    EXPECT_EQ(gone.value(QStringLiteral("today")).toObject().value(QStringLiteral("coins")).toInt(), 0);
    EXPECT_EQ(gone.value(QStringLiteral("today")).toObject().value(QStringLiteral("day")).toString(),
              QStringLiteral("2027-01-04"));
    EXPECT_EQ(gone.value(QStringLiteral("record"))
                  .toObject()
                  .value(QStringLiteral("today"))
                  .toObject()
                  .value(QStringLiteral("coins"))
                  .toInt(),
              1200);
    EXPECT_TRUE(a[2].toObject().value(QStringLiteral("record")).isNull());
    EXPECT_EQ(a[2].toObject().value(QStringLiteral("error")).toString(), QStringLiteral("not JSON"));
}

} // namespace
