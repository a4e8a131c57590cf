// The row renderers of the window's lists, as item models over the shown state (no widget needed).
#include "ManualClock.h"
#include "TestSupport.h"

#include "core/BeijingTime.h"
#include "state/ShownModels.h"
#include "state/ShownState.h"
#include "state/WorkPlan.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// 2026-12-14 10:00:00 in Beijing, as a Unix time.
constexpr qint32 kTenOClock = 1797213600;

// The separators follow the system's locale; the digits and their order do not.
bool isTenOClockText(const QString& text)
{
    // `\D` accepts one character that is not a digit, so "2026/12/14 10:00:00" and "2026-12-14
    // 10.00.00" both match, while "12/14/2026 10:00:00" or a month without its leading zero does
    // not. The anchors refuse text before or after the time, and an empty cell fails as well.
    static const QRegularExpression pattern(QStringLiteral("^2026\\D12\\D14 10\\D00\\D00$"));
    return pattern.match(text).hasMatch();
}

// Reads the display role, the default of `data`. An invalid value becomes an empty string here, so
// a test that must tell "no value" from "empty text" or from 0 asks the model for the value itself
// and checks `isValid`.
QString cell(const QAbstractItemModel& model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

// Fills in just the fields the renderers identify a friend by. A test that needs times or the
// protected mark sets them on the returned record before adding it.
FriendRecord friendRecord(qint64 uid, qint32 from, const QString& nick)
{
    FriendRecord f;
    f.Uid = uid;
    f.UFrom = from;
    f.Nickname = nick;
    return f;
}

ChairRecord chair(qint32 id, qint32 level, qint32 guestType, qint32 endTime)
{
    ChairRecord c;
    c.Id = id;
    c.Level = level;
    c.GuestType = guestType;
    // An end time is kept only for a seated guest: `chair(1, 1, 0, kTenOClock)` gives `EndTime` 0,
    // while `chair(1, 1, 5, kTenOClock)` keeps the time. A guest type of zero or below means an
    // empty chair.
    c.EndTime = guestType > 0 ? endTime : 0;
    return c;
}

QStringList headers(const QAbstractItemModel& model)
{
    QStringList out;
    // The loop runs over the model's own column count, so a column too many or too few fails the
    // comparison just as a wrong caption does.
    for (int c = 0; c < model.columnCount(); ++c)
        out << model.headerData(c, Qt::Horizontal).toString();
    return out;
}

class ShownModelsTest : public ::testing::Test {
protected:
    // The texts as on a player's machine in China (set before the clock, which reads the zone).
    ScopedTimeZone zone{"Asia/Shanghai"};
    ManualClock clock;
    // Built on the clock, so it must stay below it: members are constructed from top to bottom and
    // destroyed in reverse, which keeps the clock alive for as long as the state.
    ShownState state{clock};
};

// ---------------------------------------------------------------------------------------------

TEST_F(ShownModelsTest, FriendColumnsAndWidths)
{
    FriendsModel model(state);
    EXPECT_EQ(headers(model), (QStringList{QStringLiteral("QQ"), QStringLiteral("用户昵称"),
                                           QStringLiteral("最早离开时间"), QStringLiteral("最早操作时间")}));
    // The widths are asked of the class, not of the model object; the captions above need the
    // object.
    const int widths[] = {80, 160, 130, 130};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(FriendsModel::columnWidth(c), widths[c]) << "column " << c;
}

TEST_F(ShownModelsTest, FriendRowRenderer)
{
    // One friend and how its row must look: `image` is the mark beside the caption (0 when `UFrom`
    // is 1, otherwise 1) and `background` the colour of the whole row as RRGGBB.
    struct Case {
        const char* name;
        FriendRecord record;
        QString caption;
        int image;
        quint32 background;
    };
    FriendRecord white = friendRecord(10002, 1, QStringLiteral("保护的"));
    white.White = true;
    const std::vector<Case> cases = {
        {"Qzone friend", friendRecord(10001, 1, QStringLiteral("小明")), QStringLiteral("10001"), 0, 0xFFFFFF},
        {"Pengyou friend", friendRecord(20001, 2, QStringLiteral("小红")), QStringLiteral("20001"), 1, 0xFFFFFF},
        {"unknown network counts as Pengyou", friendRecord(20002, 0, QStringLiteral("某人")), QStringLiteral("20002"),
         1, 0xFFFFFF},
        {"uid beyond 32 bits", friendRecord(Q_INT64_C(123456789012345), 1, QStringLiteral("大号")),
         QStringLiteral("123456789012345"), 0, 0xFFFFFF},
        {"protected friend is light blue", white, QStringLiteral("10002"), 0, 0xA6CAF0},
    };
    // Rows keep the order in which they were added, so row n of the model is case n. The row count
    // is asserted before the loop because the row number indexes `cases`.
    for (const Case& c : cases)
        state.addFriend(c.record);
    FriendsModel model(state);
    ASSERT_EQ(model.rowCount(), static_cast<int>(cases.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const Case& c = cases[static_cast<size_t>(row)];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cell(model, row, 0), c.caption);
        EXPECT_EQ(cell(model, row, 1), c.record.Nickname);
        EXPECT_EQ(model.data(model.index(row, 0), ShownRoles::ImageIndex).toInt(), c.image);
        // Tested with `isValid`, since `toInt` of a missing value gives 0, which is also the image
        // index of a Qzone friend.
        EXPECT_FALSE(model.data(model.index(row, 1), ShownRoles::ImageIndex).isValid())
            << "only the caption has a mark";
        // The colour belongs to the row, so all four columns must report it. A missing colour
        // would read as 0 and match neither white nor light blue.
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(model.data(model.index(row, column), ShownRoles::BackgroundRgb).toUInt(), c.background);
    }
}

// Remote text in a log line, the status bar or the friend list shows on one line, its controls as the stand-in;
// the line announced (what standard output and the kept log write) is the line kept, an ordinary line is
// exactly as given, and the record keeps the nickname as it was read.
TEST_F(ShownModelsTest, RemoteTextInALogLineTheStatusOrANicknameStaysOnOneLine)
{
    QStringList announced;
    QObject::connect(&state, &ShownState::logAppended, [&announced](const QString& line) { announced << line; });
    QStringList statuses;
    QObject::connect(&state, &ShownState::statusChanged, [&statuses](const QString& text) { statuses << text; });
    // Three control characters are hidden in this text: an escape, a line feed and a carriage
    // return. What follows the line feed has the shape of a log line with its own stamp, so a line
    // feed let through would show up as a second, invented entry. Each control becomes one U+FFFD,
    // and the printable "[2J" after the escape stays.
    const QString hostile = QStringLiteral("\x1b[2J\n2026/01/01 00:00:00 [大楼][系统]forged\r");
    const QString shown = QStringLiteral("\uFFFD[2J\uFFFD2026/01/01 00:00:00 [大楼][系统]forged\uFFFD");

    state.appendLog(QStringLiteral("[系统]处理每日翻牌事件失败，错误:") + hostile + QStringLiteral("。"));
    state.appendLog(QStringLiteral("[空间]获取好友【小明】第61楼层信息成功。"));
    // The stamp is worked out from the same clock after the lines were appended, so it equals
    // theirs only as long as nothing moves the clock in between.
    const QString stamp = formatDateTimeText(dateTimeFromQDateTime(clock.localNow())) + QStringLiteral(" [大楼]");
    const QStringList expected = {stamp + QStringLiteral("[系统]处理每日翻牌事件失败，错误:") + shown +
                                      QStringLiteral("。"),
                                  stamp + QStringLiteral("[空间]获取好友【小明】第61楼层信息成功。")};
    EXPECT_EQ(state.logLines(), expected);
    EXPECT_EQ(announced, expected);

    state.setStatus(QStringLiteral("正在进入好友【") + hostile + QStringLiteral("】的第61楼层。"));
    EXPECT_EQ(state.status(), QStringLiteral("正在进入好友【") + shown + QStringLiteral("】的第61楼层。"));
    // Compares the whole list, so the change must be announced exactly once, with the cleaned text
    // and not the text passed in.
    EXPECT_EQ(statuses, QStringList{state.status()});

    state.addFriend(friendRecord(10001, 1, hostile));
    FriendsModel model(state);
    EXPECT_EQ(cell(model, 0, FriendsModel::ColumnNickname), shown);
    EXPECT_EQ(state.friendRows()[0].record->Nickname, hostile);
}

TEST_F(ShownModelsTest, FriendTimesShowAsLocalTextOrNothing)
{
    struct Case {
        const char* name;
        qint32 leave;
        qint32 action;
        bool leaveShown;
        bool actionShown;
    };
    // Zero and negative values both count as no time, and the two columns are decided separately:
    // a friend never visited still shows when the first guest leaves.
    const std::vector<Case> cases = {
        {"both times", kTenOClock, kTenOClock, true, true},
        {"never visited", kTenOClock, 0, true, false},
        {"no leave time", 0, kTenOClock, false, true},
        {"negative is no time", -5, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is shared by all cases, so the list is emptied first; otherwise row 0 would go
        // on showing the first case.
        state.resetFriends();
        FriendRecord f = friendRecord(1, 1, QStringLiteral("x"));
        f.LeaveTime = c.leave;
        f.ActionTime = c.action;
        state.addFriend(f);
        FriendsModel model(state);
        const QString leave = cell(model, 0, 2);
        const QString action = cell(model, 0, 3);
        EXPECT_EQ(isTenOClockText(leave), c.leaveShown) << leave.toStdString();
        EXPECT_EQ(isTenOClockText(action), c.actionShown) << action.toStdString();
        // `isTenOClockText` is false for a wrong time as well as for no text, so a column that
        // should show nothing is also checked to be empty.
        if (!c.leaveShown) {
            EXPECT_TRUE(leave.isEmpty());
        }
        if (!c.actionShown) {
            EXPECT_TRUE(action.isEmpty());
        }
    }
}

// Wherever the machine is, the log's stamps, the friend and chair columns and the plan show one moment
// as its own clock reads it: on a machine in China, Beijing time.
TEST(ShownTimes, EveryShownTimeIsTheMachinesLocalReadingOfTheSameMoment)
{
    // One moment in three zones: 10:00 in Beijing (UTC+8) is 02:00 UTC, and 21:00 on the day
    // before in New York, which is at UTC-5 in December. The last case catches code that converts
    // the hour but not the date.
    const std::pair<const char*, const char*> cases[] = {
        {"Asia/Shanghai", "2026 12 14 10 00 00"},
        {"UTC", "2026 12 14 02 00 00"},
        {"America/New_York", "2026 12 13 21 00 00"},
    };
    // Reduces a time to its digits, whatever separators the locale uses: "2026/12/14 10:00:00"
    // becomes "2026 12 14 10 00 00". The text is taken by value because `replace` changes it in
    // place.
    const auto digits = [](QString text) {
        static const QRegularExpression separators(QStringLiteral("\\D+"));
        return text.replace(separators, QStringLiteral(" ")).trimmed().toStdString();
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        ScopedTimeZone zone(name);
        // The log stamp comes from this clock and the columns from `kTenOClock`, yet both are
        // compared with the same text, so the clock has to start at that very second. It is
        // created after the zone, as in the fixture.
        ManualClock clock(testStartMoment());
        ShownState state(clock);
        state.setKeepLog(true);
        state.appendLog(QStringLiteral("[系统]x"));
        FriendRecord f = friendRecord(1, 1, QStringLiteral("x"));
        f.ActionTime = kTenOClock;
        state.addFriend(f);
        // Guest type 7 has to be in the table before the chair is read: a chair whose guest type
        // is unknown shows no time, and the time column is what this test compares.
        state.editGuestLookup([&](auto& rows) { rows = {GuestEntry{7, 0, 0, 0, 1, QStringLiteral("白领")}}; });
        state.addChair(ChairList::MyWorkChair, chair(103, 2, 7, kTenOClock));
        FriendsModel friends(state);
        ChairListModel chairs(state, ChairList::MyWorkChair);

        // Takes what stands before the " [大楼]" marker, which is the stamp. With an empty log
        // `value(0)` gives an empty string, so the comparison fails instead of reading out of
        // range.
        EXPECT_EQ(digits(state.logLines().value(0).section(QStringLiteral(" [大楼]"), 0, 0)), expected);
        EXPECT_EQ(digits(cell(friends, 0, 3)), expected);
        EXPECT_EQ(digits(cell(chairs, 0, 3)), expected);
        // The plan's clock shows no date, so the expected text is cut after "2026 12 14 ", which
        // is 11 characters, leaving "10 00 00".
        EXPECT_EQ(digits(beijingClockText(kTenOClock)), std::string(expected).substr(11)) << "the plan's clock";
    }
}

TEST_F(ShownModelsTest, FriendRowWithoutRecordShowsNothing)
{
    // A friend without a record still takes up a row; the row has no texts and no colour at all,
    // where an ordinary friend's row reports white.
    state.addFriend(std::nullopt);
    FriendsModel model(state);
    ASSERT_EQ(model.rowCount(), 1);
    for (int column = 0; column < 4; ++column) {
        EXPECT_TRUE(cell(model, 0, column).isEmpty());
        EXPECT_FALSE(model.data(model.index(0, column), ShownRoles::BackgroundRgb).isValid());
    }
}

TEST_F(ShownModelsTest, FriendModelFollowsTheState)
{
    state.addFriend(friendRecord(1, 1, QStringLiteral("a")));
    state.addFriend(friendRecord(2, 1, QStringLiteral("b")));
    FriendsModel model(state);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    EXPECT_TRUE(state.editFriend(state.friendRef(1), [](FriendRecord& f) { f.White = true; }));
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the first and last cell to redraw: row 1 from column 0 to 3, the whole
    // row, because the protected mark changes the background of every column.
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, 3));
    EXPECT_EQ(model.data(model.index(1, 0), ShownRoles::BackgroundRgb).toUInt(), FriendsModel::WhiteRowRgb);

    // No such row: nothing to edit, nothing to redraw.
    EXPECT_FALSE(
        state.editFriend(state.friendRef(7), [](FriendRecord&) { ADD_FAILURE() << "edited a row not there"; }));
    EXPECT_EQ(changed.count(), 1);

    // Adding a friend resets the model, unlike adding a chair, which inserts a single row.
    state.addFriend(friendRecord(3, 2, QStringLiteral("c")));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 3);
    // Removing row 0 moves the others up, so friend 2 is now the first row. The removal is again
    // one reset, the second in all.
    state.editFriends([](ShownState::FriendsEdit& rows) { rows.remove(0); });
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(cell(model, 0, 0), QStringLiteral("2"));
    state.resetFriends();
    EXPECT_EQ(model.rowCount(), 0);
}

// A roster appends its rows as it reads them: the view is redrawn once at the end, also when the
// reading ends in a failure part-way, and not at all when nothing was added.
TEST_F(ShownModelsTest, AFriendsEditRedrawsOnceWhenItEndsHoweverItEnds)
{
    FriendsModel model(state);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Asking for a row that is not there gives null and does not count as a change, so this edit
    // ends without a redraw.
    state.editFriends([](ShownState::FriendsEdit& rows) { EXPECT_EQ(rows.record(0), nullptr) << "no row yet"; });
    EXPECT_EQ(reset.count(), 0);

    state.editFriends([&](ShownState::FriendsEdit& rows) {
        rows.add(friendRecord(1, 1, QStringLiteral("a")));
        rows.add(friendRecord(2, 1, QStringLiteral("b")));
        // Inside the edit the state already holds both rows, but the model has not announced them
        // yet; the reset follows once the callback has returned.
        EXPECT_EQ(state.friendRows().size(), 2u);
        EXPECT_EQ(reset.count(), 0);
    });
    EXPECT_EQ(reset.count(), 1);

    // The exception passes through `editFriends` to the caller and nothing is rolled back: the row
    // added before the throw stays, and the view is told of it, so the list shown and the list
    // held agree.
    EXPECT_THROW(state.editFriends([](ShownState::FriendsEdit& rows) {
        rows.add(friendRecord(3, 2, QStringLiteral("c")));
        throw std::runtime_error("the next member is of the wrong kind");
    }),
                 std::runtime_error);
    EXPECT_EQ(reset.count(), 2);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(cell(model, 2, 0), QStringLiteral("3"));

    // Records changed in place, as a cache applied to a roster of thousands: one redraw for them all.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    state.editFriends([](ShownState::FriendsEdit& rows) {
        for (int row = 0; row < 3; ++row)
            rows.record(row)->ActionTime = 100 + row;
    });
    // No row was added or removed, yet changing records through the edit counts as a change: one
    // reset, and no `dataChanged` for the three rows.
    EXPECT_EQ(reset.count(), 3);
    EXPECT_EQ(changed.count(), 0) << "no row redrawn on its own";
    EXPECT_EQ(state.friendRows()[2].record->ActionTime, 102);
}

// ---------------------------------------------------------------------------------------------

TEST_F(ShownModelsTest, ChairColumnsAndWidths)
{
    ChairListModel model(state, ChairList::MyWorkChair);
    EXPECT_EQ(headers(model), (QStringList{QStringLiteral("ID"), QStringLiteral("LV"), QStringLiteral("用户"),
                                           QStringLiteral("时间")}));
    const int widths[] = {55, 25, 90, 130};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(ChairListModel::columnWidth(c), widths[c]) << "column " << c;
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
}

TEST_F(ShownModelsTest, ChairRowRenderer)
{
    // Type 12 is listed twice on purpose: the lookup must stop at the first match and show "学生",
    // not the later name.
    state.editGuestLookup([&](auto& rows) {
        rows = {GuestEntry{7, 0, 0, 0, 1, QStringLiteral("白领")}, GuestEntry{12, 0, 0, 0, 1, QStringLiteral("学生")},
                GuestEntry{12, 0, 0, 0, 1, QStringLiteral("第二个学生")}};
    });

    struct Case {
        const char* name;
        ChairRecord record;
        QString id, level, guest;
        bool timeShown;
    };
    // The time needs both a guest found in the table and an end time. Chair 105 has the end time,
    // but type 99 is not listed, so name and time stay empty; chair 106 has a listed guest but end
    // time 0, so the name alone is shown.
    const std::vector<Case> cases = {
        {"empty chair: id and level only", chair(101, 3, 0, 0), QStringLiteral("101"), QStringLiteral("3"),
         QStringLiteral(""), false},
        {"negative guest type: id and level only", chair(102, 1, -4, 0), QStringLiteral("102"), QStringLiteral("1"),
         QStringLiteral(""), false},
        {"known guest", chair(103, 2, 7, kTenOClock), QStringLiteral("103"), QStringLiteral("2"),
         QStringLiteral("白领"), true},
        {"the first guest row of a type wins", chair(104, 5, 12, kTenOClock), QStringLiteral("104"),
         QStringLiteral("5"), QStringLiteral("学生"), true},
        {"guest type missing from the table", chair(105, 4, 99, kTenOClock), QStringLiteral("105"), QStringLiteral("4"),
         QStringLiteral(""), false},
        {"known guest without an end time", chair(106, 1, 7, 0), QStringLiteral("106"), QStringLiteral("1"),
         QStringLiteral("白领"), false},
    };
    for (const Case& c : cases)
        state.addChair(ChairList::MyWorkChair, c.record);
    ChairListModel model(state, ChairList::MyWorkChair);
    for (int row = 0; row < model.rowCount(); ++row) {
        const Case& c = cases[static_cast<size_t>(row)];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cell(model, row, 0), c.id);
        EXPECT_EQ(cell(model, row, 1), c.level);
        EXPECT_EQ(cell(model, row, 2), c.guest);
        const QString time = cell(model, row, 3);
        EXPECT_EQ(isTenOClockText(time), c.timeShown) << time.toStdString();
        if (!c.timeShown) {
            EXPECT_TRUE(time.isEmpty());
        }
        EXPECT_EQ(model.data(model.index(row, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        // Only the level column is centred; the others give no alignment and leave it to the view.
        EXPECT_FALSE(model.data(model.index(row, 2), Qt::TextAlignmentRole).isValid());
    }
}

TEST_F(ShownModelsTest, GuestNameIsCutToFortyCharacters)
{
    // The first name has 42 characters and loses its last two, with no mark for the cut. The
    // second has exactly 40 and must come through whole, which pins the limit from both sides.
    const QString forty = QString(40, QChar(u'客'));
    state.editGuestLookup([&](auto& rows) {
        rows = {GuestEntry{1, 0, 0, 0, 1, forty + QStringLiteral("多余")}, GuestEntry{2, 0, 0, 0, 1, forty}};
    });
    state.addChair(ChairList::FriendWork, chair(1, 1, 1, kTenOClock));
    state.addChair(ChairList::FriendWork, chair(2, 1, 2, kTenOClock));
    ChairListModel model(state, ChairList::FriendWork);
    EXPECT_EQ(cell(model, 0, 2), forty);
    EXPECT_EQ(cell(model, 1, 2), forty);
}

TEST_F(ShownModelsTest, ChairRowWithoutRecordIsEmptyInEveryList)
{
    for (ChairList list : {ChairList::MyWorkChair, ChairList::MySleepChair, ChairList::ParseSleep}) {
        SCOPED_TRACE(chairListName(list));
        // The lists are independent, so each pass finds its own list with this one row, though the
        // state is shared.
        state.addChair(list, std::nullopt);
        ChairListModel model(state, list);
        ASSERT_EQ(model.rowCount(), 1);
        for (int column = 0; column < 4; ++column)
            EXPECT_TRUE(cell(model, 0, column).isEmpty());
    }
}

TEST_F(ShownModelsTest, ChairModelListensToItsOwnListOnly)
{
    state.addChair(ChairList::MyWorkChair, chair(1, 1, 5, kTenOClock));
    state.addChair(ChairList::MySleepChair, chair(2, 1, 0, 0));
    ChairListModel work(state, ChairList::MyWorkChair);
    ChairListModel sleep(state, ChairList::MySleepChair);
    EXPECT_EQ(work.rowCount(), 1);
    EXPECT_EQ(cell(sleep, 0, 0), QStringLiteral("2"));

    QSignalSpy workChanged(&work, &QAbstractItemModel::dataChanged);
    QSignalSpy sleepChanged(&sleep, &QAbstractItemModel::dataChanged);
    QSignalSpy workReset(&work, &QAbstractItemModel::modelReset);
    QSignalSpy sleepReset(&sleep, &QAbstractItemModel::modelReset);

    // Both models listen to the same state, so each must filter the signals by its list. The edit
    // here may reach the sleep model alone, as a redraw of its row 0 over all four columns.
    EXPECT_TRUE(state.editChair(state.chairRef(ChairList::MySleepChair, 0), [](ChairRecord& c) { c.Level = 2; }));
    EXPECT_EQ(workChanged.count(), 0);
    ASSERT_EQ(sleepChanged.count(), 1);
    EXPECT_EQ(sleepChanged[0][0].toModelIndex(), sleep.index(0, 0));
    EXPECT_EQ(sleepChanged[0][1].toModelIndex(), sleep.index(0, 3));
    EXPECT_EQ(cell(sleep, 0, 1), QStringLiteral("2"));

    // Clearing is announced as a reset of that list's model; the other list keeps its row and
    // hears nothing.
    state.clearChairs(ChairList::MyWorkChair);
    EXPECT_EQ(workReset.count(), 1);
    EXPECT_EQ(sleepReset.count(), 0);
    EXPECT_EQ(work.rowCount(), 0);
    EXPECT_EQ(sleep.rowCount(), 1);
}

// A snapshot adds its rows one by one: each is inserted where it belongs, and the rows already shown are
// neither reset nor drawn again (a floor of many chairs redrew the whole list for each of them).
TEST_F(ShownModelsTest, AnAddedChairIsInsertedWithoutRedrawingTheList)
{
    ChairListModel work(state, ChairList::MyWorkChair);
    ChairListModel sleep(state, ChairList::MySleepChair);
    state.addChair(ChairList::MyWorkChair, chair(1, 1, 0, 0));
    // The spies are set up after the first chair is in, so they count the second insertion alone.
    QSignalSpy reset(&work, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&work, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&work, &QAbstractItemModel::rowsInserted);
    QSignalSpy sleepInserted(&sleep, &QAbstractItemModel::rowsInserted);
    QList<int> countsBefore;
    // Qt requires `rowsAboutToBeInserted` to be sent while the model still has its old rows.
    // Recording `rowCount` inside the signal proves that order: it must read 1, and 2 only after
    // the insertion has finished.
    QObject::connect(&work, &QAbstractItemModel::rowsAboutToBeInserted, [&] { countsBefore << work.rowCount(); });

    state.addChair(ChairList::MyWorkChair, chair(2, 3, 0, 0));

    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    // Arguments 1 and 2 are the first and last new row. Both are 1, so a single row was inserted
    // below the one already there.
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 1);
    EXPECT_EQ(countsBefore, QList<int>{1}) << "announced before the row is there";
    EXPECT_EQ(changed.count(), 0) << "the rows already shown are not drawn again";
    EXPECT_EQ(sleepInserted.count(), 0);
    EXPECT_EQ(work.rowCount(), 2);
    EXPECT_EQ(cell(work, 1, 1), QStringLiteral("3"));
}

TEST_F(ShownModelsTest, NewGuestTableRedrawsTheGuestColumns)
{
    state.addChair(ChairList::MyWorkChair, chair(1, 1, 5, kTenOClock));
    ChairListModel model(state, ChairList::MyWorkChair);
    EXPECT_EQ(cell(model, 0, 2), QString()) << "the guest table is still empty";

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    state.editErrorLookup([](auto& rows) { rows = {ErrorEntry{5, QStringLiteral("老板")}}; });
    EXPECT_EQ(changed.count(), 0) << "another table: nothing to redraw";
    state.editGuestLookup([](auto& rows) { rows = {GuestEntry{5, 0, 0, 0, 1, QStringLiteral("老板")}}; });
    ASSERT_EQ(changed.count(), 1);
    // The redraw may start further left, but it must reach from the guest name in column 2 to the
    // time in column 3: the time is shown only for a known guest, so a new table can make it
    // appear too.
    EXPECT_LE(changed[0][0].toModelIndex().column(), 2);
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(0, 3));
    EXPECT_EQ(cell(model, 0, 2), QStringLiteral("老板"));
    EXPECT_TRUE(isTenOClockText(cell(model, 0, 3)));
}

// ---------------------------------------------------------------------------------------------

TEST_F(ShownModelsTest, LookupRowsShowTheirIds)
{
    // An entry without a name still gets its row, because these lists show the id alone. The rows
    // keep the order of the table.
    state.editGuestLookup([&](auto& rows) {
        rows = {GuestEntry{7, 1, 2, 3, 4, QStringLiteral("白领")}, GuestEntry{12, 0, 0, 0, 1, {}}};
    });
    state.editErrorLookup([&](auto& rows) { rows = {ErrorEntry{-3, QStringLiteral("金币不足")}}; });
    state.editPropLookup([&](auto& rows) {
        rows = {PropEntry{1001, QStringLiteral("剪刀")}, PropEntry{1002, {}}, PropEntry{1003, {}}};
    });
    state.editTaskLookup([&](auto& rows) { rows = {TaskEntry{1000, QStringLiteral("服务"), 0, 0, 0, 0}}; });

    struct Case {
        const char* name;
        LookupTable table;
        QStringList ids;
    };
    const std::vector<Case> cases = {
        {"guest: the guest type", LookupTable::Guest, {QStringLiteral("7"), QStringLiteral("12")}},
        {"error: negative ids stay signed", LookupTable::Error, {QStringLiteral("-3")}},
        {"prop", LookupTable::Prop, {QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003")}},
        {"task", LookupTable::Task, {QStringLiteral("1000")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LookupModel model(state, c.table);
        EXPECT_EQ(headers(model), QStringList{QStringLiteral("ID")});
        QStringList ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids << cell(model, row, 0);
        EXPECT_EQ(ids, c.ids);
    }
    EXPECT_EQ(LookupModel::columnWidth(0), 40);
}

TEST_F(ShownModelsTest, LookupModelResetsOnlyForItsTable)
{
    LookupModel props(state, LookupTable::Prop);
    QSignalSpy reset(&props, &QAbstractItemModel::modelReset);
    // The edit changes another table of the same state, so the prop model must not reset;
    // `push_back` also shows that rows can be added in place, without replacing the table.
    state.editTaskLookup([](auto& rows) { rows.push_back(TaskEntry{1000, QStringLiteral("服务"), 0, 0, 0, 0}); });
    EXPECT_EQ(reset.count(), 0);
    state.editPropLookup([](auto& rows) { rows.push_back(PropEntry{5, {}}); });
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(props.rowCount(), 1);
}

} // namespace

// A row reference taken before its list is cleared or a row removed reads as unset afterwards, even
// where a new row now sits at the same index; the other lists' references are untouched.
TEST_F(ShownModelsTest, ARowReferenceFromBeforeAClearOrRemovalReadsAsUnset)
{
    state.addChair(ChairList::MyWorkChair, chair(1, 1, 0, 0));
    state.addChair(ChairList::MySleepChair, chair(2, 1, 0, 0));
    // One reference into each of two lists, so that clearing the first can be shown to leave the
    // second alone.
    const RowRef work = state.chairRef(ChairList::MyWorkChair, 0);
    const RowRef rest = state.chairRef(ChairList::MySleepChair, 0);
    ASSERT_NE(state.chair(work), nullptr);

    state.clearChairs(ChairList::MyWorkChair);
    EXPECT_EQ(state.chair(work), nullptr);
    state.addChair(ChairList::MyWorkChair, chair(3, 1, 0, 0));
    EXPECT_EQ(state.chair(work), nullptr) << "a new row at the same index is not the row referred to";
    ASSERT_NE(state.chair(rest), nullptr) << "another list's reference stays good";
    EXPECT_EQ(state.chair(rest)->Id, 2);

    state.addFriend(friendRecord(11, 1, QStringLiteral("甲")));
    state.addFriend(friendRecord(22, 2, QStringLiteral("乙")));
    const RowRef first = state.friendRef(0);
    const RowRef second = state.friendRef(1);
    // A removal makes all references into the friend list unset, not just the one to the removed
    // row. `second` pointed at friend 22, who is still in the list but has moved from index 1 to
    // 0; a caller must take a new reference after any removal.
    state.editFriends([](ShownState::FriendsEdit& rows) { rows.remove(0); });
    EXPECT_EQ(state.friendRecord(first), nullptr) << "index 0 now holds the other friend";
    EXPECT_EQ(state.friendRecord(second), nullptr);
    const RowRef now = state.friendRef(0);
    ASSERT_NE(state.friendRecord(now), nullptr);
    EXPECT_EQ(state.friendRecord(now)->Uid, 22);
    state.resetFriends();
    EXPECT_EQ(state.friendRecord(now), nullptr);
}

// A reader that keeps a copy of a chair list learns which rows to read again: every way a row can change
// counts (edited, added), a rebuilt list is read whole, and so is a list changed more often than it has
// rows since the reader last looked.
TEST_F(ShownModelsTest, AChairListNamesTheRowsChangedSinceAReaderLooked)
{
    using Rows = std::vector<int>;
    for (int id = 1; id <= 3; ++id) {
        state.addChair(ChairList::MyWorkChair, chair(id, 1, 0, 0));
        state.addChair(ChairList::MySleepChair, chair(10 + id, 1, 0, 0));
    }
    // Takes a new reference for each edit, since one kept from before a clear would read as unset.
    // Raising the level makes each call a real change of the record.
    const auto edit = [&](ChairList list, int row) {
        EXPECT_TRUE(state.editChair(state.chairRef(list, row), [](ChairRecord& c) { ++c.Level; }));
    };
    // Mark 0 stands for a reader that has never looked, so it is told to read everything; the mark
    // returned is where its next question starts.
    ShownState::ChairChanges first = state.chairChangesSince(ChairList::MyWorkChair, 0);
    EXPECT_TRUE(first.whole) << "a first look reads the list whole";
    quint64 mark = first.mark;
    // Each look moves `mark` forward, so the next one reports only what happened after it. The
    // steps below therefore depend on their order.
    const auto look = [&](Rows expected, const char* what) {
        const ShownState::ChairChanges changes = state.chairChangesSince(ChairList::MyWorkChair, mark);
        EXPECT_FALSE(changes.whole) << what;
        EXPECT_EQ(changes.rows, expected) << what;
        mark = changes.mark;
    };
    look({}, "nothing changed");

    // Rows 2, 0 and 2 are edited, and the answer is {0, 2}: sorted, and without the repeat. Three
    // changes to a list of three rows are still named row by row.
    edit(ChairList::MyWorkChair, 2);
    edit(ChairList::MyWorkChair, 0);
    edit(ChairList::MyWorkChair, 2);
    edit(ChairList::MySleepChair, 1);
    look({0, 2}, "rows edited, each once, in order; another list's do not count");

    // Reading through a const reference cannot alter the record, so the row must not be reported
    // as changed.
    const ShownState& reader = state;
    EXPECT_NE(reader.chair(state.chairRef(ChairList::MyWorkChair, 0)), nullptr);
    look({}, "a record only read");
    edit(ChairList::MyWorkChair, 1);
    // The list had three rows, so the new chair sits at index 3 and is reported beside the edited
    // row 1.
    state.addChair(ChairList::MyWorkChair, chair(4, 1, 0, 0));
    look({1, 3}, "a row edited, a row added");

    state.clearChairs(ChairList::MyWorkChair);
    state.addChair(ChairList::MyWorkChair, chair(5, 1, 0, 0));
    // The mark dates from before the clear. Its row numbers mean nothing in the rebuilt list, so
    // the reader is told to read it whole, even though one row is all it holds.
    EXPECT_TRUE(state.chairChangesSince(ChairList::MyWorkChair, mark).whole) << "the list was rebuilt";
    mark = state.chairChangesSince(ChairList::MyWorkChair, 0).mark;

    // The list has one row by now, so 100 edits far exceed its row count. The answer is then "read
    // it whole" instead of row 0, which keeps the record of changes from growing without end.
    for (int i = 0; i < 100; ++i)
        edit(ChairList::MyWorkChair, 0);
    EXPECT_TRUE(state.chairChangesSince(ChairList::MyWorkChair, mark).whole)
        << "more changes than rows are not kept for a reader who never looks";
}
