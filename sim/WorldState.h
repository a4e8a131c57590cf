#pragma once

#include "Json.h"

#include <QString>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace tallosim {

enum class Network { Qzone = 0, Pengyou = 1 };

// Guest states as the game numbers them.
enum GuestState : int { Resting = 1, WaitingForService = 2, Working = 3, Finished = 4 };

// The users who collected a finished guest: a handful at most, so a short list.
class UidSet {
public:
    size_t count(qint64 uid) const { return std::find(m_uids.begin(), m_uids.end(), uid) != m_uids.end(); }
    void insert(qint64 uid)
    {
        if (!count(uid))
            m_uids.push_back(uid);
    }
    void clear() { m_uids.clear(); }
    bool empty() const { return m_uids.empty(); }

private:
    std::vector<qint64> m_uids;
};

struct Guest {
    qint64 gid = 0;
    int tp = 0;
    int ac = 0;
    int st = Resting;
    int ha = 50;
    qint64 arrived = 0;
    qint64 ot = 0;      // world time at which the present phase ends (stay, patience, work)
    int min = 0;        // a finished guest: what the owner keeps back from friends
    int prop = 0;       // a finished guest: the prop left (0: coins)
    int num = 0;        // a finished guest: coins or pieces still there
    qint64 clearAt = 0; // a finished guest on a floor its owner plays by itself: when the owner collects
    UidSet collectedBy;
};

struct Chair {
    qint64 id = 0;
    int x = 1; // 1 rest chair, 2 work chair
    int y = 0;
    int lv = 1;
    bool lu = false;
    std::optional<Guest> guest;
    bool isRest() const { return x == 1; }
};

struct Floor {
    qint64 id = 0;
    qint64 owner = 0;
    int kind = 1;
    QString name;
    qint64 exp = 0;
    int star = 1;
    std::vector<Chair> chairs;
    qint64 nextArrival = 0;
    qint64 settledTo = 0;
    bool arrivals = true;
};

// What a user did on one game day, kept when the day is over.
struct DayRecord {
    qint64 day = 0;
    bool hire = false;   // the landlady's question answered
    bool milk = false;   // milk taken
    int cards = 0;       // cards turned
    int served = 0;      // guests served (the service task's progress)
    int taskClaimed = 0; // service task rewards claimed
};

struct User {
    qint64 uid = 0;
    QString nickname;
    int sex = 1;
    qint64 exp = 0;
    qint64 score = 0;
    qint64 gb = 0;
    qint64 diamond = 0;
    qint64 mb = 0;
    bool onQzone = true;
    bool onPengyou = true;
    bool autoplay = true; // the world plays this user's floors by itself (friends)
    std::vector<qint64> floors;
    std::vector<qint64> qzoneFriends;
    std::vector<qint64> pengyouFriends;
    qint64 day = -1; // day of the daily flags below
    int hire = 1;
    int milk = 1;
    int cardsLeft = 3;
    int cardsTurned = 0; // bit k-1 set: card k turned
    int taskCount = 0;   // guests served today
    int taskClaimed = 0; // task 1000 rewards claimed today
    int luresToday = 0;
    std::vector<DayRecord> pastDays; // a player's days before `day`, oldest first, at most kDaysKept
    qint64 goderReadyAt = 0;
    int goderLevel = 1;
    int goderPendingType = 0;
    qint64 goderPendingFloor = 0;
    std::map<int, int> props;
};

struct Account {
    QString uin;
    QString password;
    bool needsCode = false;
    qint64 uid = 0;
    QString code;           // the code the sign-in expects now (a fixed "!XYZ" for accounts without a picture)
    bool fixedCode = false; // a picture account whose code a scenario chose: every /check shows that code
};

struct Outcome {
    int err = 0;
    Json result = Json::object();
    static Outcome refuse(int e)
    {
        Outcome o;
        o.err = e;
        return o;
    }
};

// The game's state and rules. Not thread-safe: the world serialises every use behind one lock.
class WorldState {
public:
    explicit WorldState(quint64 seed = 20110315);

    // Content
    void clear();
    Account& addAccount(Account a);
    User& addUser(User u);
    Floor& addFloor(Floor f); // also appended to the owner's floor list when missing there
    Chair& addChair(Floor& f, int x, int lv);
    qint64 newChairId() { return m_nextChairId++; }
    qint64 newGuestId() { return m_nextGuestId++; }
    // Keeps new ids clear of ids a scenario chose itself.
    void reserveIds(qint64 chairId, qint64 guestId)
    {
        m_nextChairId = std::max(m_nextChairId, chairId + 1);
        m_nextGuestId = std::max(m_nextGuestId, guestId + 1);
    }
    void reseed(quint64 seed) { m_rng.seed(seed); }
    void setArrivals(bool on) { m_arrivals = on; }
    bool arrivals() const { return m_arrivals; }
    // Texts served in CH.xml's error table in place of the game's own, by refusal number (a scenario's
    // "errorTexts": a broken or hostile table).
    void setErrorText(int id, QString text) { m_errorTexts[id] = std::move(text); }
    const std::map<int, QString>& errorTexts() const { return m_errorTexts; }

    Account* account(const QString& uin);
    User* user(qint64 uid);
    Floor* floor(qint64 id);
    const std::map<qint64, User>& users() const { return m_users; }
    const std::map<qint64, Floor>& floors() const { return m_floors; }
    const std::map<QString, Account>& accounts() const { return m_accounts; }
    Guest makeGuest(const Floor& f, int type, qint64 now);

    // Rules over time
    void settle(Floor& f, qint64 now);
    // The daily flags: the first time a user is seen on a new game day they open again, and the day
    // that ended (and any passed without a visit) goes to the user's past days.
    void settleUser(User& u, qint64 now);
    // The game's day begins at midnight in Beijing (UTC+8): day N is the Nth since 1970-01-01 there.
    static qint64 dayOf(qint64 unixTime) { return floorDiv(unixTime + kBeijingOffset, 86400); }
    static qint64 dayStart(qint64 day) { return day * 86400 - kBeijingOffset; }
    static QString dateOfDay(qint64 day); // "2011-03-13"
    static constexpr qint64 kBeijingOffset = 8 * 3600;
    static constexpr size_t kDaysKept = 60;

    // Sessions of the sign-in and of both game networks
    QString openSkey(const QString& uin);
    QString uinForSkey(const QString& skey) const;
    QString openIdFor(const QString& uin) const;
    QString openKey(const QString& uin);
    QString uinForOpenKey(const QString& openId, const QString& openKey) const;
    QString openGameSession(Network n, qint64 uid);
    std::optional<qint64> uidForGameSession(Network n, const QString& sid) const;
    QString randomToken(int length, const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789");

    // Answers read by the program
    Json initObject(User& u, qint64 now);
    Json ownStore(User& u, Floor& f, qint64 now);
    Json friendStore(const User& viewer, Floor& f, qint64 now);
    Json friendList(const User& u, Network n);
    bool isFriend(const User& u, qint64 other, Network n) const;

    // Game actions; the session's user is `u`
    Outcome moveGuest(User& u, Floor& f, qint64 restChair, qint64 workChair, qint64 now);
    Outcome serviceGuest(User& u, Floor& f, qint64 chair, int propId, qint64 now);
    Outcome goderGetGuest(User& u, Floor& f, qint64 now);
    Outcome goderInvitGuest(User& u, Floor& f, qint64 now);
    Outcome upChair(User& u, Floor& f, int type, std::optional<qint64> chairId, bool withMb, qint64 now);
    Outcome upStar(User& u, Floor& f, qint64 now);
    Outcome buyProp(User& u, int propId, int count, bool withDiamonds);
    Outcome taskBonus(User& u, int taskId, qint64 now);
    Outcome hireInfo(User& u, qint64 now);
    Outcome addHireMoney(User& u, const QString& optionId, qint64 now);
    Outcome milk(User& u, qint64 now);
    Outcome fanpai(User& u, int position, qint64 now);
    Outcome checkAllOutOwn(User& u, Floor& f, qint64 now);
    Outcome checkAllOutFriend(User& u, Floor& f, qint64 now);
    Outcome stealGuest(User& u, Floor& friendFloor, qint64 chairId, Floor& ownFloor, qint64 now);

    static constexpr int kLuresPerDay = 30;
    static constexpr qint64 kGoderPause = 10800;

private:
    static qint64 floorDiv(qint64 a, qint64 b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
    Chair* chair(Floor& f, qint64 id);
    void placeArrival(Floor& f, qint64 t);
    void finishGuest(Floor& f, Chair& c, bool autoplay);
    int randomInt(int lo, int hi);
    int pickGuestType(const Floor& f);

    std::mt19937_64 m_rng;
    bool m_arrivals = true;
    std::map<int, QString> m_errorTexts;
    std::map<QString, Account> m_accounts;
    std::set<qint64> m_players; // uids of the accounts
    std::map<qint64, User> m_users;
    std::map<qint64, Floor> m_floors;
    std::map<QString, QString> m_skeys;          // skey -> uin
    std::map<QString, QString> m_openKeys;       // openkey -> uin
    std::map<QString, qint64> m_gameSessions[2]; // sid -> uid
    qint64 m_nextChairId = 1001;
    qint64 m_nextGuestId = 90001;
};

QString md5Upper(const QByteArray& bytes);
QString tripleMd5Hex(const QByteArray& passwordBytes);
QByteArray toGbk(const QString& text);
QString signInDigest(const QString& password, const QString& code);
QString gtkOf(const QString& skey);

} // namespace tallosim
