/*
 * Changes the state a window shows and tells listeners by signal once the new value is in place,
 * so a slot that reads back sees the change. Rows are named by RowRef values, and a pointer to a
 * record is given out only after the reference matches the list's current generation. Chair lists
 * also number their changes in a journal, from which a reader can catch up row by row. Earnings
 * from counters and from direct calls meet in addEarnings, which emits them or sums them while a
 * hold is alive. Nothing is locked: the asserts expect the calls on the object's own thread.
 */
#include "state/ShownState.h"

#include "core/BeijingTime.h"
#include "core/Clock.h"
#include "core/ShownText.h"

#include <algorithm>
#include <utility>

// The two parse lists get a leading underscore that their enumerators lack. With no default in the
// switch, a compiler can warn about an enumerator left out; the empty string is for a value
// outside the enumeration.
const char* chairListName(ChairList list)
{
    switch (list) {
    case ChairList::MyWorkChair:
        return "MyWorkChair";
    case ChairList::MySleepChair:
        return "MySleepChair";
    case ChairList::FriendWork:
        return "FriendWork";
    case ChairList::FriendSleep:
        return "FriendSleep";
    case ChairList::ParseWork:
        return "_FriendWork";
    case ChairList::ParseSleep:
        return "_FriendSleep";
    }
    return "";
}

ShownState::ShownState(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

// Splits the sum of an open hold: with 30 coins held, a line logged and 20 more added, listeners
// get 30 before the line and 20 when the hold ends. std::exchange empties the held sum before the
// slots run, so the 30 are not announced twice.
void ShownState::appendLog(const QString& text)
{
    assertOwnThread();
    // Read once, so the time in the text and the time sent with the signal are the same moment.
    const QDateTime stamp = m_clock.localNow().toLocalTime();
    // The one way into the log, the status bar's text likewise: what the window, standard output and the
    // kept log show is the line as made here, one line whatever remote text it carries.
    const QString line =
        formatDateTimeText(dateTimeFromQDateTime(stamp)) + QStringLiteral(" [大楼]") + oneLineText(text);
    if (m_keepLog)
        m_log.append(line);
    // What was earned before the line is booked before the line is shown: a program killed between the two
    // has never printed an earning its ledger lacks.
    if (!m_heldEarnings.isEmpty())
        emit earningsAdded(std::exchange(m_heldEarnings, EarningsDelta{}));
    emit logAppended(line, stamp);
}

void ShownState::clearLog()
{
    assertOwnThread();
    m_log.clear();
    emit logCleared();
}

void ShownState::setPlan(WorkPlan plan)
{
    assertOwnThread();
    m_plan = std::move(plan);
    emit planChanged();
}

void ShownState::setStatus(const QString& text)
{
    assertOwnThread();
    m_status = oneLineText(text);
    emit statusChanged(m_status);
}

void ShownState::setStartButtonCaption(const QString& caption)
{
    assertOwnThread();
    m_startCaption = caption;
    emit startButtonChanged();
}

void ShownState::setStartButtonEnabled(bool enabled)
{
    assertOwnThread();
    m_startEnabled = enabled;
    emit startButtonChanged();
}

// The counter changes and is announced first, then the same delta goes on as an earning. Adding 50
// to MBAdd raises the counter by 50 and passes on Coins 50; adding to stealTime leaves the earning
// all zero, which addEarnings drops.
void ShownState::addToCounter(Counter c, qint64 delta)
{
    assertOwnThread();
    m_counters[static_cast<size_t>(c)] += delta;
    emit counterChanged(c);
    EarningsDelta earning;
    switch (c) {
    case Counter::MBAdd:
        earning[Earning::Coins] = delta;
        break;
    case Counter::servicetime:
        earning[Earning::GuestsServed] = delta;
        break;
    case Counter::FriendEnterTime:
        earning[Earning::FriendFloors] = delta;
        break;
    case Counter::checkAllTime: // own or at a friend: noted by the caller
    case Counter::stealTime:    // counts guests moved on the own floor, not lures
        break;
    }
    addEarnings(earning);
}

void ShownState::addEarning(Earning e, qint64 amount)
{
    assertOwnThread();
    EarningsDelta delta;
    delta[e] = amount;
    addEarnings(delta);
}

void ShownState::addEarnings(const EarningsDelta& delta)
{
    assertOwnThread();
    if (delta.isEmpty())
        return;
    // While a hold is alive the amounts are added figure by figure and no signal goes out; the end
    // of the outermost hold or the next log line sends the sum.
    if (m_earningsHolds > 0) {
        for (int i = 0; i < EarningCount; ++i)
            m_heldEarnings.amounts[size_t(i)] += delta.amounts[size_t(i)];
        return;
    }
    emit earningsAdded(delta);
}

ShownState::EarningsHold::EarningsHold(ShownState* state) : m_state(state)
{
    if (m_state)
        ++m_state->m_earningsHolds;
}

ShownState::EarningsHold::~EarningsHold()
{
    // A null state returns before anything is counted down. With two nested holds the inner end
    // takes the count from 2 to 1 and returns, and the outer takes it to 0 and goes on to
    // announce.
    if (!m_state || --m_state->m_earningsHolds > 0)
        return;
    // The sum is taken out before the signal. The count is already 0 here, so an earning added by
    // a slot is announced by itself and does not mix with this sum.
    const EarningsDelta held = std::exchange(m_state->m_heldEarnings, EarningsDelta{});
    if (!held.isEmpty())
        emit m_state->earningsAdded(held);
}

void ShownState::setCounter(Counter c, qint64 value)
{
    assertOwnThread();
    m_counters[static_cast<size_t>(c)] = value;
    emit counterChanged(c);
}

void ShownState::clearChairs(ChairList list)
{
    assertOwnThread();
    m_chairs[index(list)].clear();
    // References made before this point carry the old generation, and chair() answers them with
    // null even after new rows fill the same indexes.
    ++m_chairGenerations[index(list)];
    ChairJournal& journal = m_chairJournals[index(list)];
    // With the mark at 7, both values become 8: a reader still at 7 is told to read the list
    // whole, and one that has seen 8 gets only rows changed later. The old entries name rows that
    // are gone, so they go too.
    journal.wholeSince = ++journal.mark;
    journal.changes.clear();
    emit chairsCleared(list);
}

int ShownState::addChair(ChairList list, std::optional<ChairRecord> record)
{
    assertOwnThread();
    auto& rows = m_chairs[index(list)];
    const int row = static_cast<int>(rows.size());
    // Announced once before the vector grows and once after, the order a Qt item model needs
    // around an insertion. The journal is written before the second signal, so a slot that asks
    // for changes finds the new row. The generation stays, as existing indexes still name the same
    // rows.
    emit chairAboutToBeAdded(list, row);
    rows.push_back(ChairRow{std::move(record)});
    noteChairChange(list, row);
    emit chairAdded(list, row);
    return row;
}

RowRef ShownState::chairRef(ChairList list, int row) const
{
    assertOwnThread();
    if (row < 0 || row >= static_cast<int>(m_chairs[index(list)].size()))
        return {};
    return RowRef{static_cast<int>(list), row, m_chairGenerations[index(list)]};
}

const ChairRecord* ShownState::chair(const RowRef& ref) const
{
    assertOwnThread();
    // A friend reference has 100 as its list and is turned away here, before the number is used to
    // index the chair arrays.
    if (!ref.isSet() || ref.list < 0 || ref.list >= ChairListCount)
        return nullptr;
    const auto list = static_cast<size_t>(ref.list);
    if (ref.generation != m_chairGenerations[list] || ref.index >= static_cast<int>(m_chairs[list].size()))
        return nullptr;
    const auto& row = m_chairs[list][static_cast<size_t>(ref.index)];
    return row.record ? &*row.record : nullptr;
}

// Notes the change as the pointer is handed out, before the edit itself runs; editChair sends the
// signal afterwards. The const_cast only takes back the const added for the lookup. The pointer
// lasts until the list grows or is cleared.
ChairRecord* ShownState::chairForEdit(const RowRef& ref)
{
    const ChairRecord* found = std::as_const(*this).chair(ref);
    if (!found)
        return nullptr;
    noteChairChange(static_cast<ChairList>(ref.list), ref.index);
    return const_cast<ChairRecord*>(found);
}

// The limit is the list's length but at least 64. For a list of 10 rows the 65th kept change
// empties the journal and moves wholeSince to the current mark, so readers behind it read the list
// whole.
void ShownState::noteChairChange(ChairList list, int row)
{
    ChairJournal& journal = m_chairJournals[index(list)];
    journal.changes.emplace_back(++journal.mark, row);
    // Changes nobody asks about are not kept for ever: past the list's length a reader gains nothing
    // from a list of rows over reading the list whole.
    if (journal.changes.size() > std::max<size_t>(64, m_chairs[index(list)].size())) {
        journal.changes.clear();
        journal.wholeSince = journal.mark;
    }
}

ShownState::ChairChanges ShownState::chairChangesSince(ChairList list, quint64 mark) const
{
    assertOwnThread();
    const ChairJournal& journal = m_chairJournals[index(list)];
    ChairChanges changes;
    changes.mark = journal.mark;
    // A mark above the journal's own cannot have come from this list, so it is answered like a
    // first look.
    if (mark == 0 || mark < journal.wholeSince || mark > journal.mark) {
        changes.whole = true;
        return changes;
    }
    // Finds the first change after the reader's mark by binary search, which relies on the marks
    // ascending. With changes (5, row 3), (6, row 1), (7, row 3) and a reader at 5, the rows left
    // are 1 and 3, and the answer carries mark 7.
    auto from = std::upper_bound(journal.changes.begin(), journal.changes.end(), mark,
                                 [](quint64 m, const std::pair<quint64, int>& change) { return m < change.first; });
    for (; from != journal.changes.end(); ++from)
        changes.rows.push_back(from->second);
    std::sort(changes.rows.begin(), changes.rows.end());
    changes.rows.erase(std::unique(changes.rows.begin(), changes.rows.end()), changes.rows.end());
    return changes;
}

void ShownState::resetFriends(std::vector<FriendRow> rows)
{
    assertOwnThread();
    m_friends = std::move(rows);
    ++m_friendGeneration;
    emit friendsReset();
}

int ShownState::addFriend(std::optional<FriendRecord> record)
{
    assertOwnThread();
    m_friends.push_back(FriendRow{std::move(record)});
    emit friendsAdded();
    return static_cast<int>(m_friends.size()) - 1;
}

void ShownState::addFriends(std::vector<FriendRecord> records)
{
    assertOwnThread();
    if (records.empty())
        return;
    m_friends.reserve(m_friends.size() + records.size());
    for (FriendRecord& record : records)
        m_friends.push_back(FriendRow{std::move(record)});
    emit friendsAdded();
}

// Sends no signal itself: m_touched tells editFriends to emit friendsChanged once at the end.
void ShownState::FriendsEdit::add(std::optional<FriendRecord> record)
{
    m_state.m_friends.push_back(FriendRow{std::move(record)});
    m_touched = true;
}

// Counts as a touch even if the caller then changes nothing. Adding or removing a row can move the
// records, so the pointer must not be kept across either.
FriendRecord* ShownState::FriendsEdit::record(int row)
{
    auto& rows = m_state.m_friends;
    if (row < 0 || row >= static_cast<int>(rows.size()) || !rows[static_cast<size_t>(row)].record)
        return nullptr;
    m_touched = true;
    return &*rows[static_cast<size_t>(row)].record;
}

void ShownState::FriendsEdit::remove(int row)
{
    auto& rows = m_state.m_friends;
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    // Later rows move down by one: removing row 2 turns row 3 into row 2. That is why the
    // generation rises for the whole list and not only the removed row's reference lapses.
    rows.erase(rows.begin() + row);
    ++m_state.m_friendGeneration;
    m_touched = true;
}

RowRef ShownState::friendRef(int row) const
{
    assertOwnThread();
    if (row < 0 || row >= static_cast<int>(m_friends.size()))
        return {};
    return RowRef{FriendsList, row, m_friendGeneration};
}

const FriendRecord* ShownState::friendRecord(const RowRef& ref) const
{
    assertOwnThread();
    if (ref.list != FriendsList || !ref.isSet() || ref.generation != m_friendGeneration ||
        ref.index >= static_cast<int>(m_friends.size()))
        return nullptr;
    const auto& row = m_friends[static_cast<size_t>(ref.index)];
    return row.record ? &*row.record : nullptr;
}

FriendRecord* ShownState::friendForEdit(const RowRef& ref)
{
    return const_cast<FriendRecord*>(std::as_const(*this).friendRecord(ref));
}

namespace {
// Scans from the front, so of two entries with the same id the earlier one wins. The pointer leads
// into the table's vector and lasts only until that table is changed.
template <typename Entry, typename Key> const Entry* findFirst(const std::vector<Entry>& entries, qint32 id, Key key)
{
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return key(e) == id; });
    return it == entries.end() ? nullptr : &*it;
}
} // namespace

const GuestEntry* ShownState::findGuest(qint32 id) const
{
    assertOwnThread();
    return findFirst(m_guests, id, [](const GuestEntry& e) { return e.f; });
}

const ErrorEntry* ShownState::findError(qint32 id) const
{
    assertOwnThread();
    return findFirst(m_errors, id, [](const ErrorEntry& e) { return e.id; });
}

const PropEntry* ShownState::findProp(qint32 id) const
{
    assertOwnThread();
    return findFirst(m_props, id, [](const PropEntry& e) { return e.id; });
}
