#pragma once

#include "state/Records.h"
#include "state/WorkPlan.h"

#include <QDateTime>
#include <QObject>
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
    bool MyFloorsEnabled = true; // off while own care runs: no other floor's snapshot in between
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
// A change is made in place and then announced with the matching notify call, which is what
// redraws a row or a label.
class ShownState : public QObject {
    Q_OBJECT
public:
    explicit ShownState(Clock& clock, QObject* parent = nullptr);

    Clock& clock() const { return m_clock; }

    // Log: lines are only appended, each as the local date-time text, " [大楼]" and the text, whose control
    // characters are shown as ControlStandIn (OneLineText): a line is always one line.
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
    void setStartCaption(const QString& caption);
    void setStartEnabled(bool enabled);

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
    // `earned` when the outermost hold ends, however it ends — what was added before an exception stays
    // added. The counters change at once as ever; only the announcement waits, and a log line appended
    // meanwhile announces what is held first. Holds nest. A null state holds nothing.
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
    // A record to change in place (then chairChanged); handing it out counts as a change of its row.
    ChairRecord* chair(const RowRef& ref);
    const ChairRecord* chair(const RowRef& ref) const;
    RowRef chairRef(ChairList list, int row) const;
    // The list's generation as a RowRef made now would carry it.
    quint64 chairGeneration(ChairList list) const { return m_chairGenerations[index(list)]; }
    void chairChanged(ChairList list, int row); // the row renderer of that list

    // What changed in a chair list since a reader last looked, for a reader that keeps a copy of the list
    // and brings it up to date row by row instead of copying it whole at every look. Every change counts:
    // the list cleared, a row added, a record handed out for changing, a row announced changed. Pass 0 the
    // first time, then the mark of the previous answer.
    struct ChairChanges {
        quint64 mark = 0;
        bool whole = false;    // read the list whole (rebuilt, or more changed than is worth naming)
        std::vector<int> rows; // otherwise these rows, ascending, each once (rows past the copy's end are new)
    };
    ChairChanges chairChangesSince(ChairList list, quint64 mark) const;

    // Friend list.
    const std::vector<FriendRow>& friendRows() const
    {
        assertOwnThread();
        return m_friends;
    }
    // A row's record to change in place (then friendChanged); the rows themselves change only
    // through the calls below, which keep every row reference honest.
    FriendRecord* friendAt(int row);
    void clearFriends();
    int addFriend(std::optional<FriendRecord> record);
    // Appends many rows with one redraw (a roster of thousands).
    void addFriends(std::vector<FriendRecord> records);
    // Appends rows one at a time as a list is read, with one redraw when the batch ends, however it ends:
    // a roster of thousands needs no list of its own beside this one before its rows join it.
    class FriendBatch {
    public:
        explicit FriendBatch(ShownState& state) : m_state(state) {}
        ~FriendBatch();
        FriendBatch(const FriendBatch&) = delete;
        FriendBatch& operator=(const FriendBatch&) = delete;
        void add(FriendRecord record);

    private:
        ShownState& m_state;
        bool m_added = false;
    };
    // Replaces every row with these (sorted, duplicates removed…): references taken before read as unset.
    void replaceFriends(std::vector<FriendRow> rows);
    void removeFriend(int row);
    FriendRecord* friendRecord(const RowRef& ref);
    RowRef friendRef(int row) const;
    void friendChanged(int row); // FriendsChange
    void friendsReset();         // after a bulk change (roster load, cache applied)

    // Lookup tables (first match wins, as an exact match on the decimal id).
    const std::vector<GuestEntry>& guests() const { return m_guests; }
    const std::vector<ErrorEntry>& errors() const { return m_errors; }
    const std::vector<PropEntry>& props() const { return m_props; }
    const std::vector<TaskEntry>& tasks() const { return m_tasks; }
    std::vector<GuestEntry>& guestsForUpdate() { return m_guests; }
    std::vector<ErrorEntry>& errorsForUpdate() { return m_errors; }
    std::vector<PropEntry>& propsForUpdate() { return m_props; }
    std::vector<TaskEntry>& tasksForUpdate() { return m_tasks; }
    void lookupChanged(LookupTable table);
    const GuestEntry* findGuest(qint32 id) const;
    const ErrorEntry* findError(qint32 id) const;
    const PropEntry* findProp(qint32 id) const;

    UserInfo& userInfo()
    {
        assertOwnThread();
        return m_user;
    }
    const UserInfo& userInfo() const { return m_user; }
    OwnFloorInfo& ownFloor()
    {
        assertOwnThread();
        return m_ownFloor;
    }
    const OwnFloorInfo& ownFloor() const
    {
        assertOwnThread();
        return m_ownFloor;
    }
    FriendViewInfo& friendView()
    {
        assertOwnThread();
        return m_friendView;
    }
    ParseLayerInfo& parseLayer()
    {
        assertOwnThread();
        return m_parseLayer;
    }
    void notifyUserInfo() { emit userInfoChanged(); }
    void notifyOwnFloor() { emit ownFloorChanged(); }
    void notifyFriendView() { emit friendViewChanged(); }
    void notifyParseLayer() { emit parseLayerChanged(); }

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
    void earned(const EarningsDelta& delta);
    void chairsReset(ChairList list);
    void chairRowAboutToBeAdded(ChairList list, int row);
    void chairRowAdded(ChairList list, int row);
    void chairRowChanged(ChairList list, int row);
    void friendsWereReset();
    void friendRowChanged(int row);
    void lookupWasChanged(LookupTable table);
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
