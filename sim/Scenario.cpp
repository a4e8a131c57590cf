/*
 * Builds a world from a JSON scenario: accounts, users with their floors, chairs and guests, and
 * refusal texts. Small readers fetch one member each, using a default when it is absent and
 * throwing when its type is wrong. The clock is set first, because times given as "in so many
 * seconds" are turned into world times from a single reading of it. The records go into a fresh
 * state that replaces the caller's at the end, and exceptions thrown by the readers become the
 * error text.
 */
#include "Scenario.h"

#include "GameTables.h"
#include "WorldClock.h"
#include "WorldState.h"

#include <simdjson.h>

#include <cmath>
#include <map>
#include <stdexcept>

namespace tallosim {

namespace {
using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// Ends the whole load: applyScenario() catches the exception and hands its text to the caller.
// Marked as not returning, so the readers below can end in it without a return value.
[[noreturn]] void fail(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

bool member(object o, const char* key, element& out)
{
    return o.at_key(key).get(out) == simdjson::SUCCESS;
}

// The fallback is for an absent key only; a null or other unusable value fails. Accepted are
// integers, doubles rounded to the nearest whole number (2.5 becomes 3) and strings such as "12".
// The 9e15 bound stays below 2^53, up to which a double holds each whole number exactly, and far
// inside the range of llround().
qint64 number(object o, const char* key, qint64 fallback)
{
    element e;
    if (!member(o, key, e))
        return fallback;
    int64_t i = 0;
    if (e.get_int64().get(i) == simdjson::SUCCESS)
        return i;
    double d = 0;
    if (e.get_double().get(d) == simdjson::SUCCESS && std::isfinite(d) && std::fabs(d) < 9e15)
        return static_cast<qint64>(std::llround(d));
    std::string_view s;
    if (e.get_string().get(s) == simdjson::SUCCESS) {
        bool ok = false;
        const qint64 v = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLongLong(&ok);
        if (ok)
            return v;
    }
    fail(QStringLiteral("\"%1\" is not a whole number").arg(QLatin1String(key)));
}

qint64 required(object o, const char* key, const char* where)
{
    element e;
    if (!member(o, key, e))
        fail(QStringLiteral("%1 without \"%2\"").arg(QLatin1String(where), QLatin1String(key)));
    // The key is known to exist here, so the fallback 0 is never used.
    return number(o, key, 0);
}

// Integers are taken as well, so an id written without quotes, such as 10001, reads as "10001".
QString text(object o, const char* key, const QString& fallback)
{
    element e;
    if (!member(o, key, e))
        return fallback;
    std::string_view s;
    if (e.get_string().get(s) == simdjson::SUCCESS)
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    int64_t i = 0;
    if (e.get_int64().get(i) == simdjson::SUCCESS)
        return QString::number(i);
    fail(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
}

// A number also works: 0 is false, anything else true.
bool flag(object o, const char* key, bool fallback)
{
    element e;
    if (!member(o, key, e))
        return fallback;
    bool b = false;
    if (e.get_bool().get(b) == simdjson::SUCCESS)
        return b;
    int64_t i = 0;
    if (e.get_int64().get(i) == simdjson::SUCCESS)
        return i != 0;
    fail(QStringLiteral("\"%1\" is not a boolean").arg(QLatin1String(key)));
}

// An absent key gives an empty list, so callers can loop without asking first. The elements still
// point into the parsed document and must not outlive its parser.
std::vector<element> list(object o, const char* key)
{
    element e;
    array a;
    std::vector<element> out;
    if (!member(o, key, e))
        return out;
    if (e.get_array().get(a) != simdjson::SUCCESS)
        fail(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
    for (element x : a)
        out.push_back(x);
    return out;
}

object asObject(element e, const char* what)
{
    object o;
    if (e.get_object().get(o) != simdjson::SUCCESS)
        fail(QStringLiteral("%1 is not an object").arg(QLatin1String(what)));
    return o;
}

// Stricter than number(): each item must be a JSON integer, so "5" and 5.0 both fail.
std::vector<qint64> idList(object o, const char* key)
{
    std::vector<qint64> out;
    for (element e : list(o, key)) {
        int64_t v = 0;
        if (e.get_int64().get(v) != simdjson::SUCCESS)
            fail(QStringLiteral("\"%1\" holds something that is not a whole number").arg(QLatin1String(key)));
        out.push_back(v);
    }
    return out;
}

// The chair's kind must be set before this call, because the default state depends on whether it
// is a rest chair. The guest is written into the chair only after all its members have been read.
void readGuest(object go, Chair& chair, WorldState& state, qint64 now)
{
    Guest g;
    g.gid = number(go, "gid", 0);
    if (g.gid <= 0)
        g.gid = state.newGuestId();
    state.reserveIds(0, g.gid);
    g.tp = static_cast<int>(required(go, "tp", "a guest"));
    // May be null for a type the tables don't hold; `ac` then defaults to 0.
    const GuestType* t = guestType(g.tp);
    g.ac = static_cast<int>(number(go, "ac", t ? t->i : 0));
    g.st = static_cast<int>(number(go, "st", chair.isRest() ? Resting : WaitingForService));
    g.ha = static_cast<int>(number(go, "ha", 30));
    g.arrived = now + number(go, "arrivedIn", 0);
    // An absolute "ot" wins over the relative "endsIn": with now 1000 and only "endsIn" 600 it
    // becomes 1600. The inner call runs either way, so a malformed "endsIn" fails even beside a
    // valid "ot".
    g.ot = number(go, "ot", now + number(go, "endsIn", 1800));
    g.min = static_cast<int>(number(go, "min", 0));
    g.prop = static_cast<int>(number(go, "prop", 0));
    g.num = static_cast<int>(number(go, "num", 0));
    const qint64 clearIn = number(go, "clearIn", 0);
    // 0 stands for no clearing time, so a missing, zero or negative "clearIn" must not turn into a
    // time at or before now.
    g.clearAt = clearIn > 0 ? now + clearIn : 0;
    for (qint64 uid : idList(go, "collectedBy"))
        g.collectedBy.insert(uid);
    chair.guest = g;
}

void readFloor(object fo, User& owner, WorldState& state, qint64 now)
{
    Floor f;
    f.id = required(fo, "id", "a floor");
    f.owner = owner.uid;
    f.kind = static_cast<int>(number(fo, "kind", 1));
    // Needs the kind read just above and the owner's nickname for its default.
    f.name = text(fo, "name", owner.nickname + shopKindName(f.kind));
    f.exp = number(fo, "exp", 0);
    f.star = static_cast<int>(number(fo, "star", 1));
    f.arrivals = flag(fo, "arrivals", true);
    f.nextArrival = now + number(fo, "nextArrivalIn", 300);
    f.settledTo = now;
    std::map<int, qint64> chairsOfKind; // by x
    for (element ce : list(fo, "chairs")) {
        object co = asObject(ce, "a chair");
        Chair c;
        c.id = number(co, "id", 0);
        if (c.id <= 0)
            c.id = state.newChairId();
        state.reserveIds(c.id, 0);
        c.x = static_cast<int>(number(co, "x", 1));
        c.lv = static_cast<int>(number(co, "lv", 1));
        c.lu = flag(co, "lu", false);
        // By default a chair takes the next place of its kind: the count of the chairs of its kind before it.
        qint64& before = chairsOfKind[c.x];
        // Chairs with an explicit "y" are counted too: three chairs of one kind, the second with
        // "y" 5, get 0, 5 and 2. Nothing checks that places differ.
        c.y = static_cast<int>(number(co, "y", before));
        ++before;
        element ge;
        if (member(co, "guest", ge))
            readGuest(asObject(ge, "a guest"), c, state, now);
        // Copies the chair, so its guest has to be attached before this.
        f.chairs.push_back(c);
    }
    state.addFloor(std::move(f));
}

// Fills the user first and adds it to the state, then reads the floors, which take their owner's
// uid and default name from the added user.
void readUser(object uo, WorldState& state, qint64 now)
{
    User u;
    u.uid = required(uo, "uid", "a user");
    u.nickname = text(uo, "nickname", QStringLiteral("玩家%1").arg(u.uid));
    u.sex = static_cast<int>(number(uo, "sex", 1));
    u.exp = number(uo, "exp", 0);
    u.score = number(uo, "score", 0);
    u.gb = number(uo, "gb", 0);
    u.diamond = number(uo, "diamond", 0);
    u.mb = number(uo, "mb", 0);
    u.autoplay = flag(uo, "autoplay", false);
    element ne;
    if (member(uo, "networks", ne)) {
        // Without "networks" the defaults of User stand. With it both start off and only the named
        // ones are switched on, so an empty list leaves the user on neither; other names are
        // ignored.
        u.onQzone = u.onPengyou = false;
        for (element n : list(uo, "networks")) {
            std::string_view s;
            if (n.get_string().get(s) != simdjson::SUCCESS)
                fail(QStringLiteral("\"networks\" holds something that is not a text"));
            u.onQzone = u.onQzone || s == "qzone";
            u.onPengyou = u.onPengyou || s == "pengyou";
        }
    }
    u.day = WorldState::dayOf(now);
    u.hire = static_cast<int>(number(uo, "hire", 1));
    u.milk = static_cast<int>(number(uo, "milk", 1));
    u.cardsLeft = static_cast<int>(number(uo, "cards", 3));
    u.cardsTurned = static_cast<int>(number(uo, "cardsTurned", 0));
    u.taskCount = static_cast<int>(number(uo, "task", 0));
    u.taskClaimed = static_cast<int>(number(uo, "taskClaimed", 0));
    u.luresToday = static_cast<int>(number(uo, "lures", 0));
    u.goderReadyAt = now + number(uo, "goderReadyIn", 0);
    u.goderLevel = static_cast<int>(number(uo, "goderLevel", 1));
    element pe;
    if (member(uo, "props", pe)) {
        // JSON keys are strings, so each prop id is parsed from its key. A key given twice keeps
        // the later count.
        for (auto kv : asObject(pe, "\"props\"")) {
            bool ok = false;
            const int id = QString::fromUtf8(kv.key.data(), static_cast<qsizetype>(kv.key.size())).toInt(&ok);
            int64_t count = 0;
            if (!ok || kv.value.get_int64().get(count) != simdjson::SUCCESS)
                fail(QStringLiteral("\"props\" must map prop ids to counts"));
            u.props[id] = static_cast<int>(count);
        }
    }
    u.qzoneFriends = idList(uo, "qzoneFriends");
    u.pengyouFriends = idList(uo, "pengyouFriends");
    // `u` is moved from here, so the floors below must use the returned reference.
    User& added = state.addUser(std::move(u));
    for (element fe : list(uo, "floors"))
        readFloor(asObject(fe, "a floor"), added, state, now);
}
} // namespace

bool applyScenario(const QByteArray& json, WorldState& state, WorldClock& clock, QString* error)
{
    // Owns the parsed document. The elements and string views used below point into it, so it has
    // to live until the last one has been read or copied.
    simdjson::dom::parser parser;
    element doc;
    if (parser.parse(json.constData(), static_cast<size_t>(json.size())).get(doc) != simdjson::SUCCESS) {
        if (error)
            *error = QStringLiteral("the scenario is not valid JSON");
        return false;
    }
    try {
        object root = asObject(doc, "the scenario");
        element e;
        // The time is set before the clock is read for `now`, so that relative times count from
        // the scenario's own start.
        if (member(root, "time", e))
            clock.set(number(root, "time", 0));
        // Without this member the clock stays held or running as it was; an explicit false sets it
        // running.
        if (member(root, "holdClock", e)) {
            if (flag(root, "holdClock", false))
                clock.hold();
            else
                clock.run();
        }
        // Read once and passed to the readers, so relative times share one base even while the
        // clock runs.
        const qint64 now = clock.now();
        // Checked in full before anything changes, so a bad scenario leaves the world as it was.
        WorldState fresh(static_cast<quint64>(number(root, "seed", 20110315)));
        fresh.setArrivals(flag(root, "arrivals", true));
        for (element ae : list(root, "accounts")) {
            object ao = asObject(ae, "an account");
            Account a;
            a.uin = text(ao, "uin", QString());
            if (a.uin.isEmpty())
                fail(QStringLiteral("an account without \"uin\""));
            a.password = text(ao, "password", QString());
            a.needsCode = flag(ao, "pictureCode", false);
            a.uid = number(ao, "uid", 0);
            a.code = text(ao, "code", QString());
            // Fixed only when the account needs a picture code and the scenario names one.
            a.fixedCode = a.needsCode && !a.code.isEmpty();
            // An account without a picture code gets a repeatable one: "!" and the first three
            // characters of its uin's MD5 text. One that needs a picture but names no code keeps
            // it empty.
            if (!a.needsCode && a.code.isEmpty())
                a.code = QLatin1Char('!') + md5Upper(a.uin.toUtf8()).left(3);
            fresh.addAccount(a);
        }
        for (element ue : list(root, "users"))
            readUser(asObject(ue, "a user"), fresh, now);
        if (member(root, "errorTexts", e)) {
            for (auto kv : asObject(e, "\"errorTexts\"")) {
                bool ok = false;
                const int id = QString::fromUtf8(kv.key.data(), static_cast<qsizetype>(kv.key.size())).toInt(&ok);
                std::string_view t;
                if (!ok || kv.value.get_string().get(t) != simdjson::SUCCESS)
                    fail(QStringLiteral("\"errorTexts\" must map refusal numbers to texts"));
                fresh.setErrorText(id, QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
            }
        }
        // Replaces rather than merges: accounts and users that the scenario does not list are not
        // carried over. An exception above skips this line.
        state = std::move(fresh);
    } catch (const std::exception& ex) {
        if (error)
            *error = QString::fromStdString(ex.what());
        return false;
    }
    return true;
}

} // namespace tallosim
