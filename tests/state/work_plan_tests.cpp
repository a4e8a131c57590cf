// The plan ahead, from the shown state's data alone: the wake time, the care reason and the friends due.
#include "state/PlanAhead.h"
#include "state/ShownState.h"
#include "state/WorkPlan.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 2026-12-14 10:00:00 Beijing time, as a Beijing Unix time.
constexpr qint32 kTen = 1797213600;

FriendRow friendRow(qint64 uid, const char* nick, qint32 actionTime, bool white = false)
{
    FriendRecord f;
    f.Uid = uid;
    f.UFrom = 1;
    f.Nickname = QString::fromUtf8(nick);
    f.ActionTime = actionTime;
    f.White = white;
    return FriendRow{f};
}

std::string names(const WorkPlan& plan)
{
    std::string out;
    for (const FriendDue& f : plan.friends)
        out += (out.empty() ? "" : ",") + f.nickname.toStdString();
    return out;
}

TEST(WorkPlanTest, TheWakeTimeIsTheCareTimeOrAnEarlierFriendButNeverAProtectedOne)
{
    const CareDue chair{CareDue::Kind::GuestFinishes, QStringLiteral("5000011"), 3};
    struct Case {
        const char* name;
        std::vector<FriendRow> friends;
        qint32 wake;
        bool forCare;
    };
    const Case cases[] = {
        {"no friends", {}, kTen + 600, true},
        {"friends later than care", {friendRow(1, "a", kTen + 900)}, kTen + 600, true},
        {"a friend first", {friendRow(1, "a", kTen + 900), friendRow(2, "b", kTen + 300)}, kTen + 300, false},
        {"a protected friend first is not waited for", {friendRow(1, "a", kTen + 300, true)}, kTen + 600, true},
        {"a friend never visited does not set the wake", {friendRow(1, "a", 0)}, kTen + 600, true},
        {"an empty row", {FriendRow{}}, kTen + 600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkPlan plan = planAhead(kTen, kTen + 600, chair, OwnFloorInfo{}, c.friends);
        EXPECT_EQ(plan.wakeTime, c.wake);
        EXPECT_EQ(plan.wakeTime, earliestWakeTime(kTen + 600, c.friends));
        EXPECT_EQ(plan.wakesForCare(), c.forCare);
        EXPECT_TRUE(plan.sleeps());
    }
}

TEST(WorkPlanTest, TheNextFiveFriendsDueSoonestFirstInRosterOrderOnTies)
{
    // Seven friends, one protected; two are already due (visited by the pass at the wake time) and one was
    // never visited: those three share the wake time and keep the roster's order.
    const std::vector<FriendRow> friends = {
        friendRow(1, "late", kTen + 5000),
        friendRow(2, "overdue", kTen - 100),
        friendRow(3, "guarded", kTen + 10, true),
        friendRow(4, "soon", kTen + 700),
        friendRow(5, "never", 0),
        friendRow(6, "due-now", kTen),
        friendRow(7, "later", kTen + 4000),
    };
    const WorkPlan plan = planAhead(kTen, kTen + 600, CareDue{CareDue::Kind::Round, {}, 0}, OwnFloorInfo{}, friends);
    EXPECT_EQ(plan.wakeTime, kTen - 100); // an overdue friend: no sleep at all
    EXPECT_FALSE(plan.sleeps());
    EXPECT_EQ(names(plan), "overdue,never,due-now,soon,later");
    ASSERT_EQ(plan.friends.size(), 5u);
    EXPECT_EQ(plan.friends[0].time, kTen); // the pass starts now, not in the past
    EXPECT_EQ(plan.friends[3].time, kTen + 700);

    EXPECT_EQ(names(planAhead(kTen, kTen + 600, CareDue{}, OwnFloorInfo{}, friends, 2)), "overdue,never");
}

// The fortune baby fills an empty chair at a care once its time has come: at the care time itself too,
// and at once when the care is already due (the pass then runs now).
TEST(WorkPlanTest, TheFortuneBabyIsReadyFromTheCareTimeOn)
{
    const CareDue empty{CareDue::Kind::EmptyChair, QStringLiteral("101"), 2};
    const CareDue finishing{CareDue::Kind::GuestFinishes, QStringLiteral("101"), 2};
    struct Case {
        const char* name;
        qint32 careTime;
        CareDue care;
        qint32 goder;
        bool ready;
    };
    const Case cases[] = {
        {"ready before the care", kTen + 600, empty, kTen + 599, true},
        {"ready at the care time", kTen + 600, empty, kTen + 600, true},
        {"ready a second after the care", kTen + 600, empty, kTen + 601, false},
        {"care due already, baby ready now", kTen - 60, empty, kTen, true},
        {"care due already, baby a second later", kTen - 60, empty, kTen + 1, false},
        {"no baby shown", kTen + 600, empty, 0, false},
        {"no empty chair to fill", kTen + 600, finishing, kTen, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnFloorInfo own;
        own.MyGoder = c.goder;
        EXPECT_EQ(planAhead(kTen, c.careTime, c.care, own, {}).fortuneBabyReady, c.ready);
    }
}

TEST(WorkPlanTest, TheLineSaysWhenWhyAndWhoIsNext)
{
    ScopedTimeZone zone("Asia/Shanghai"); // the times as a player in China reads them
    OwnFloorInfo babyReady;
    babyReady.MyGoder = kTen - 60;
    OwnFloorInfo babyLater;
    babyLater.MyGoder = kTen + 3600;
    const std::vector<FriendRow> friends = {friendRow(1, "小明", kTen + 21600), friendRow(2, "", kTen + 23400)};
    const std::vector<FriendRow> friendFirst = {friendRow(1, "小明", kTen + 300)};
    struct Case {
        const char* name;
        qint32 careTime;
        CareDue care;
        OwnFloorInfo own;
        std::vector<FriendRow> friends;
        const char* line;
    };
    const Case cases[] = {
        {"a guest finishes",
         kTen + 20530,
         {CareDue::Kind::GuestFinishes, QStringLiteral("101"), 3},
         {},
         friends,
         "sleeping until 15:42:10: next own care, floor 101 chair 3\n"
         "  friends due: 小明 16:00:00, 2 16:30:00"},
        {"an empty chair, the fortune baby ready",
         0,
         {CareDue::Kind::EmptyChair, QStringLiteral("101"), 2},
         babyReady,
         {},
         "next pass at once: next own care, fortune baby ready, floor 101 chair 2 empty\n  friends due: none"},
        {"an empty chair, the fortune baby later",
         0,
         {CareDue::Kind::EmptyChair, QStringLiteral("101"), 2},
         babyLater,
         {},
         "next pass at once: next own care, floor 101 chair 2 empty\n  friends due: none"},
        {"an empty chair the pass could not fill waits the rest",
         kTen + 300,
         {CareDue::Kind::EmptyChair, QStringLiteral("101"), 2, 300},
         babyLater,
         {},
         "sleeping until 10:05:00: next own care, floor 101 chair 2 empty, tried again after a 300 s rest\n"
         "  friends due: none"},
        {"the regular round after a friend",
         kTen + 5400,
         {CareDue::Kind::Round, {}, 0},
         {},
         friendFirst,
         "sleeping until 10:05:00: next friend 小明; own care at 11:30:00, regular round\n"
         "  friends due: 小明 10:05:00"},
        {"the first care",
         kTen,
         {},
         {},
         {},
         "next pass at once: next own care, first care of this sign-in\n  friends due: none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkPlan plan = planAhead(kTen, c.careTime, c.care, c.own, c.friends);
        EXPECT_EQ(planLine(plan).toStdString(), c.line);
        EXPECT_FALSE(planToolTip(plan).isEmpty());
    }
    EXPECT_TRUE(planToolTip(WorkPlan{}).isEmpty()) << "no plan before the first pass ends";
    // A nickname holding a line of its own and a terminal escape stays within its line, in both.
    const std::vector<FriendRow> forged = {friendRow(1, "\x1b[2J\n2026/01/01 00:00:00 [大楼]nick", kTen + 300)};
    const WorkPlan hostile = planAhead(kTen, kTen + 5400, {CareDue::Kind::Round, {}, 0}, {}, forged);
    EXPECT_EQ(
        planLine(hostile).toStdString(),
        "sleeping until 10:05:00: next friend \uFFFD[2J\uFFFD2026/01/01 00:00:00 [大楼]nick; own care at 11:30:00, "
        "regular round\n  friends due: \uFFFD[2J\uFFFD2026/01/01 00:00:00 [大楼]nick 10:05:00");
    EXPECT_TRUE(
        planToolTip(hostile).endsWith(QStringLiteral("  10:05:00  \uFFFD[2J\uFFFD2026/01/01 00:00:00 [大楼]nick")))
        << planToolTip(hostile).toStdString();
    // The window says the same: when, and that the chair waits the rest.
    const WorkPlan retry =
        planAhead(kTen, kTen + 300, {CareDue::Kind::EmptyChair, QStringLiteral("101"), 2, 300}, babyLater, {});
    EXPECT_TRUE(
        planToolTip(retry).contains(QStringLiteral("护理自己：10:05:00（101楼层第2把工作椅空着，休息300秒后再试）")))
        << planToolTip(retry).toStdString();
}

} // namespace
