#include "care/OwnCareDriver.h"

#include "care/CareRules.h"
#include "care/GuestCalls.h"
#include "care/StoreUpgrades.h"
#include "core/HandOver.h"
#include "friends/FriendLure.h"
#include "game/GameSession.h"
#include "game/GameTables.h"
#include "game/OwnStore.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace OwnCareTables {

namespace {

struct Step {
    qint64 key;
    qint64 value;
};

// Returns the value of the first step with this key, or the fallback when the table has none. Keys
// are matched exactly, with no rounding to a neighbour.
template <size_t N> qint64 lookup(const std::array<Step, N>& table, qint64 key, qint64 otherwise)
{
    for (const Step& step : table) {
        if (step.key == key)
            return step.value;
    }
    return otherwise;
}

// Keyed by the present star: going from star 2 to 3 costs 30000. Star 7 has no entry, so its price
// is 0 and raising ends there.
constexpr std::array<Step, 6> StarPrices{{{1, 10000}, {2, 30000}, {3, 100000}, {4, 250000}, {5, 750000}, {6, 1200000}}};
constexpr std::array<Step, 7> WorkTargets{{{1, 6}, {2, 8}, {3, 10}, {4, 12}, {5, 13}, {6, 14}, {7, 15}}};
constexpr std::array<Step, 7> RestTargets{{{1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 6}, {6, 6}, {7, 6}}};
// Keyed by the number of chairs already there: with 5 work chairs the sixth costs 1000. The last
// key, 14, pays for the fifteenth, the highest target in WorkTargets.
constexpr std::array<Step, 10> WorkOpenPrices{{{5, 1000},
                                               {6, 3000},
                                               {7, 3000},
                                               {8, 10000},
                                               {9, 10000},
                                               {10, 40000},
                                               {11, 40000},
                                               {12, 60000},
                                               {13, 120000},
                                               {14, 240000}}};
constexpr std::array<Step, 3> RestOpenPrices{{{3, 3000}, {4, 10000}, {5, 40000}}};
constexpr std::array<Step, 6> UpgradePrices{{{1, 2000}, {2, 8000}, {3, 15000}, {4, 30000}, {5, 60000}, {6, 120000}}};

} // namespace

qint64 starPrice(qint64 star)
{
    return lookup(StarPrices, star, 0);
}
qint64 workChairsWanted(qint64 star)
{
    return lookup(WorkTargets, star, 5);
}
qint64 restChairsWanted(qint64 star)
{
    return lookup(RestTargets, star, star <= 0 ? 3 : 6);
}
qint64 workChairOpenPrice(qint64 count)
{
    return lookup(WorkOpenPrices, count, 0);
}
qint64 restChairOpenPrice(qint64 count)
{
    return lookup(RestOpenPrices, count, 0);
}
qint64 chairUpgradePrice(qint64 level)
{
    return lookup(UpgradePrices, level, 0);
}

} // namespace OwnCareTables

namespace {

using namespace OwnCareTables;

// What the driver decides on, as it last read it from the window: the figures, and a copy of both chair
// lists that each look brings up to date with only the rows changed since the look before.
struct FloorState {
    QString floorId; // the selected MyFloors entry's value
    std::optional<qint64> balance;
    Balances balances;    // both, for the refusals below
    CoinRefusals refused; // the purchases the game refused for want of coins
    std::optional<qint64> star;
    std::optional<qint64> level;
    qint32 goder = 0; // the fortune baby's next ready time; 0 or less: not known
    std::vector<ChairRecord> work;
    std::vector<ChairRecord> rest;
    quint64 workMark = 0; // where each copy stands in its list's changes
    quint64 restMark = 0;
    quint64 workGeneration = 0; // of each list, for the rows a call is given
    quint64 restGeneration = 0;
};

class Driver {
public:
    explicit Driver(GameSession& session)
        : m_session(session), m_context(session.context), m_state(session.context.state)
    {}

    void run()
    {
        m_session.showStatus(QStringLiteral("开始对自己进行护理..."));
        int floors = 0;
        m_context.ui.run([&] {
            m_state.editOwnFloor([](OwnFloorInfo& own) { own.myFloorsEnabled = false; });
            floors = int(m_state.ownFloor().MyFloors.size());
        });
        m_session.NextCareTime = m_session.now() + CareRules::RoundSeconds;
        m_session.nextCareDue = CareDue{CareDue::Kind::Round, {}, 0};
        struct Enable {
            Driver& d;
            ~Enable()
            {
                d.m_context.ui.post([&state = d.m_state] {
                    state.editOwnFloor([](OwnFloorInfo& own) { own.myFloorsEnabled = true; });
                });
            }
        } enableAgain{*this};
        for (int i = 0; i < floors; ++i)
            careFor(i);
    }

private:
    // One hand-over: the figures, and of the chair lists only what changed since the previous look (the
    // whole list after a snapshot rebuilt it). The state stays the driver's until the next look.
    const FloorState& read()
    {
        m_context.ui.run([this] {
            const ShownState& state = m_state;
            const UserInfo& user = state.userInfo();
            const OwnFloorInfo& own = state.ownFloor();
            m_floor.floorId = own.selectedFloor >= 0 && own.selectedFloor < own.MyFloors.size()
                                  ? own.MyFloors[own.selectedFloor].value
                                  : QString();
            m_floor.balance = user.MyGB;
            m_floor.balances = Balances::of(user);
            m_floor.refused = m_session.refusedForCoins;
            m_floor.star = own.MyFloorStar;
            m_floor.level = own.MyFloorLv;
            m_floor.goder = own.MyGoder;
            catchUp(state, ChairList::MyWorkChair, m_floor.work, m_floor.workMark);
            catchUp(state, ChairList::MySleepChair, m_floor.rest, m_floor.restMark);
            m_floor.workGeneration = state.chairGeneration(ChairList::MyWorkChair);
            m_floor.restGeneration = state.chairGeneration(ChairList::MySleepChair);
        });
        return m_floor;
    }

    static void catchUp(const ShownState& state, ChairList list, std::vector<ChairRecord>& copy, quint64& mark)
    {
        const std::vector<ChairRow>& rows = state.chairRows(list);
        const ShownState::ChairChanges changes = state.chairChangesSince(list, mark);
        mark = changes.mark;
        if (changes.whole) {
            copy.clear();
            copy.reserve(rows.size());
            for (const ChairRow& row : rows)
                copy.push_back(row.record.value_or(ChairRecord{}));
            return;
        }
        copy.resize(rows.size()); // rows are only ever added between rebuilds, and an added row is a change
        for (const int row : changes.rows) {
            if (row >= 0 && size_t(row) < rows.size())
                copy[size_t(row)] = rows[size_t(row)].record.value_or(ChairRecord{});
        }
    }

    // The running balance: the price of a purchase the game made comes off the shown balance at once,
    // and the earnings book it. A refused or failed one costs nothing, so it shows nothing spent.
    void spend(qint64 price, bool made)
    {
        if (!made)
            return;
        m_context.ui.run([&] {
            m_state.editUserInfo([price](UserInfo& user) {
                if (user.MyGB)
                    user.MyGB = *user.MyGB - price;
            });
            EarningsDelta purchase;
            purchase[Earning::Purchases] = 1;
            purchase[Earning::PurchaseCost] = price;
            m_state.addEarnings(purchase);
        });
    }

    // A purchase the game refused for want of coins is asked for again only once the balance it lacked
    // has grown: the same question at the same balance gets the same answer, pass after pass.
    static bool mayAsk(const FloorState& s, const QString& purchase) { return !s.refused.holds(purchase, s.balances); }

    void pause(qint32 seconds) { m_session.delay(qint64(seconds) * 1000); }
    qint32 timeAction() const { return m_context.timeSettings.get().TimeAction; }
    qint32 timeScan() const { return m_context.timeSettings.get().TimeScan; }
    qint32 timeSleep() const { return m_context.timeSettings.get().TimeSleep; }

    // The own chair `ref` names, as the last look saw it: what ShownState::chair would find in the window
    // then (none for another list, a row past the end or a list rebuilt since the reference was taken).
    static std::optional<ChosenChair> chosenAt(const FloorState& s, const RowRef& ref)
    {
        const bool work = ref.list == int(ChairList::MyWorkChair);
        if (!ref.isSet() || (!work && ref.list != int(ChairList::MySleepChair)))
            return std::nullopt;
        const std::vector<ChairRecord>& rows = work ? s.work : s.rest;
        if (ref.generation != (work ? s.workGeneration : s.restGeneration) || size_t(ref.index) >= rows.size())
            return std::nullopt;
        return ChosenChair{s.floorId, ref, rows[size_t(ref.index)]};
    }

    // After a call that may have seated a guest on TargetChair (the fortune baby's placement, a lure): one
    // look at the floor as the answer left it decides the move onto CurrentChair.
    void moveSeatedGuest()
    {
        const FloorState& s = read();
        if (const std::optional<ChosenChair> rest = chosenAt(s, m_session.TargetChair))
            MoveGuest(m_session, *rest, chosenAt(s, m_session.CurrentChair));
    }

    void careFor(int index)
    {
        bool ok = false;
        qint32 floorId = 0;
        m_context.ui.run([&] {
            const OwnFloorInfo& own = m_state.ownFloor();
            if (index >= own.MyFloors.size())
                return;
            m_state.editOwnFloor([index](OwnFloorInfo& shown) { shown.selectedFloor = index; });
            floorId = own.MyFloors[index].value.toInt(&ok);
        });
        if (!ok)
            return; // an entry that names no floor
        m_floorId = QString::number(floorId);
        const bool laidOut = ReadOwnStore(m_session, floorId);
        pause(timeAction());
        // After a refused or failed snapshot the window still shows another floor's chairs, star and
        // balance (or part of this one's), while every call would name this floor: an opening or a
        // star raise would spend real coins here on another floor's figures. The floor waits.
        if (!laidOut)
            return;

        raiseStar();
        collect();
        openChairs(ChairList::MyWorkChair);
        fillWorkChairs();
        serve();
        noteNextCareTime();
        openChairs(ChairList::MySleepChair);
        upgradeRestChairs();
    }

    void raiseStar()
    {
        const FloorState& s = read();
        if (!s.star || !s.level || !s.balance || *s.star >= *s.level / 10 + 1)
            return;
        const qint64 price = starPrice(*s.star);
        if (price > 0 && *s.balance >= price && mayAsk(s, Purchase::upStar(*s.star)))
            spend(price, UpStar(m_session, s.floorId));
    }

    void collect()
    {
        const FloorState& s = read();
        const qint32 now = m_session.now();
        const bool due = std::any_of(s.work.begin(), s.work.end(), [now](const ChairRecord& c) {
            return c.State == GuestState::LeftItems || (c.EndTime > 0 && c.EndTime <= now);
        });
        if (due) {
            CheckAllOutOwn(m_session, s.floorId);
            pause(timeAction());
        }
    }

    // Work chairs open at a balance of at least the price, rest chairs at strictly more. An opening not
    // made leaves the count as it was: the next one would be the same question at the same balance.
    void openChairs(ChairList list)
    {
        const bool work = list == ChairList::MyWorkChair;
        const FloorState& first = read();
        if (!first.star)
            return;
        const qint64 wanted = work ? workChairsWanted(*first.star) : restChairsWanted(*first.star);
        const qint64 count = qint64(work ? first.work.size() : first.rest.size());
        for (qint64 i = count; i < wanted; ++i) {
            const FloorState& s = read();
            const qint64 now = qint64(work ? s.work.size() : s.rest.size());
            const qint64 price = work ? workChairOpenPrice(now) : restChairOpenPrice(now);
            if (price <= 0 || !s.balance || (work ? *s.balance < price : *s.balance <= price))
                continue;
            if (!mayAsk(s, work ? Purchase::openWorkChair(now) : Purchase::openRestChair(now)))
                break;
            const bool made = work ? OpenWorkChair(m_session, s.floorId) : OpenRestChair(m_session, s.floorId);
            spend(price, made);
            if (!made)
                break;
        }
    }

    void fillWorkChairs()
    {
        const int rows = int(read().work.size());
        for (int i = 0; i < rows; ++i) {
            const FloorState& before = read();
            if (i >= int(before.work.size()) || before.work[size_t(i)].GuestType != 0)
                continue;
            const ChairRecord chair = before.work[size_t(i)];
            if (before.star && before.balance && chair.Level < *before.star) {
                const qint64 price = chairUpgradePrice(chair.Level);
                if (price > 0 && *before.balance > price && mayAsk(before, Purchase::upgradeWorkChair(chair.Level))) {
                    spend(price, UpgradeWorkChair(m_session, ChosenChair{before.floorId,
                                                                         RowRef{int(ChairList::MyWorkChair), i,
                                                                                before.workGeneration},
                                                                         chair}));
                }
            }
            // This row's chair for the calls below, from the same look that finds the resting guest.
            const FloorState& s = read();
            const bool shown = i < int(s.work.size());
            m_session.CurrentChair = shown ? RowRef{int(ChairList::MyWorkChair), i, s.workGeneration} : RowRef{};
            const auto guest =
                std::find_if(s.rest.begin(), s.rest.end(), [](const ChairRecord& c) { return c.GuestType > 0; });
            if (guest != s.rest.end()) {
                const int r = int(guest - s.rest.begin());
                const ChosenChair rest{s.floorId, RowRef{int(ChairList::MySleepChair), r, s.restGeneration}, *guest};
                MoveGuest(m_session, rest,
                          shown ? std::optional(ChosenChair{s.floorId, m_session.CurrentChair, s.work[size_t(i)]})
                                : std::nullopt);
                pause(timeScan());
                continue;
            }
            // The fortune baby, when its time has come; a time not known skips it.
            const qint32 goder = s.goder;
            if (goder > 0 && m_session.now() >= goder) {
                const QString floorId = s.floorId;
                GoderGetGuest(m_session, floorId);
                GoderInviteGuest(m_session, floorId);
                moveSeatedGuest();
                pause(timeAction());
                // Three hours on from the previous ready time, not from now: whatever the answers said.
                m_context.ui.post([&state = m_state, ready = goder + CareRules::GoderSeconds] {
                    state.editOwnFloor([ready](OwnFloorInfo& own) { own.MyGoder = ready; });
                });
                continue;
            }
            // Once a walk of this pass found no guest, the next empty chair would walk the same friends
            // for the same answer.
            if (StealFromFriends(m_session, &m_lureMisses) == LureOutcome::Skipped)
                continue;
            moveSeatedGuest();
            pause(timeAction());
        }
    }

    // Each guest waiting for service, in chair order. One look decides which chair is next and is all the
    // call is given: until then nothing was sent that could change a row, so the look before a served
    // chair sees what a look at each chair in turn would have seen.
    void serve()
    {
        const int rows = int(read().work.size());
        for (int i = 0; i < rows; ++i) {
            const FloorState& s = read();
            const int end = std::min(rows, int(s.work.size()));
            while (i < end &&
                   !(s.work[size_t(i)].GuestType > 0 && s.work[size_t(i)].State == GuestState::AwaitsService))
                ++i;
            if (i >= end)
                break;
            const RowRef row{int(ChairList::MyWorkChair), i, s.workGeneration};
            ServiceGuest(m_session, ChosenChair{s.floorId, row, s.work[size_t(i)]});
            pause(timeAction());
        }
    }

    // A guest's end makes care due then. A work chair this pass could not fill (no end time) does not
    // make it due at once: the next pass would walk every friend's floor again for the same empty
    // result, pass after pass. It waits the scan's rest (TimeSleep) first.
    void noteNextCareTime()
    {
        const std::vector<ChairRecord>& work = read().work;
        const qint32 rest = std::max(timeSleep(), 0);
        const qint32 retry = int32Of(qint64(m_session.now()) + rest);
        for (size_t i = 0; i < work.size(); ++i) {
            const ChairRecord& c = work[i];
            const bool empty = c.GuestType <= 0 && c.EndTime <= 0;
            const qint32 due = empty ? retry : c.EndTime;
            if (due < m_session.NextCareTime) {
                m_session.NextCareTime = due;
                const auto kind = due > 0 && !empty ? CareDue::Kind::GuestFinishes : CareDue::Kind::EmptyChair;
                m_session.nextCareDue = CareDue{kind, m_floorId, int(i) + 1, empty ? rest : 0};
            }
        }
    }

    void upgradeRestChairs()
    {
        const int rows = int(read().rest.size());
        for (int i = 0; i < rows; ++i) {
            const FloorState& s = read();
            if (i >= int(s.rest.size()) || !s.star)
                break;
            const ChairRecord& c = s.rest[size_t(i)];
            if (c.GuestType != 0 || c.Level >= *s.star)
                continue;
            const RowRef row{int(ChairList::MySleepChair), i, s.restGeneration};
            m_session.TargetChair = row;
            const qint64 price = chairUpgradePrice(c.Level);
            if (price > 0 && s.balance && *s.balance > price && mayAsk(s, Purchase::upgradeRestChair(c.Level))) {
                spend(price, UpgradeRestChair(m_session, ChosenChair{s.floorId, row, c}));
            }
        }
    }

    GameSession& m_session;
    TalloContext& m_context;
    ShownState& m_state;
    QString m_floorId; // the floor being cared for
    LureMisses m_lureMisses;
    FloorState m_floor;
};

} // namespace

void CareForOwnFloors(GameSession& session)
{
    Driver(session).run();
}
