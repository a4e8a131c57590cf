// Changes to the shown state announce themselves: each edit once, when it ends, however it ends.
#include "ManualClock.h"

#include "state/ShownState.h"

#include <QSignalSpy>

#include <functional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

ChairRecord chairWithId(qint32 id)
{
    ChairRecord c;
    c.Id = id;
    c.Level = 1;
    return c;
}

FriendRecord friendWithUid(qint64 uid)
{
    FriendRecord f;
    f.Uid = uid;
    f.UFrom = 1;
    return f;
}

class ShownStateTest : public ::testing::Test {
protected:
    ManualClock clock;
    ShownState state{clock};
};

// The four label parts: what an edit of each sets, how a reader sees it, and the signal that says so.
struct LabelPart {
    const char* name;
    void (ShownState::*changed)();
    std::function<void(ShownState&, qint64)> edit; // sets three fields, the last one to the value
    std::function<qint64(const ShownState&)> read;
};

std::vector<LabelPart> labelParts()
{
    return {
        {"user info", &ShownState::userInfoChanged,
         [](ShownState& s, qint64 v) {
             s.editUserInfo([v](UserInfo& u) {
                 u.MyNick = QStringLiteral("小明");
                 u.MyExp = 1;
                 u.MyGB = v;
             });
         },
         [](const ShownState& s) { return s.userInfo().MyGB.value_or(-1); }},
        {"own floor", &ShownState::ownFloorChanged,
         [](ShownState& s, qint64 v) {
             s.editOwnFloor([v](OwnFloorInfo& f) {
                 f.MyFloorName = QStringLiteral("理发店");
                 f.MyFloorExp = 1;
                 f.MyFloorStar = v;
             });
         },
         [](const ShownState& s) { return s.ownFloor().MyFloorStar.value_or(-1); }},
        {"friend view", &ShownState::friendViewChanged,
         [](ShownState& s, qint64 v) {
             s.editFriendView([v](FriendViewInfo& f) {
                 f.FriendType = QStringLiteral("1");
                 f.FriendFloorExp = 1;
                 f.FriendFloorStar = v;
             });
         },
         [](const ShownState& s) { return s.friendView().FriendFloorStar.value_or(-1); }},
        {"parse layer", &ShownState::parseLayerChanged,
         [](ShownState& s, qint64 v) {
             s.editParseLayer([v](ParseLayerInfo& l) {
                 l.FriendFloor = QStringLiteral("31");
                 l.Check[0] = true;
                 l.FriendFloorType = v;
             });
         },
         [](const ShownState& s) { return s.parseLayer().FriendFloorType.value_or(-1); }},
    };
}

// Several fields changed in one edit redraw once, after the last of them is in place; the other parts
// hear nothing.
TEST_F(ShownStateTest, AnEditOfALabelPartAnnouncesItOnceWithEveryFieldInPlace)
{
    const std::vector<LabelPart> parts = labelParts();
    for (const LabelPart& part : parts) {
        SCOPED_TRACE(part.name);
        std::vector<qint64> seen; // what a slot reads when the part is announced
        const QMetaObject::Connection watch =
            QObject::connect(&state, part.changed, [&] { seen.push_back(part.read(state)); });
        std::vector<std::unique_ptr<QSignalSpy>> others;
        for (const LabelPart& other : parts) {
            if (other.changed != part.changed)
                others.push_back(std::make_unique<QSignalSpy>(&state, other.changed));
        }

        part.edit(state, 7);
        EXPECT_EQ(seen, std::vector<qint64>{7});
        for (const auto& spy : others)
            EXPECT_EQ(spy->count(), 0);
        QObject::disconnect(watch);
    }
}

// A callable that fails part-way leaves what it changed, and that is announced; the failure passes on.
TEST_F(ShownStateTest, AnEditThatThrowsStillAnnouncesWhatItChanged)
{
    QSignalSpy own(&state, &ShownState::ownFloorChanged);
    EXPECT_THROW(state.editOwnFloor([](OwnFloorInfo& f) {
        f.MyFloorName = QStringLiteral("半途");
        throw std::runtime_error("a member of the wrong kind");
    }),
                 std::runtime_error);
    EXPECT_EQ(own.count(), 1);
    EXPECT_EQ(state.ownFloor().MyFloorName, QStringLiteral("半途"));

    // A value handed back by the callable comes back from the edit.
    const int floors = state.editOwnFloor([](OwnFloorInfo& f) {
        f.MyFloors = {{QStringLiteral("801"), QStringLiteral("801")}};
        return int(f.MyFloors.size());
    });
    EXPECT_EQ(floors, 1);
    EXPECT_EQ(own.count(), 2);
}

// An answer that fills the floor and the shop kinds together: the inner part is announced first, the
// outer when its edit ends, each once.
TEST_F(ShownStateTest, NestedEditsAnnounceTheInnerPartFirst)
{
    QStringList order;
    QObject::connect(&state, &ShownState::ownFloorChanged, [&] { order << QStringLiteral("own"); });
    QObject::connect(&state, &ShownState::parseLayerChanged, [&] { order << QStringLiteral("layer"); });
    state.editParseLayer([&](ParseLayerInfo& layer) {
        state.editOwnFloor([&](OwnFloorInfo& own) {
            own.MyFloors = {{QStringLiteral("801"), QStringLiteral("801")}};
            layer.Check[0] = true;
        });
        EXPECT_EQ(order, QStringList{QStringLiteral("own")});
    });
    EXPECT_EQ(order, (QStringList{QStringLiteral("own"), QStringLiteral("layer")}));
    EXPECT_TRUE(state.parseLayer().Check[0]);
}

// Each table's edit names its table, so a chair list redraws its guest names for the guest table only.
TEST_F(ShownStateTest, ALookupEditAnnouncesItsOwnTable)
{
    QSignalSpy changed(&state, &ShownState::lookupChanged);
    state.editGuestLookup([](std::vector<GuestEntry>& rows) { rows.push_back(GuestEntry{7, 0, 0, 0, 1, {}}); });
    state.editErrorLookup([](std::vector<ErrorEntry>& rows) { rows.push_back(ErrorEntry{5, {}}); });
    state.editPropLookup([](std::vector<PropEntry>& rows) { rows.push_back(PropEntry{101, {}}); });
    state.editTaskLookup([](std::vector<TaskEntry>& rows) { rows.push_back(TaskEntry{1000, {}, 0, 0, 0, 0}); });
    ASSERT_EQ(changed.count(), 4);
    const LookupTable expected[] = {LookupTable::Guest, LookupTable::Error, LookupTable::Prop, LookupTable::Task};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(changed[i][0].value<LookupTable>(), expected[i]) << "edit " << i;
    EXPECT_NE(state.findGuest(7), nullptr);
    EXPECT_NE(state.findError(5), nullptr);
    EXPECT_NE(state.findProp(101), nullptr);
    EXPECT_EQ(state.tasks().size(), 1u);
}

// A row edit reaches the row a reference names and announces that row, with the change in place; a
// reference from before a rebuild, or a row without a record, calls nothing and announces nothing.
TEST_F(ShownStateTest, ARowEditAnnouncesItsRowAndAStaleReferenceEditsNothing)
{
    state.addChair(ChairList::MyWorkChair, chairWithId(1));
    state.addChair(ChairList::MyWorkChair, chairWithId(2));
    state.addChair(ChairList::MyWorkChair, std::nullopt);
    std::vector<std::pair<ChairList, int>> chairs;
    std::vector<qint32> levels;
    QObject::connect(&state, &ShownState::chairChanged, [&](ChairList list, int row) {
        chairs.emplace_back(list, row);
        levels.push_back(state.chair(state.chairRef(list, row))->Level);
    });

    EXPECT_TRUE(state.editChair(state.chairRef(ChairList::MyWorkChair, 1), [](ChairRecord& c) { c.Level = 4; }));
    EXPECT_EQ(chairs, (std::vector<std::pair<ChairList, int>>{{ChairList::MyWorkChair, 1}}));
    EXPECT_EQ(levels, std::vector<qint32>{4});

    bool called = false;
    const auto mark = [&called](ChairRecord&) { called = true; };
    EXPECT_FALSE(state.editChair(state.chairRef(ChairList::MyWorkChair, 2), mark)) << "a row without a record";
    const RowRef stale = state.chairRef(ChairList::MyWorkChair, 0);
    state.clearChairs(ChairList::MyWorkChair);
    state.addChair(ChairList::MyWorkChair, chairWithId(3));
    EXPECT_FALSE(state.editChair(stale, mark)) << "a reference from before the list was rebuilt";
    EXPECT_FALSE(state.editChair(RowRef{}, mark)) << "an unset reference";
    EXPECT_FALSE(called);
    EXPECT_EQ(chairs.size(), 1u);

    state.addFriends({friendWithUid(11), friendWithUid(22)});
    QSignalSpy friendChanged(&state, &ShownState::friendChanged);
    const RowRef second = state.friendRef(1);
    EXPECT_TRUE(state.editFriend(second, [](FriendRecord& f) { f.White = true; }));
    ASSERT_EQ(friendChanged.count(), 1);
    EXPECT_EQ(friendChanged[0][0].toInt(), 1);
    EXPECT_TRUE(state.friendRecord(second)->White);
    state.resetFriends({FriendRow{friendWithUid(22)}});
    EXPECT_FALSE(state.editFriend(second, [&called](FriendRecord&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(friendChanged.count(), 1);
}

// The friend list's three whole-list changes each say which it was; the views read the list again on each.
TEST_F(ShownStateTest, FriendListChangesNameWhatWasDone)
{
    QStringList heard;
    QObject::connect(&state, &ShownState::friendsAdded, [&] { heard << QStringLiteral("added"); });
    QObject::connect(&state, &ShownState::friendsReset, [&] { heard << QStringLiteral("reset"); });
    QObject::connect(&state, &ShownState::friendsChanged, [&] { heard << QStringLiteral("changed"); });

    state.addFriend(friendWithUid(1));
    state.addFriends({});
    state.addFriends({friendWithUid(2), friendWithUid(3)});
    state.editFriends([](ShownState::FriendsEdit& rows) { rows.remove(0); });
    state.editFriends([](ShownState::FriendsEdit& rows) { EXPECT_EQ(rows.rows().size(), 2u); });
    state.resetFriends();
    EXPECT_EQ(heard, (QStringList{QStringLiteral("added"), QStringLiteral("added"), QStringLiteral("changed"),
                                  QStringLiteral("reset")}))
        << "nothing added, or an edit that touched no row, says nothing";
    EXPECT_TRUE(state.friendRows().empty());
}

} // namespace
