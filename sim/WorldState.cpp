/*
 * Holds the game world in memory and plays its rules: accounts, users, floors with chairs and
 * guests, and the keys and sessions that tie a request to a player. Time comes in as `now` and
 * nothing ticks by itself: settle() replays what happened on a floor since it was last looked at,
 * and settleUser() resets a user's daily counters when the day changes. Actions that depend on
 * time bring the state up to date before they check it, then answer with a refusal number or the
 * result members. Chance is drawn from one generator, m_rng, so the order of calls decides the
 * rolls. Nothing here takes a lock, so callers must keep their calls from overlapping.
 */
#include "WorldState.h"

#include "GameTables.h"

#include <QCryptographicHash>
#include <QDate>
#include <QStringList>

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace tallosim {

QString md5Upper(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// Each round hashes the 16 raw bytes of the round before, not their hex text; hex appears only in
// the final result. Hashing the hex form in between would give a different digest.
QString tripleMd5Hex(const QByteArray& passwordBytes)
{
    QByteArray d = QCryptographicHash::hash(passwordBytes, QCryptographicHash::Md5);
    d = QCryptographicHash::hash(d, QCryptographicHash::Md5);
    d = QCryptographicHash::hash(d, QCryptographicHash::Md5);
    return QString::fromLatin1(d.toHex().toUpper());
}

// Falls back to the UTF-8 bytes when the converter cannot be opened or the text has a character it
// cannot convert. Pure ASCII text comes out the same either way.
QByteArray toGbk(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return utf8;
    // Twice the input plus four bytes is more than GBK needs for UTF-8 input, so iconv does not
    // run out of room. The surplus is cut off below by the outLeft it reports.
    QByteArray out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = static_cast<size_t>(utf8.size());
    char* o = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return utf8;
    out.resize(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

// ASCII upper case only: the sign-in leaves every other byte as it is.
static QByteArray asciiUpper(QByteArray b)
{
    for (char& c : b) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return b;
}

// The code is folded to upper case, so "abcd" and "ABCD" give the same digest, while a plain
// password keeps its case.
QString signInDigest(const QString& password, const QString& code)
{
    const QByteArray pw = toGbk(password);
    // A password of exactly 32 bytes in GBK is taken as an already computed hex digest and is only
    // upper-cased; any other length goes through the three MD5 rounds.
    const QByteArray d = pw.size() == 32 ? asciiUpper(pw) : tripleMd5Hex(pw).toLatin1();
    return md5Upper(d + asciiUpper(toGbk(code)));
}

// Computes h * 33 + byte over the UTF-8 bytes, wrapping at 32 bits, and keeps the low 31 bits so
// that the number is never negative. An skey of "a" gives 5381 * 33 + 97 = 177670.
QString gtkOf(const QString& skey)
{
    quint32 h = 5381;
    for (char c : skey.toUtf8())
        h = h + (h << 5) + static_cast<unsigned char>(c);
    return QString::number(h & 0x7fffffffu);
}

WorldState::WorldState(quint64 seed) : m_rng(seed) {}

// Drops accounts, users, floors and every key or session handed out, so tokens from before no
// longer resolve. The random generator and m_arrivals keep their state.
void WorldState::clear()
{
    m_accounts.clear();
    m_players.clear();
    m_users.clear();
    m_floors.clear();
    m_skeys.clear();
    m_openKeys.clear();
    m_gameSessions[0].clear();
    m_gameSessions[1].clear();
}

Account& WorldState::addAccount(Account a)
{
    // The key is copied out first because the account is moved from before the last lookup. An
    // account with the same uin is replaced.
    const QString uin = a.uin;
    // m_players marks the uids that have an account; settleUser() keeps a day history for these
    // alone.
    if (a.uid != 0)
        m_players.insert(a.uid);
    m_accounts[uin] = std::move(a);
    return m_accounts[uin];
}

// Replaces a user with the same uid as a whole, including the list of floor ids.
User& WorldState::addUser(User u)
{
    const qint64 uid = u.uid;
    m_users[uid] = std::move(u);
    return m_users[uid];
}

// The owner must have been added before the floor: otherwise the floor is stored but does not
// appear in the owner's list. Adding the same floor again replaces it without listing its id
// twice.
Floor& WorldState::addFloor(Floor f)
{
    const qint64 id = f.id;
    if (User* owner = user(f.owner)) {
        if (std::find(owner->floors.begin(), owner->floors.end(), id) == owner->floors.end())
            owner->floors.push_back(id);
    }
    m_floors[id] = std::move(f);
    return m_floors[id];
}

Chair& WorldState::addChair(Floor& f, int x, int lv)
{
    Chair c;
    c.id = newChairId();
    c.x = x;
    c.lv = lv;
    // y is the number of chairs already in column x, so the first gets 0, the second 1. It is
    // counted before the new chair is pushed; counting afterwards would be one too high.
    c.y = static_cast<int>(std::count_if(f.chairs.begin(), f.chairs.end(), [x](const Chair& o) { return o.x == x; }));
    f.chairs.push_back(c);
    return f.chairs.back();
}

Account* WorldState::account(const QString& uin)
{
    auto it = m_accounts.find(uin);
    return it == m_accounts.end() ? nullptr : &it->second;
}

User* WorldState::user(qint64 uid)
{
    auto it = m_users.find(uid);
    return it == m_users.end() ? nullptr : &it->second;
}

Floor* WorldState::floor(qint64 id)
{
    auto it = m_floors.find(id);
    return it == m_floors.end() ? nullptr : &it->second;
}

Chair* WorldState::chair(Floor& f, qint64 id)
{
    for (auto& c : f.chairs) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Both ends are included. When the range holds a single value or is reversed, lo is returned
// without a draw, so the generator does not advance.
int WorldState::randomInt(int lo, int hi)
{
    if (hi <= lo)
        return lo;
    return std::uniform_int_distribution<int>(lo, hi)(m_rng);
}

// Characters come from the world's generator, so the same seed and the same order of calls give
// the same tokens. The alphabet must not be empty.
QString WorldState::randomToken(int length, const char* alphabet)
{
    const int n = static_cast<int>(std::strlen(alphabet));
    QString out;
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[randomInt(0, n - 1)]);
    return out;
}

// Candidates are the types of the floor's kind whose level does not exceed its star, with a star
// below 1 counted as 1. When none fits, the first row of the guest table is used, so that table
// must have a row.
int WorldState::pickGuestType(const Floor& f)
{
    std::vector<int> types;
    for (const auto& g : guestTypes()) {
        if (g.kind == f.kind && g.lv <= std::max(f.star, 1))
            types.push_back(g.f);
    }
    if (types.empty())
        return guestTypes().front().f;
    return types[static_cast<size_t>(randomInt(0, static_cast<int>(types.size()) - 1))];
}

// Makes a resting guest who stays 20 to 40 minutes from `now`; settle() removes the guest at `ot`
// unless moved before. A type missing from the table still yields a guest, with ac, prop and num
// at 0.
Guest WorldState::makeGuest(const Floor& f, int type, qint64 now)
{
    const GuestType* t = guestType(type);
    Guest g;
    g.gid = newGuestId();
    g.tp = type;
    g.ac = t ? t->i : 0;
    g.st = Resting;
    // This roll decides whether the guest can be lured: stealGuest() refuses from 50 upwards.
    g.ha = randomInt(10, 90);
    g.arrived = now;
    g.ot = now + randomInt(20, 40) * 60;
    g.prop = g.ac;
    g.num = t ? t->g : 0;
    (void)f;
    return g;
}

// Takes the first free rest chair. With none free the arrival is lost, not queued, and settle()
// schedules the next one all the same.
void WorldState::placeArrival(Floor& f, qint64 t)
{
    for (auto& c : f.chairs) {
        if (c.isRest() && !c.guest) {
            c.guest = makeGuest(f, pickGuestType(f), t);
            return;
        }
    }
}

// Turns a guest whose work is done into leftovers to collect: prop 0 means num is coins, any other
// prop means num pieces of it. min is the part that friends cannot take. The chair must hold a
// guest.
void WorldState::finishGuest(Floor& f, Chair& c, bool autoplay)
{
    Guest& g = *c.guest;
    const GuestType* t = guestType(g.tp);
    g.st = Finished;
    g.collectedBy.clear();
    // One finish in four leaves 2 to 4 props in place of coins, of which one is kept for the
    // owner. An unknown type always leaves coins.
    if (t && randomInt(1, 4) == 1) {
        g.prop = t->i;
        g.num = randomInt(2, 4);
        g.min = 1;
    } else {
        g.prop = 0;
        // Each chair level above the first adds a quarter. A base of 50 on a level 3 chair gives
        // 50 * 150 / 100 = 75 coins, of which 75 * 6 / 10 = 45 stay with the owner.
        g.num = (t ? t->g : 50) * (100 + 25 * (c.lv - 1)) / 100;
        g.min = g.num * 6 / 10;
    }
    // Autoplaying owners collect one to three hours after the work ended. It counts from `ot`, not
    // from now, because settle() may be replaying the past.
    if (autoplay)
        g.clearAt = g.ot + randomInt(60, 180) * 60;
    (void)f;
}

// Each chair level above the first saves 5 percent, up to 30 percent at level 7. Ten minutes of
// work on a level 3 chair take 600 * 90 / 100 = 540 seconds.
static qint64 workSeconds(int type, int chairLevel)
{
    const GuestType* t = guestType(type);
    const qint64 base = (t ? t->workMinutes : 10) * 60;
    return base * (100 - 5 * std::clamp(chairLevel - 1, 0, 6)) / 100;
}

// Replays the floor from settledTo to `now`, jumping from one event to the next: arrivals, guests
// leaving or finishing and, for autoplaying owners, serving and collecting. The actions rely on
// it, since a guest may have left or finished since the last call.
void WorldState::settle(Floor& f, qint64 now)
{
    const User* owner = user(f.owner);
    const bool autoplay = owner && owner->autoplay;
    qint64 t = f.settledTo;
    // A held clock, or one set back, leaves the floor as it is.
    if (t >= now)
        return;
    // After a long jump only the last two days matter; older events would have run their course.
    if (now - t > 2 * 86400)
        t = now - 2 * 86400;
    // An arrival planned before the replayed span starts afresh one to five minutes into it;
    // otherwise the loop would first work through the outdated arrivals.
    if (f.nextArrival < t)
        f.nextArrival = t + randomInt(60, 300);
    constexpr qint64 never = std::numeric_limits<qint64>::max();
    const bool arrive = m_arrivals && f.arrivals;
    if (autoplay) {
        // A finished guest the owner has not planned to collect yet (one set by a scenario, or left
        // while the owner did not play) is collected an hour or three from now.
        for (auto& c : f.chairs) {
            if (c.guest && c.guest->st == Finished && c.guest->clearAt == 0)
                c.guest->clearAt = std::max(c.guest->ot, t) + randomInt(60, 180) * 60;
        }
    }
    // Each round finds the earliest pending event, moves t there and handles what is due. The
    // guard bounds the number of rounds.
    for (int guard = 0; guard < 100000; ++guard) {
        // With arrivals off, `never` lies beyond any real time and the loop ends once the guests
        // have no more events.
        qint64 next = arrive ? f.nextArrival : never;
        bool freeWork = false;
        for (const auto& c : f.chairs) {
            if (!c.isRest() && !c.guest)
                freeWork = true;
        }
        for (const auto& c : f.chairs) {
            if (!c.guest)
                continue;
            const Guest& g = *c.guest;
            // A finished guest has no deadline unless an autoplaying owner has planned the
            // collection, so a player's leftovers wait until they are collected.
            if (g.st == Finished) {
                if (autoplay && g.clearAt > 0)
                    next = std::min(next, g.clearAt);
            } else {
                next = std::min(next, g.ot);
            }
            // A rested guest is an event only while a work chair is free; without that condition
            // the loop would keep stopping at a moment where nothing can change. The lower bound t
            // applies to guests who were ready before a chair came free.
            if (autoplay && c.isRest() && freeWork)
                next = std::min(next, std::max(g.arrived + 120, t));
        }
        // The comparison is strict, so an event due exactly at `now` still happens in this call.
        if (next > now)
            break;
        t = std::max(t, next);
        if (arrive && f.nextArrival <= t) {
            // The guest is dated at the planned arrival, not at `now`, so their stay may run out
            // within the same replay.
            placeArrival(f, f.nextArrival);
            f.nextArrival += randomInt(4, 10) * 60;
        }
        for (auto& c : f.chairs) {
            if (!c.guest)
                continue;
            Guest& g = *c.guest;
            if (g.st == Finished) {
                if (autoplay && g.clearAt > 0 && g.clearAt <= t) {
                    // Coins go to the owner's balance; a leftover prop is cleared away without
                    // being credited.
                    if (User* o = user(f.owner))
                        o->gb += g.prop == 0 ? g.num : 0;
                    c.guest.reset();
                }
            } else if (g.ot <= t) {
                if (g.st == Working)
                    finishGuest(f, c, autoplay);
                else
                    c.guest.reset(); // a resting or waiting guest whose time ran out walks away
            }
        }
        if (autoplay) {
            // The owner moves a guest who has rested two minutes and serves at once.
            for (auto& rest : f.chairs) {
                // The two minutes count from `arrived`, the same moment the search for the next
                // event uses. If the two differed, the loop could stop at a moment where nobody
                // moves.
                if (!rest.isRest() || !rest.guest || rest.guest->arrived + 120 > t)
                    continue;
                auto work = std::find_if(f.chairs.begin(), f.chairs.end(),
                                         [](const Chair& c) { return !c.isRest() && !c.guest; });
                if (work == f.chairs.end())
                    break;
                Guest g = *rest.guest;
                rest.guest.reset();
                // The guest goes straight to Working and skips WaitingForService. Unlike
                // serviceGuest(), this takes no prop and adds no exp, score or task count.
                g.st = Working;
                g.ot = t + workSeconds(g.tp, work->lv);
                g.min = g.prop = g.num = 0;
                work->guest = g;
            }
        }
    }
    f.settledTo = now;
}

// Day 0 is 1970-01-01, so day 1 gives "1970-01-02".
QString WorldState::dateOfDay(qint64 day)
{
    return QDate(1970, 1, 1).addDays(day).toString(Qt::ISODate);
}

// Calling it again on the same day changes nothing. Whatever reads or changes a daily counter has
// to call it first, or yesterday's values would be used.
void WorldState::settleUser(User& u, qint64 now)
{
    const qint64 day = dayOf(now);
    if (u.day == day)
        return;
    // Kept for the users who sign in: the world's many friends play no daily events.
    if (u.day >= 0 && day > u.day && m_players.count(u.uid)) {
        u.pastDays.push_back(DayRecord{u.day, u.hire <= 0, u.milk <= 0,
                                       std::popcount(static_cast<unsigned>(u.cardsTurned)), u.taskCount,
                                       u.taskClaimed});
        // Days nobody played on, up to as many as are kept.
        for (qint64 d = std::max(u.day + 1, day - qint64(kDaysKept)); d < day; ++d)
            u.pastDays.push_back(DayRecord{d});
        if (u.pastDays.size() > kDaysKept)
            u.pastDays.erase(u.pastDays.begin(), u.pastDays.end() - qint64(kDaysKept));
    }
    u.day = day;
    u.hire = 1;
    u.milk = 1;
    u.cardsLeft = 3;
    u.cardsTurned = 0;
    u.taskCount = 0;
    u.taskClaimed = 0;
    u.luresToday = 0;
}

// Earlier skeys of the same account stay valid, so one uin can have several at a time.
QString WorldState::openSkey(const QString& uin)
{
    const QString skey =
        QLatin1Char('@') + randomToken(9, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    m_skeys[skey] = uin;
    return skey;
}

QString WorldState::uinForSkey(const QString& skey) const
{
    auto it = m_skeys.find(skey);
    return it == m_skeys.end() ? QString() : it->second;
}

// Derived from the uin alone, so nothing is stored and an account has the same id each time.
QString WorldState::openIdFor(const QString& uin) const
{
    return md5Upper(QByteArray("tallo-openid:") + uin.toUtf8());
}

QString WorldState::openKey(const QString& uin)
{
    const QString key = randomToken(32, "0123456789ABCDEF");
    m_openKeys[key] = uin;
    return key;
}

// The key finds the account, and the id must match the one derived from that account. A key paired
// with another account's id gives an empty string, as an unknown key does.
QString WorldState::uinForOpenKey(const QString& openId, const QString& key) const
{
    auto it = m_openKeys.find(key);
    if (it == m_openKeys.end() || openIdFor(it->second) != openId)
        return {};
    return it->second;
}

QString WorldState::openGameSession(Network n, qint64 uid)
{
    const QString sid = randomToken(24, "abcdefghijklmnopqrstuvwxyz0123456789");
    // Each network has its own table, so a session opened on one is not found on the other.
    m_gameSessions[static_cast<int>(n)][sid] = uid;
    return sid;
}

std::optional<qint64> WorldState::uidForGameSession(Network n, const QString& sid) const
{
    const auto& m = m_gameSessions[static_cast<int>(n)];
    auto it = m.find(sid);
    if (it == m.end())
        return std::nullopt;
    return it->second;
}

bool WorldState::isFriend(const User& u, qint64 other, Network n) const
{
    const auto& list = n == Network::Qzone ? u.qzoneFriends : u.pengyouFriends;
    return std::find(list.begin(), list.end(), other) != list.end();
}

// settleUser() runs first so that hire, milk, cards and tasks are today's.
Json WorldState::initObject(User& u, qint64 now)
{
    settleUser(u, now);
    QStringList floors;
    for (qint64 id : u.floors) {
        // Each floor becomes "id|kind|star|exp", for example "5000011|1|1|0", joined by commas.
        // Ids without a floor are left out.
        if (const Floor* f = floor(id))
            floors << QStringLiteral("%1|%2|%3|%4").arg(f->id).arg(f->kind).arg(f->star).arg(f->exp);
    }
    Json uo = Json::object();
    uo["uid"] = u.uid;
    uo["nickname"] = u.nickname;
    uo["sex"] = u.sex;
    uo["exp"] = u.exp;
    uo["score"] = u.score;
    uo["gb"] = u.gb;
    uo["diamond"] = u.diamond;
    uo["mb"] = u.mb;
    uo["floors"] = floors.join(QLatin1Char(','));
    Json task = Json::object();
    Json d = Json::array();
    Json d0 = Json::object();
    d0["c"] = u.taskCount;
    d0["t"] = 5;
    d.push_back(d0);
    task["d"] = d;
    task["s"] = u.taskClaimed;
    Json tasks = Json::object();
    tasks["1000"] = task;
    Json result = Json::object();
    result["u"] = uo;
    result["hire"] = u.hire;
    result["milk"] = u.milk;
    // Cards turned, cards left and the total of three: after one card on a fresh day this reads
    // "1|2|3".
    result["fanpai"] =
        QStringLiteral("%1|%2|3").arg(std::popcount(static_cast<unsigned>(u.cardsTurned))).arg(u.cardsLeft);
    result["tasks"] = tasks;
    result["time"] = now;
    Json init = Json::object();
    // The error is the text "0" here, while the two store answers and the friend list give the
    // number 0.
    init["error"] = "0";
    init["result"] = result;
    return init;
}

// Here chairs are an array and `errno` marks success; friendStore() has an object keyed by chair
// id and uses `error`.
Json WorldState::ownStore(User& u, Floor& f, qint64 now)
{
    settle(f, now);
    Json info = Json::object();
    info["id"] = f.id;
    info["name"] = f.name;
    info["exp"] = f.exp;
    info["star"] = f.star;
    info["type"] = f.kind;
    info["level"] = floorLevel(f.exp);
    Json goder = Json::object();
    // Seconds still to wait, held at 0 once the pause is over.
    goder["time"] = std::max<qint64>(0, u.goderReadyAt - now);
    goder["level"] = u.goderLevel;
    Json chairs = Json::array();
    for (const auto& c : f.chairs) {
        Json o = Json::object();
        o["id"] = c.id;
        o["x"] = c.x;
        o["y"] = c.y;
        o["lv"] = c.lv;
        o["lu"] = c.lu;
        o["g_id"] = c.guest ? c.guest->gid : 0;
        o["tp"] = c.guest ? c.guest->tp : 0;
        if (c.guest) {
            const Guest& g = *c.guest;
            o["ac"] = g.ac;
            o["st"] = g.st;
            o["ha"] = g.ha;
            // `ot` is an absolute time in the store answers, with the world time beside it in
            // `ct`; guestMembers() gives the seconds left instead.
            o["ot"] = g.ot;
            o["ct"] = now;
            o["min"] = g.min;
            o["prop"] = g.prop;
            o["num"] = g.num;
            // The owner sees 1 once anyone has collected here, while in friendStore() it says
            // whether the viewer has.
            o["steal"] = g.collectedBy.empty() ? 0 : 1;
        }
        chairs.push_back(o);
    }
    Json ui = Json::object();
    ui["uid"] = u.uid;
    ui["exp"] = u.exp;
    ui["gb"] = u.gb;
    ui["mb"] = u.mb;
    Json result = Json::object();
    result["store_info"] = info;
    result["goder"] = goder;
    result["chairs"] = chairs;
    result["user_info"] = ui;
    Json answer = Json::object();
    answer["errno"] = 0;
    answer["result"] = result;
    return answer;
}

Json WorldState::friendStore(const User& viewer, Floor& f, qint64 now)
{
    settle(f, now);
    Json info = Json::object();
    info["name"] = f.name;
    info["exp"] = f.exp;
    info["star"] = f.star;
    info["type"] = f.kind;
    Json chairs = Json::object();
    for (const auto& c : f.chairs) {
        Json o = Json::object();
        o["id"] = c.id;
        o["x"] = c.x;
        o["y"] = c.y;
        o["lv"] = c.lv;
        o["g_id"] = c.guest ? c.guest->gid : 0;
        o["tp"] = c.guest ? c.guest->tp : 0;
        if (c.guest) {
            // The friend floor answer carries these as texts, as the game's servers do.
            const Guest& g = *c.guest;
            o["ac"] = QString::number(g.ac);
            o["st"] = QString::number(g.st);
            o["ha"] = QString::number(g.ha);
            o["ot"] = g.ot;
            o["ct"] = now;
            o["min"] = QString::number(g.min);
            o["prop"] = QString::number(g.prop);
            o["num"] = QString::number(g.num);
            o["steal"] = g.collectedBy.count(viewer.uid) ? 1 : 0;
        }
        chairs[std::to_string(c.id)] = o;
    }
    Json result = Json::object();
    result["store_info"] = info;
    result["chairs"] = chairs;
    Json answer = Json::object();
    answer["error"] = 0;
    answer["result"] = result;
    return answer;
}

// Friends without a user in the world are skipped. The floors are only listed, not settled.
Json WorldState::friendList(const User& u, Network n)
{
    Json result = Json::object();
    for (qint64 fid : n == Network::Qzone ? u.qzoneFriends : u.pengyouFriends) {
        const User* f = user(fid);
        if (!f)
            continue;
        QStringList floors;
        for (qint64 id : f->floors) {
            if (const Floor* fl = floor(id))
                floors << QStringLiteral("%1|%2").arg(fl->id).arg(fl->kind);
        }
        Json o = Json::object();
        o["uid"] = f->uid;
        o["nickname"] = f->nickname;
        o["exp"] = f->exp;
        o["floors"] = floors.join(QLatin1Char(','));
        o["u_from"] = n == Network::Qzone ? 1 : 2;
        result[std::to_string(f->uid)] = o;
    }
    Json answer = Json::object();
    answer["error"] = 0;
    answer["result"] = result;
    return answer;
}

namespace {
// The guest part shared by the action answers. `ot` is the time left in seconds, 0 when it has
// passed. The leftovers are included only on request.
Json guestMembers(const Guest& g, qint64 now, bool withLeftovers)
{
    Json r = Json::object();
    r["tp"] = g.tp;
    r["ac"] = g.ac;
    r["st"] = g.st;
    r["ha"] = g.ha;
    r["ot"] = std::max<qint64>(0, g.ot - now);
    if (withLeftovers) {
        r["min"] = g.min;
        r["prop"] = g.prop;
        r["num"] = g.num;
    }
    return r;
}
} // namespace

// Moves a resting guest to a free work chair, where they wait to be served. The checks come before
// any change to the chairs, so a refusal leaves both as they were.
Outcome WorldState::moveGuest(User& u, Floor& f, qint64 restId, qint64 workId, qint64 now)
{
    (void)u;
    settle(f, now);
    Chair* rest = chair(f, restId);
    Chair* work = chair(f, workId);
    if (!rest || !work)
        return Outcome::refuse(Err::NoChair);
    if (!rest->isRest())
        return Outcome::refuse(Err::NotRestChair);
    if (work->isRest())
        return Outcome::refuse(Err::NotWorkChair);
    if (!rest->guest)
        return Outcome::refuse(Err::GuestGone);
    if (work->guest)
        return Outcome::refuse(Err::ChairTaken);
    // The guest is copied before the rest chair is cleared, because reset() destroys the original.
    Guest g = *rest->guest;
    rest->guest.reset();
    g.st = WaitingForService;
    // The player has an hour to serve; after that settle() sends the guest away.
    g.ot = now + 3600;
    g.min = g.prop = g.num = 0;
    g.collectedBy.clear();
    work->guest = g;
    Outcome o;
    o.result = guestMembers(g, now, false);
    return o;
}

// Uses up the prop the guest asks for and starts the work. The credit counts for the floor's exp
// and for the user's exp and score, and the service counts towards the daily task.
Outcome WorldState::serviceGuest(User& u, Floor& f, qint64 chairId, int propId, qint64 now)
{
    settle(f, now);
    Chair* c = chair(f, chairId);
    if (!c)
        return Outcome::refuse(Err::NoChair);
    if (c->isRest())
        return Outcome::refuse(Err::NotWorkChair);
    if (!c->guest)
        return Outcome::refuse(Err::GuestGone);
    Guest& g = *c->guest;
    if (g.st != WaitingForService)
        return Outcome::refuse(Err::NoServiceWanted);
    if (propId != g.ac)
        return Outcome::refuse(Err::WrongProp);
    if (u.props[g.ac] < 1)
        return Outcome::refuse(Err::PropMissing);
    u.props[g.ac] -= 1;
    // Has to come before taskCount is raised: on a new day the reset would otherwise wipe out the
    // service just counted.
    settleUser(u, now);
    const GuestType* t = guestType(g.tp);
    const int credit = t ? t->e : 1;
    const qint64 work = workSeconds(g.tp, c->lv);
    g.st = Working;
    g.ot = now + work;
    f.exp += credit;
    u.exp += credit;
    u.score += credit;
    u.taskCount += 1;
    Outcome o;
    o.result = guestMembers(g, now, false);
    o.result["gcredit"] = credit;
    // The service answer carries the working time as text.
    o.result["ot"] = QString::number(work);
    return o;
}

// First of two steps: a guest type is drawn and remembered with this floor, and goderInvitGuest()
// then seats it. The pause starts with the draw, whether or not the guest is ever seated. A later
// draw replaces one still pending.
Outcome WorldState::goderGetGuest(User& u, Floor& f, qint64 now)
{
    settle(f, now);
    if (now < u.goderReadyAt)
        return Outcome::refuse(Err::GoderResting);
    u.goderPendingType = pickGuestType(f);
    u.goderPendingFloor = f.id;
    u.goderReadyAt = now + kGoderPause;
    Outcome o;
    // `g_id` carries the guest type here, while goderInvitGuest() puts the rest chair's id in it.
    o.result["g_id"] = u.goderPendingType;
    o.result["time"] = kGoderPause;
    return o;
}

Outcome WorldState::goderInvitGuest(User& u, Floor& f, qint64 now)
{
    settle(f, now);
    if (u.goderPendingType <= 0 || u.goderPendingFloor != f.id)
        return Outcome::refuse(Err::GoderNoGuest);
    auto rest = std::find_if(f.chairs.begin(), f.chairs.end(), [](const Chair& c) { return c.isRest() && !c.guest; });
    // This refusal keeps the pending guest, so the invitation can be repeated once a rest chair is
    // free.
    if (rest == f.chairs.end())
        return Outcome::refuse(Err::NoFreeRestChair);
    rest->guest = makeGuest(f, u.goderPendingType, now);
    u.goderPendingType = 0;
    u.goderPendingFloor = 0;
    Outcome o;
    o.result["g_id"] = rest->id;
    const Json m = guestMembers(*rest->guest, now, false);
    for (const auto& kv : m.items())
        o.result[kv.key()] = kv.value();
    return o;
}

// Takes the price from the balance, or leaves it untouched and sets err. In mb the price is a
// hundredth, rounded down but at least 1: 250 becomes 2 and 50 becomes 1.
static bool pay(User& u, qint64 price, bool withMb, int& err)
{
    if (withMb) {
        const qint64 mbPrice = std::max<qint64>(1, price / 100);
        if (u.mb < mbPrice) {
            err = Err::NoBuildingCoins;
            return false;
        }
        u.mb -= mbPrice;
        return true;
    }
    if (u.gb < price) {
        err = Err::NoCoins;
        return false;
    }
    u.gb -= price;
    return true;
}

// Without a chair id a new chair is opened; with one, that chair goes up a level. Type 1 means
// rest chairs and type 2 work chairs, and a given chair must be of the type named.
Outcome WorldState::upChair(User& u, Floor& f, int type, std::optional<qint64> chairId, bool withMb, qint64 now)
{
    settle(f, now);
    if (type != 1 && type != 2)
        return Outcome::refuse(Err::BadField);
    const int x = type == 1 ? 1 : 2;
    int err = 0;
    Outcome o;
    if (!chairId) {
        const int count = static_cast<int>(std::count_if(
            f.chairs.begin(), f.chairs.end(), [x](const Chair& c) { return x == 1 ? c.isRest() : !c.isRest(); }));
        const int limit = x == 1 ? restChairLimit(f.star) : workChairLimit(f.star);
        const int price = x == 1 ? restChairOpenPrice(count) : workChairOpenPrice(count);
        // Both the limit for the floor's star and a price of 0 mean that no further chair can be
        // opened. Letting a 0 through would open chairs for nothing.
        if (count >= limit || price == 0)
            return Outcome::refuse(Err::ChairsFull);
        // Payment comes before the chair is added, so a refusal leaves the floor unchanged.
        if (!pay(u, price, withMb, err))
            return Outcome::refuse(err);
        Chair& c = addChair(f, x, 1);
        o.result["id"] = c.id;
        o.result["x"] = c.x;
        o.result["y"] = c.y;
        o.result["lv"] = c.lv;
        return o;
    }
    Chair* c = chair(f, *chairId);
    if (!c)
        return Outcome::refuse(Err::NoChair);
    if (c->isRest() != (x == 1))
        return Outcome::refuse(x == 1 ? Err::NotRestChair : Err::NotWorkChair);
    if (c->lv >= 7)
        return Outcome::refuse(Err::ChairLevelMax);
    // A chair cannot rise above the floor's star: with star 3 it can reach level 3, and the next
    // step needs star 4.
    if (c->lv >= f.star)
        return Outcome::refuse(Err::ChairNeedsStar);
    if (!pay(u, chairUpgradePrice(c->lv), withMb, err))
        return Outcome::refuse(err);
    c->lv += 1;
    o.result["id"] = c->id;
    o.result["lv"] = c->lv;
    return o;
}

Outcome WorldState::upStar(User& u, Floor& f, qint64 now)
{
    settle(f, now);
    const int price = starRaisePrice(f.star);
    if (price == 0)
        return Outcome::refuse(Err::StarMax);
    // Each further star needs ten more floor levels. At star 1, level 9 gives 9 / 10 + 1 = 1 and
    // is refused, while level 10 gives 2 and passes.
    if (f.star >= floorLevel(f.exp) / 10 + 1)
        return Outcome::refuse(Err::FloorLevelLow);
    // A star is paid in building coins: the price the answer names comes off the player's building-coin
    // balance (the program lowers its own by it). Who cannot pay it is refused, as the game refuses.
    if (u.mb < price)
        return Outcome::refuse(Err::NoBuildingCoins);
    u.mb -= price;
    f.star += 1;
    Outcome o;
    o.result["star"] = f.star;
    o.result["gb"] = QString::number(price); // the price, as text
    return o;
}

Outcome WorldState::buyProp(User& u, int propId, int count, bool withDiamonds)
{
    const PropRow* p = propRow(propId);
    if (!p)
        return Outcome::refuse(Err::NoSuchProp);
    if (count < 1 || count > 999)
        return Outcome::refuse(Err::BadField);
    // With diamonds a piece costs one, whatever its price in coins. The price is widened before
    // multiplying so that a large order cannot overflow an int.
    const qint64 cost = withDiamonds ? count : static_cast<qint64>(p->price) * count;
    if (withDiamonds) {
        if (u.diamond < cost)
            return Outcome::refuse(Err::NoBuildingCoins);
        u.diamond -= cost;
    } else {
        if (u.gb < cost)
            return Outcome::refuse(Err::NoCoins);
        u.gb -= cost;
    }
    u.props[propId] += count;
    Outcome o;
    o.result["prop_id"] = propId;
    o.result["num"] = u.props[propId];
    o.result["cost"] = cost;
    return o;
}

Outcome WorldState::taskBonus(User& u, int taskId, qint64 now)
{
    settleUser(u, now);
    const TaskRow* row = nullptr;
    for (const auto& t : taskTable()) {
        if (t.id == taskId)
            row = &t;
    }
    if (!row)
        return Outcome::refuse(Err::NoSuchTask);
    // The task can be claimed once per full row->t services in a day. If row->t is 5, 12 services
    // allow 12 / 5 = 2 claims, and the third is refused until 15.
    if (taskId != 1000 || u.taskCount / row->t <= u.taskClaimed)
        return Outcome::refuse(Err::TaskNotDone);
    u.taskClaimed += 1;
    u.gb += row->g;
    Outcome o;
    o.result["gb"] = row->g;
    return o;
}

// Showing the question does not use up the day's turn; addHireMoney() does that.
Outcome WorldState::hireInfo(User& u, qint64 now)
{
    settleUser(u, now);
    if (u.hire <= 0)
        return Outcome::refuse(Err::HireDone);
    Json answers = Json::object();
    answers["1"] = "500金币";
    answers["2"] = "1000金币";
    answers["3"] = "2000金币";
    Outcome o;
    o.result["question"] = "包租婆：这个月的房租交多少？";
    o.result["answer"] = answers;
    return o;
}

Outcome WorldState::addHireMoney(User& u, const QString& optionId, qint64 now)
{
    settleUser(u, now);
    if (u.hire <= 0)
        return Outcome::refuse(Err::HireDone);
    // An unknown option is refused before `hire` is cleared, so the player can still answer that
    // day.
    if (optionId != QLatin1String("1") && optionId != QLatin1String("2") && optionId != QLatin1String("3"))
        return Outcome::refuse(Err::NoSuchAnswer);
    // Option 2 is the right answer and pays 1000. The others pay 200, and the day's turn is used
    // either way.
    const int score = optionId == QLatin1String("2") ? 1000 : 200;
    u.hire = 0;
    u.gb += score;
    Outcome o;
    o.result["score"] = score;
    o.result["right"] = optionId == QLatin1String("2");
    return o;
}

// Gives 100 coins once a day; settleUser() makes it available again.
Outcome WorldState::milk(User& u, qint64 now)
{
    settleUser(u, now);
    if (u.milk <= 0)
        return Outcome::refuse(Err::MilkDone);
    u.milk = 0;
    u.gb += 100;
    Outcome o;
    o.result["gb"] = 100;
    return o;
}

Outcome WorldState::fanpai(User& u, int position, qint64 now)
{
    settleUser(u, now);
    if (position < 1 || position > 3)
        return Outcome::refuse(Err::BadField);
    if (u.cardsLeft <= 0)
        return Outcome::refuse(Err::NoCards);
    // Positions 1, 2 and 3 map to bits 1, 2 and 4, so each card can be turned once a day.
    const int bit = 1 << (position - 1);
    if (u.cardsTurned & bit)
        return Outcome::refuse(Err::CardTurned);
    u.cardsTurned |= bit;
    u.cardsLeft -= 1;
    // Pays 50 to 300 coins in steps of 50.
    const int coins = randomInt(1, 6) * 50;
    u.gb += coins;
    Outcome o;
    o.result["position"] = position;
    o.result["gb"] = coins;
    return o;
}

// Collects what finished guests left, less what friends have already taken, and frees their
// chairs. The result is keyed by chair id, with coins under "g" and props under the prop's id.
Outcome WorldState::checkAllOutOwn(User& u, Floor& f, qint64 now)
{
    settle(f, now);
    Outcome o;
    for (auto& c : f.chairs) {
        if (c.isRest() || !c.guest || c.guest->st != Finished)
            continue;
        const Guest& g = *c.guest;
        Json entry = Json::object();
        if (g.prop == 0) {
            entry["g"] = g.num;
            u.gb += g.num;
        } else {
            entry[std::to_string(g.prop)] = g.num;
            u.props[g.prop] += g.num;
        }
        o.result[std::to_string(c.id)] = entry;
        c.guest.reset();
    }
    if (o.result.empty())
        return Outcome::refuse(Err::NothingToCollect);
    return o;
}

// Takes a share from each finished guest but leaves the guest seated for the owner. collectedBy
// limits each visitor to one share per guest.
Outcome WorldState::checkAllOutFriend(User& u, Floor& f, qint64 now)
{
    settle(f, now);
    Outcome o;
    bool collectedBefore = false;
    for (auto& c : f.chairs) {
        if (c.isRest() || !c.guest || c.guest->st != Finished)
            continue;
        Guest& g = *c.guest;
        if (g.collectedBy.count(u.uid)) {
            collectedBefore = true;
            continue;
        }
        if (g.num <= g.min)
            continue;
        // Takes half of what lies above min, rounded up, or a single prop. From 75 coins with min
        // 45 the first friend gets 31 / 2 = 15, leaving 60, and the next gets 16 / 2 = 8. Because
        // num is above min here, the share cannot reach into the owner's part.
        const int take = g.prop == 0 ? std::max(1, (g.num - g.min + 1) / 2) : 1;
        g.num -= take;
        g.collectedBy.insert(u.uid);
        Json entry = Json::object();
        if (g.prop == 0) {
            entry["g"] = take;
            u.gb += take;
        } else {
            entry[std::to_string(g.prop)] = take;
            u.props[g.prop] += take;
        }
        o.result[std::to_string(c.id)] = entry;
    }
    // AlreadyCollected is reported only when nothing was taken and the visitor had collected from
    // at least one of these guests before.
    if (o.result.empty())
        return Outcome::refuse(collectedBefore ? Err::AlreadyCollected : Err::NothingToCollect);
    return o;
}

// Lures a resting guest from a friend's floor to the player's own. Both floors are settled first,
// since the guest may have left and a rest chair may have been filled or come free in the
// meantime.
Outcome WorldState::stealGuest(User& u, Floor& friendFloor, qint64 chairId, Floor& ownFloor, qint64 now)
{
    settle(friendFloor, now);
    settle(ownFloor, now);
    settleUser(u, now);
    Chair* from = chair(friendFloor, chairId);
    if (!from)
        return Outcome::refuse(Err::NoChair);
    if (!from->isRest())
        return Outcome::refuse(Err::NotRestChair);
    if (!from->guest)
        return Outcome::refuse(Err::GuestGone);
    // Guest types belong to a shop kind, so a guest can only move between floors of the same kind.
    if (friendFloor.kind != ownFloor.kind)
        return Outcome::refuse(Err::WrongShopKind);
    if (from->guest->ha >= 50)
        return Outcome::refuse(Err::GuestRefuses);
    if (u.luresToday >= kLuresPerDay)
        return Outcome::refuse(Err::LureLimit);
    auto to = std::find_if(ownFloor.chairs.begin(), ownFloor.chairs.end(),
                           [](const Chair& c) { return c.isRest() && !c.guest; });
    if (to == ownFloor.chairs.end())
        return Outcome::refuse(Err::NoFreeRestChair);
    Guest g = *from->guest;
    from->guest.reset();
    g.st = Resting;
    // A lured guest stays at least another 20 minutes: with 5 minutes left the stay becomes 20,
    // while 30 minutes left remain 30.
    g.ot = std::max(g.ot, now + 1200);
    g.collectedBy.clear();
    to->guest = g;
    // Counted only on success, so a refused attempt does not use up one of the day's lures.
    u.luresToday += 1;
    Outcome o;
    o.result = guestMembers(g, now, true);
    o.result["chair_id"] = to->id;
    return o;
}

} // namespace tallosim
