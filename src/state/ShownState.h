#pragma once

#include "state/Records.h"
#include "state/WorkPlan.h"

#include <QDateTime>
#include <QObject>
#include <QScopeGuard>
#include <QString>
#include <QThread>
#include <QVector>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class Clock;

// The chair lists of the window. The last two are the hidden friend parse layer
// ("_FriendWork" and "_FriendSleep"), read by the friend scan.
enum class ChairList { MyWorkChair, MySleepChair, FriendWork, FriendSleep, ParseWork, ParseSleep };
constexpr int ChairListCount = 6;
const char* chairListName(ChairList list); // the control's name, e.g. "MyWorkChair", "_FriendWork"

// The five counters of the statistics strip.
enum class Counter { FriendEnterTime, MBAdd, checkAllTime, servicetime, stealTime };
constexpr int CounterCount = 5;

// What the earnings ledger keeps per day. Coins, guests served and friend floors visited follow the
// counters of the same meaning; the rest are noted where the action succeeds.
enum class Earning {
    Coins,
    GuestsServed,
    OwnCollections,
    FriendCollections,
    Lures,
    FriendFloors,
    Purchases,
    PurchaseCost
};
constexpr int EarningCount = 8;

// A change to several figures at once (a purchase and its cost), written to the ledger as one.
struct EarningsDelta {
    std::array<qint64, EarningCount> amounts{};
    qint64& operator[](Earning e) { return amounts[static_cast<size_t>(e)]; }
    qint64 operator[](Earning e) const { return amounts[static_cast<size_t>(e)]; }
    bool isEmpty() const
    {
        for (qint64 a : amounts) {
            if (a != 0)
                return false;
        }
        return true;
    }
};

enum class LookupTable { Guest, Error, Prop, Task };

// A reference to a row that survives list rebuilds safely: rebuilding a list bumps its generation,
// so a reference taken before reads as unset instead of pointing at some other row.
struct RowRef {
    int list = -1; // ChairList value, or FriendsList
    int index = -1;
    quint64 generation = 0;
    bool isSet() const { return index >= 0; }
};
constexpr int FriendsList = 100;

struct ChairRow {
    std::optional<ChairRecord> record;
};

struct FriendRow {
    std::optional<FriendRecord> record;
};

// A drop-down entry: shown text and its value (a floor id as text).
struct ComboEntry {
    QString text;
    QString value;
};

// Tab "基本信息": the user's basic data. Empty optionals show as empty labels.
struct UserInfo {
    QString MyNick;
    QString MySex;
    std::optional<qint64> MyExp;
    std::optional<qint64> MyScore;
    std::optional<qint64> MyGB;
    QString MyUid;
    std::optional<qint64> Mydiamond;
    std::optional<qint64> MyMB;
};

// Tab "我的大楼" apart from the two chair lists.
struct OwnFloorInfo {
    QVector<ComboEntry> MyFloors;
    int selectedFloor = -1;
    bool myFloorsEnabled = true; // off while own care runs: no other floor's snapshot in between
    QString MyFloorName;
    std::optional<qint64> MyFloorExp;
    std::optional<qint64> MyFloorStar;
    std::optional<qint64> MyFloorLv;
    QString Exp2 = QStringLiteral("/0");
    qint32 MyGoder = 0; // the fortune baby's next ready time (Beijing Unix time); 0 or less: none shown
    std::optional<qint64> MyGoderLv;
};

// Tab "好友大楼" apart from its two chair lists.
struct FriendViewInfo {
    QVector<ComboEntry> FriendFloors;
    int selectedFloor = -1;
    QString FriendType; // "1" for a Qzone friend, "0" otherwise
    QString FriendFloorName;
    std::optional<qint64> FriendFloorExp;
    std::optional<qint64> FriendFloorStar;
};

// Hidden tab "好友解析层" apart from its two chair lists.
struct ParseLayerInfo {
    QString FriendFloor; // "_FriendFloor"
    QString FriendFloorName;
    std::optional<qint64> FriendFloorExp;
    std::optional<qint64> FriendFloorStar;
    std::optional<qint64> FriendFloorType;
    std::array<bool, 4> Check{}; // Check_1 … Check_4: 理发店, 蛋糕店, SPA店, 瑜伽店
};

// The program's shown state: everything the main window shows. Owned by the UI thread and
// changed only there; windows are views of it, the headless program runs it without any view.
// Readers get const references. Every change announces itself, which is what redraws a row or a
// label: a method named for what it does to a part (set, edit, add, clear, reset, append) announces
// the part with that done to it (statusChanged, ownFloorChanged, chairAdded, friendsReset,
// logAppended). An edit takes a callable that changes the part in place and announces once when the
// callable returns, however it returns, so many fields or rows changed together redraw once. Edits
// nest: one part's edit may make other changes, each announcing itself, and the outer part is announced
// last. A row's edit changes that row only (a row added meanwhile may move the record it was handed).
class ShownState : public QObject {
    Q_OBJECT
public:
    explicit ShownState(Clock& clock, QObject* parent = nullptr);

    Clock& clock() const { return m_clock; }

    // Log: lines are only appended, each as the local date-time text, " [大楼]" and the text, whose control
    // characters are shown as ControlStandIn (oneLineText): a line is always one line.
    void appendLog(const QString& text);
    void clearLog();
    const QStringList& logLines() const
    {
        assertOwnThread();
        return m_log;
    }
    // Without a window nobody reads the lines back: each is announced (logAppended) and let go, so a
    // program that runs for days does not keep every line it ever wrote.
    void setKeepLog(bool keep) { m_keepLog = keep; }

    // Status bar, second panel; one line, as a log line is.
    void setStatus(const QString& text);
    const QString& status() const { return m_status; }

    // What the worker does next, fixed as it goes to sleep (the status bar's countdown explains it).
    const WorkPlan& plan() const { return m_plan; }
    void setPlan(WorkPlan plan);

    // ButtonStart: its caption (what a press does) and enabling, set from the worker's state by the session.
    const QString& startCaption() const { return m_startCaption; }
    bool startEnabled() const { return m_startEnabled; }
    void setStartButtonCaption(const QString& caption);
    void setStartButtonEnabled(bool enabled);

    qint64 counter(Counter c) const
    {
        assertOwnThread();
        return m_counters[static_cast<size_t>(c)];
    }
    // Coins (MBAdd), guests served (servicetime) and friend floors (FriendEnterTime) added here are
    // earnings as well. Setting a counter is not: it takes over the game's own count.
    void addToCounter(Counter c, qint64 delta);
    void setCounter(Counter c, qint64 value);

    // Earnings that have no counter of their own (collections by place, lures, purchases).
    void addEarning(Earning e, qint64 amount = 1);
    void addEarnings(const EarningsDelta& delta);

    // Holds the earnings added while it lives (on the UI thread): they are summed and announced by one
    // `earningsAdded` when the outermost hold ends, however it ends — what was added before an exception
    // stays added. The counters change at once as ever; only the announcement waits, and a log line
    // appended meanwhile announces what is held first. Holds nest. A null state holds nothing.
    class EarningsHold {
    public:
        explicit EarningsHold(ShownState* state);
        ~EarningsHold();
        EarningsHold(const EarningsHold&) = delete;
        EarningsHold& operator=(const EarningsHold&) = delete;

    private:
        ShownState* m_state;
    };

    // Chair lists.
    const std::vector<ChairRow>& chairRows(ChairList list) const
    {
        assertOwnThread();
        return m_chairs[index(list)];
    }
    void clearChairs(ChairList list);
    // Appends one row: the views insert it, they do not redraw the list.
    int addChair(ChairList list, std::optional<ChairRecord> record);
    const ChairRecord* chair(const RowRef& ref) const;
    // Changes the record a reference names, then announces its row (chairChanged). False, and nothing
    // called, when the reference reads as unset or its row holds no record.
    template <typename Edit> bool editChair(const RowRef& ref, Edit&& edit)
    {
        ChairRecord* record = chairForEdit(ref);
        if (!record)
            return false;
        const auto list = static_cast<ChairList>(ref.list);
        const int row = ref.index;
        const auto announce = qScopeGuard([this, list, row] { emit chairChanged(list, row); });
        std::forward<Edit>(edit)(*record);
        return true;
    }
    RowRef chairRef(ChairList list, int row) const;
    // The list's generation as a RowRef made now would carry it.
    quint64 chairGeneration(ChairList list) const { return m_chairGenerations[index(list)]; }

    // What changed in a chair list since a reader last looked, for a reader that keeps a copy of the list
    // and brings it up to date row by row instead of copying it whole at every look. Every change counts:
    // the list cleared, a row added, a row edited. Pass 0 the first time, then the mark of the previous
    // answer.
    struct ChairChanges {
        quint64 mark = 0;
        bool whole = false;    // read the list whole (rebuilt, or more changed than is worth naming)
        std::vector<int> rows; // otherwise these rows, ascending, each once (rows past the copy's end are new)
    };
    ChairChanges chairChangesSince(ChairList list, quint64 mark) const;

    // Friend list. Its rows change only through the calls below, which keep every row reference honest.
    const std::vector<FriendRow>& friendRows() const
    {
        assertOwnThread();
        return m_friends;
    }
    const FriendRecord* friendRecord(const RowRef& ref) const;
    RowRef friendRef(int row) const;
    // Replaces every row with these (none: the list emptied); references taken before read as unset.
    void resetFriends(std::vector<FriendRow> rows = {});
    // Appends rows with one redraw (friendsAdded).
    int addFriend(std::optional<FriendRecord> record);
    void addFriends(std::vector<FriendRecord> records);
    // Changes the record a reference names, then redraws its row (friendChanged). False, and nothing
    // called, when the reference reads as unset or its row holds no record.
    template <typename Edit> bool editFriend(const RowRef& ref, Edit&& edit)
    {
        FriendRecord* record = friendForEdit(ref);
        if (!record)
            return false;
        const int row = ref.index;
        const auto announce = qScopeGuard([this, row] { emit friendChanged(row); });
        std::forward<Edit>(edit)(*record);
        return true;
    }

    // Many rows at once (a roster of thousands read row by row, a cache applied to every row), with one
    // redraw when the edit ends, however it ends (friendsChanged), and none when it touched no row.
    class FriendsEdit {
    public:
        const std::vector<FriendRow>& rows() const { return m_state.m_friends; }
        void add(std::optional<FriendRecord> record);
        // A row's record to change in place; null for a row past the end or one without a record.
        FriendRecord* record(int row);
        // Removes a row; references taken before read as unset.
        void remove(int row);

    private:
        friend class ShownState;
        explicit FriendsEdit(ShownState& state) : m_state(state) {}
        ShownState& m_state;
        bool m_touched = false;
    };
    template <typename Edit> decltype(auto) editFriends(Edit&& edit)
    {
        assertOwnThread();
        FriendsEdit rows(*this);
        const auto announce = qScopeGuard([this, &rows] {
            if (rows.m_touched)
                emit friendsChanged();
        });
        return std::forward<Edit>(edit)(rows);
    }

    // Lookup tables (first match wins, as an exact match on the decimal id). An edit of one announces
    // lookupChanged with the table it changed.
    const std::vector<GuestEntry>& guests() const { return m_guests; }
    const std::vector<ErrorEntry>& errors() const { return m_errors; }
    const std::vector<PropEntry>& props() const { return m_props; }
    const std::vector<TaskEntry>& tasks() const { return m_tasks; }
    template <typename Edit> decltype(auto) editGuestLookup(Edit&& edit)
    {
        return editPart(m_guests, std::forward<Edit>(edit), &ShownState::lookupChanged, LookupTable::Guest);
    }
    template <typename Edit> decltype(auto) editErrorLookup(Edit&& edit)
    {
        return editPart(m_errors, std::forward<Edit>(edit), &ShownState::lookupChanged, LookupTable::Error);
    }
    template <typename Edit> decltype(auto) editPropLookup(Edit&& edit)
    {
        return editPart(m_props, std::forward<Edit>(edit), &ShownState::lookupChanged, LookupTable::Prop);
    }
    template <typename Edit> decltype(auto) editTaskLookup(Edit&& edit)
    {
        return editPart(m_tasks, std::forward<Edit>(edit), &ShownState::lookupChanged, LookupTable::Task);
    }
    const GuestEntry* findGuest(qint32 id) const;
    const ErrorEntry* findError(qint32 id) const;
    const PropEntry* findProp(qint32 id) const;

    // The labels of the tabs.
    const UserInfo& userInfo() const { return m_user; }
    const OwnFloorInfo& ownFloor() const
    {
        assertOwnThread();
        return m_ownFloor;
    }
    const FriendViewInfo& friendView() const
    {
        assertOwnThread();
        return m_friendView;
    }
    const ParseLayerInfo& parseLayer() const
    {
        assertOwnThread();
        return m_parseLayer;
    }
    template <typename Edit> decltype(auto) editUserInfo(Edit&& edit)
    {
        return editPart(m_user, std::forward<Edit>(edit), &ShownState::userInfoChanged);
    }
    template <typename Edit> decltype(auto) editOwnFloor(Edit&& edit)
    {
        return editPart(m_ownFloor, std::forward<Edit>(edit), &ShownState::ownFloorChanged);
    }
    template <typename Edit> decltype(auto) editFriendView(Edit&& edit)
    {
        return editPart(m_friendView, std::forward<Edit>(edit), &ShownState::friendViewChanged);
    }
    template <typename Edit> decltype(auto) editParseLayer(Edit&& edit)
    {
        return editPart(m_parseLayer, std::forward<Edit>(edit), &ShownState::parseLayerChanged);
    }

signals:
    // The line as shown, and the local time it carries (the day of a kept log file).
    void logAppended(const QString& line, const QDateTime& stamp);
    void logCleared();
    void statusChanged(const QString& text);
    void planChanged();
    void startButtonChanged();
    void counterChanged(Counter counter);
    // Earnings added: at once, or the sum of a hold when it ends. Its slots do not throw (a hold's end
    // may come while an exception passes).
    void earningsAdded(const EarningsDelta& delta);
    void chairsCleared(ChairList list);
    void chairAboutToBeAdded(ChairList list, int row);
    void chairAdded(ChairList list, int row);
    void chairChanged(ChairList list, int row);
    void friendsReset();
    void friendsAdded();
    void friendsChanged();
    void friendChanged(int row);
    void lookupChanged(LookupTable table);
    // The slots of these and of every edit's signal do not throw either: an edit ends, and announces
    // itself, while an exception from its callable passes.
    void userInfoChanged();
    void ownFloorChanged();
    void friendViewChanged();
    void parseLayerChanged();

private:
    static size_t index(ChairList list) { return static_cast<size_t>(list); }
    // Every use is on the thread the state belongs to (the UI thread); a worker hands its reads and
    // changes over. Checked in the builds the tests run on.
    void assertOwnThread() const
    {
        Q_ASSERT_X(QThread::currentThread() == thread(), "ShownState", "used off the thread it belongs to");
    }
    void noteChairChange(ChairList list, int row);
    ChairRecord* chairForEdit(const RowRef& ref); // notes the row changed
    FriendRecord* friendForEdit(const RowRef& ref);

    template <typename Part, typename Edit, typename... Args>
    decltype(auto) editPart(Part& part, Edit&& edit, void (ShownState::*announced)(Args...), Args... args)
    {
        assertOwnThread();
        const auto announce = qScopeGuard([this, announced, args...] { (this->*announced)(args...); });
        return std::forward<Edit>(edit)(part);
    }

    // The change marks of one chair list: each change takes the next mark; the rows changed since the list
    // was last read whole are kept, up to about the list's length.
    struct ChairJournal {
        quint64 mark = 0;
        quint64 wholeSince = 0;                       // a reader whose mark is older reads the list whole
        std::vector<std::pair<quint64, int>> changes; // (mark, row), marks ascending
    };

    Clock& m_clock;
    QStringList m_log;
    bool m_keepLog = true;
    QString m_status;
    WorkPlan m_plan;
    QString m_startCaption = QStringLiteral("开始");
    bool m_startEnabled = true;
    std::array<qint64, CounterCount> m_counters{};
    int m_earningsHolds = 0;      // EarningsHolds alive
    EarningsDelta m_heldEarnings; // what they hold
    std::array<std::vector<ChairRow>, ChairListCount> m_chairs;
    std::array<quint64, ChairListCount> m_chairGenerations{};
    std::array<ChairJournal, ChairListCount> m_chairJournals;
    std::vector<FriendRow> m_friends;
    quint64 m_friendGeneration = 0;
    std::vector<GuestEntry> m_guests;
    std::vector<ErrorEntry> m_errors;
    std::vector<PropEntry> m_props;
    std::vector<TaskEntry> m_tasks;
    UserInfo m_user;
    OwnFloorInfo m_ownFloor;
    FriendViewInfo m_friendView;
    ParseLayerInfo m_parseLayer;
};
