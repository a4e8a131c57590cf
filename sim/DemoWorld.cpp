/*
 * Fills an emptied world with two accounts, a hand-made demo user and that user's friends, either
 * a small named cast or any number of generated players. Builder makes users, then their floors
 * with chairs, then the guests on them, each step storing into the world before the next adds to
 * it. Random values come from one generator with a fixed seed, and times are counted from the
 * `now` passed in, so the order of the calls shapes the whole world.
 */
#include "GameTables.h"
#include "Scenario.h"
#include "WorldState.h"

#include <random>

namespace tallosim {

namespace {

// Carries the world, the clock and the generator through one build. As the draws are taken in
// sequence, adding, removing or moving a roll() changes what is drawn after it.
struct Builder {
    WorldState& s;
    qint64 now;
    std::mt19937 rng{7};

    int roll(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    int typeFor(int kind, int star)
    {
        // Collects the types of this kind open at the floor's star, with star 0 counted as 1.
        // There must be at least one, because an empty list would ask for roll(0, -1), which is no
        // valid range.
        std::vector<int> types;
        for (const auto& g : guestTypes()) {
            if (g.kind == kind && g.lv <= std::max(star, 1))
                types.push_back(g.f);
        }
        return types[static_cast<size_t>(roll(0, static_cast<int>(types.size()) - 1))];
    }

    Guest guest(Floor& f, int st, qint64 endsIn)
    {
        Guest g = s.makeGuest(f, typeFor(f.kind, f.star), now - roll(1, 10) * 60);
        g.st = st;
        // A negative endsIn puts this time in the past, which is how finished() uses it.
        g.ot = now + endsIn;
        // Only a resting guest keeps the amounts makeGuest() gave; finished() sets new ones after
        // this reset.
        if (st != Resting)
            g.min = g.prop = g.num = 0;
        return g;
    }

    Guest finished(Floor& f, int lv, bool autoplay)
    {
        Guest g = guest(f, Finished, -roll(1, 30) * 60);
        const GuestType* t = guestType(g.tp);
        // One guest in four leaves 2 to 4 of a prop. The others leave an amount that grows by a
        // quarter per chair level above 1: with a base of 200 on level 2, 200 * 125 / 100 = 250,
        // and min becomes 150. Multiplying before dividing keeps the integer rounding small.
        if (roll(1, 4) == 1) {
            g.prop = t->i;
            g.num = roll(2, 4);
            g.min = 1;
        } else {
            g.num = t->g * (100 + 25 * (lv - 1)) / 100;
            g.min = g.num * 6 / 10;
        }
        if (autoplay)
            g.clearAt = now + roll(30, 180) * 60;
        return g;
    }

    Floor& floor(User& u, qint64 id, int kind, const QString& name, qint64 exp, int star, int work, int rest)
    {
        Floor f;
        f.id = id;
        f.owner = u.uid;
        f.kind = kind;
        f.name = name;
        f.exp = exp;
        f.star = star;
        f.settledTo = now;
        f.nextArrival = now + roll(2, 6) * 60;
        // Sized once: at tens of thousands of floors, a growing list's spare room is most of the world.
        f.chairs.reserve(size_t(work + rest));
        // The chairs go onto the stored floor, not the local one, which has been moved from.
        // Working chairs come first and resting chairs after them; buildDemoWorld() relies on that
        // order when it seats guests by index.
        Floor& added = s.addFloor(std::move(f));
        for (int i = 0; i < work; ++i)
            s.addChair(added, 2, std::min(star, 1 + roll(0, 1)));
        for (int i = 0; i < rest; ++i)
            s.addChair(added, 1, 1);
        return added;
    }

    // A floor its owner plays by itself: guests resting, working and finished, in a random mix.
    void populate(Floor& f)
    {
        for (auto& c : f.chairs) {
            // Drawn for each chair, whatever its sort. A resting chair is taken in 65 of 100
            // cases; a working chair has a guest at work in 35, a finished one in 25 and stays
            // empty in 40.
            const int r = roll(1, 100);
            if (c.isRest()) {
                if (r <= 65)
                    c.guest = guest(f, Resting, roll(8, 35) * 60);
            } else if (r <= 35) {
                c.guest = guest(f, Working, roll(3, 25) * 60);
            } else if (r <= 60) {
                c.guest = finished(f, c.lv, true);
            }
        }
    }

    User& user(qint64 uid, const QString& nick, int sex, qint64 gb, bool autoplay)
    {
        User u;
        u.uid = uid;
        u.nickname = nick;
        u.sex = sex;
        u.exp = roll(500, 20000);
        u.score = u.exp / 3;
        u.gb = gb;
        u.mb = roll(0, 300);
        u.autoplay = autoplay;
        u.day = WorldState::dayOf(now);
        u.goderReadyAt = now;
        return s.addUser(std::move(u));
    }
};

} // namespace

void buildDemoWorld(WorldState& s, qint64 now, int friends)
{
    s.clear();
    Builder b{s, now};

    Account demoAccount;
    demoAccount.uin = QString::fromLatin1(demo::kAccount);
    demoAccount.password = QString::fromLatin1(demo::kPassword);
    demoAccount.uid = demo::kUid;
    demoAccount.code = QStringLiteral("!TLO");
    s.addAccount(demoAccount);
    Account codeAccount;
    codeAccount.uin = QString::fromLatin1(demo::kCodeAccount);
    codeAccount.password = QString::fromLatin1(demo::kCodePassword);
    codeAccount.needsCode = true;
    codeAccount.uid = demo::kCodeUid;
    s.addAccount(codeAccount);

    // The demo user: two floors with work to do at once (a finished guest to collect, a guest asking
    // for a prop, one asking for a prop the user lacks, a star that can be raised), today's events open.
    User& me = b.user(demo::kUid, QStringLiteral("摩天新人"), 1, 30000, false);
    // Fixed values replace the rolled ones, so the demo user's standing doesn't depend on the
    // generator.
    me.exp = 1200;
    me.score = 320;
    me.mb = 200;
    me.diamond = 10;
    me.taskCount = 4;
    me.props = {{101, 3}, {102, 1}, {201, 2}};
    Floor& a = b.floor(me, demo::kUid * 10 + 1, 1, QStringLiteral("小美理发店"), 9500, 1, 6, 3);
    // `a` is still used after this second floor is added, so addFloor() has to leave earlier
    // references valid.
    Floor& c = b.floor(me, demo::kUid * 10 + 2, 2, QStringLiteral("甜心蛋糕店"), 2500, 1, 5, 3);
    {
        Guest g1 = b.guest(a, Resting, 25 * 60);
        g1.ha = 35;
        // With six working chairs, indexes 0 to 5 are for work and 6 to 8 for rest; on the second
        // floor, with five, rest begins at 5.
        a.chairs[6].guest = g1;
        a.chairs[7].guest = b.guest(a, Resting, 18 * 60);
        a.chairs[0].guest = b.finished(a, a.chairs[0].lv, false);
        Guest waiting = b.guest(a, WaitingForService, 50 * 60);
        waiting.tp = 1;
        // me.props has an entry for 101 but none for 202, which the guest on the second floor gets
        // below.
        waiting.ac = 101;
        a.chairs[1].guest = waiting;
        a.chairs[2].guest = b.guest(a, Working, 5 * 60);
        Guest lacking = b.guest(c, WaitingForService, 45 * 60);
        lacking.tp = 5;
        lacking.ac = 202;
        c.chairs[0].guest = lacking;
        c.chairs[5].guest = b.guest(c, Resting, 30 * 60);
    }

    std::vector<qint64> qz;
    std::vector<qint64> py;
    if (friends <= 0) {
        struct F {
            qint64 uid;
            const char* nick;
            int sex;
            bool qzone;
            bool pengyou;
            std::vector<std::pair<int, int>> floors; // kind, star
        };
        const std::vector<F> cast = {
            {500101, "小龙女", 0, true, false, {{1, 2}, {3, 1}}},       {500102, "杨过", 1, true, true, {{2, 2}}},
            {500103, "黄蓉", 0, true, false, {{1, 3}, {2, 1}, {4, 2}}}, {500104, "郭靖", 1, false, true, {{1, 1}}},
            {500105, "令狐冲", 1, false, true, {{2, 2}, {3, 1}}},
        };
        for (const auto& f : cast) {
            User& u = b.user(f.uid, QString::fromUtf8(f.nick), f.sex, b.roll(5000, 80000), true);
            u.onQzone = f.qzone;
            u.onPengyou = f.pengyou;
            int k = 1;
            for (auto [kind, star] : f.floors) {
                // Floor ids are the uid times ten plus a running number, such as 5001031 to
                // 5001033 for uid 500103. They stay unique while a user has fewer than ten floors.
                Floor& fl =
                    b.floor(u, f.uid * 10 + k++, kind, u.nickname + QStringLiteral("的") + shopKindName(kind),
                            b.roll(2000, 40000), star, workChairLimit(star) - b.roll(0, 1), restChairLimit(star));
                b.populate(fl);
            }
            if (f.qzone)
                qz.push_back(f.uid);
            if (f.pengyou)
                py.push_back(f.uid);
        }
        // The picture-code account plays too, and is a Qzone friend of the demo user.
        User& other = b.user(demo::kCodeUid, QStringLiteral("图片码用户"), 0, 15000, false);
        other.onPengyou = false;
        Floor& of = b.floor(other, demo::kCodeUid * 10 + 1, 1, QStringLiteral("阿图理发店"), 3000, 1, 6, 3);
        b.populate(of);
        other.qzoneFriends = {demo::kUid};
        qz.push_back(demo::kCodeUid);
    } else {
        for (int i = 0; i < friends; ++i) {
            const qint64 uid = 600000 + i;
            User& u = b.user(uid, QStringLiteral("好友%1").arg(i + 1), i % 2, b.roll(1000, 200000), true);
            // Of each three players, the first is on Qzone only, the second on both and the third
            // on Pengyou only, so either list gets about two thirds of them.
            u.onQzone = i % 3 != 2;
            u.onPengyou = i % 3 != 0;
            const int floors = b.roll(1, 3);
            for (int k = 1; k <= floors; ++k) {
                const int kind = b.roll(1, 4);
                const int star = b.roll(1, 5);
                Floor& fl = b.floor(u, uid * 10 + k, kind, u.nickname + QStringLiteral("的") + shopKindName(kind),
                                    b.roll(500, 100000), star, workChairLimit(star), restChairLimit(star));
                b.populate(fl);
            }
            if (u.onQzone)
                qz.push_back(uid);
            if (u.onPengyou)
                py.push_back(uid);
        }
    }
    // Looked up afresh, as many users may have been added since `me` was taken. The lists are set
    // last because they fill up while the friends are made.
    User* meAgain = s.user(demo::kUid);
    meAgain->qzoneFriends = qz;
    meAgain->pengyouFriends = py;
}

} // namespace tallosim
