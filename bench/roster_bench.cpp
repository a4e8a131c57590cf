// The friend roster at scale: a user with 10,000 friends on each network. Measures, on the bundled
// world, the time to read both lists, remove duplicates and apply the cache (the network wait
// printed apart), and the time to save the cache. Prints one "bench:" line per figure.
#include "BenchSession.h"
#include "GameWorld.h"

#include "friends/FriendRoster.h"
#include "game/AnswerValue.h"
#include "game/GameSession.h"
#include "game/GameTables.h"
#include "net/HttpClient.h"
#include "game/TalloContext.h"
#include "platform/DataRoot.h"
#include "state/ShownState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Friends = 10000;
constexpr int Rounds = 7;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* name, double value, const char* unit, double limit)
{
    std::printf("bench: %s %.2f %s target < %.0f %s\n", name, value, unit, limit, value < limit ? "ok" : "miss");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    DataRoot::setOverride(data.path());

    const std::unique_ptr<tallosim::GameWorld> started = Bench::startWorld(Friends);
    if (!started)
        return 1;
    tallosim::GameWorld& world = *started;

    Bench::Session signedIn(world);
    if (!signedIn.signIn(world))
        return 1;
    GameSession& session = signedIn.session;
    TalloContext& context = signedIn.context;
    ShownState& state = signedIn.state;

    // The two lists as they cross the wire, fetched once per round: the network wait.
    const auto fetch = [&](const QString& host, const QString& cookies) {
        HttpClient client;
        prepareGameClient(client, cookies, context.hosts, session.Decompressor);
        return client.get("http://" + context.hosts.value(host).toUtf8() + "/?c=friend&a=refreshFriend&u=" +
                          session.GameUid.toUtf8() + "&b=" + session.BToken.toUtf8() + "&v=1");
    };
    std::vector<double> network, roster, save;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer t;
        t.start();
        const QByteArray qzone = fetch(QStringLiteral("QzoneFriendHost"), session.GameCookie);
        const QByteArray pengyou = fetch(QStringLiteral("PengyouFriendHost"), session.PengyouCookie);
        network.push_back(double(t.nsecsElapsed()) / 1e6);

        t.restart();
        // As the calls read them: one friend at a time from the answer's text.
        LongAnswer qzoneList(qzone, FriendListMember);
        refreshQzoneFriendList(session, qzoneList);
        LongAnswer pengyouList(pengyou, FriendListMember);
        refreshPengyouFriendList(session, pengyouList);
        RemoveDuplicateFriends(session);
        LoadFriendCache(session);
        roster.push_back(double(t.nsecsElapsed()) / 1e6);

        t.restart();
        SaveFriendCache(session);
        save.push_back(double(t.nsecsElapsed()) / 1e6);
        state.clearLog();
    }
    std::printf("bench: roster_rows %zu rows target > 0 %s\n", state.friendRows().size(),
                state.friendRows().empty() ? "miss" : "ok");
    std::fprintf(stderr, "the two lists crossed the wire in %.2f ms (median; not part of the figures)\n",
                 median(network));
    report("roster_read_dedupe_cache", median(roster), "ms", 100);
    report("friend_cache_save", median(save), "ms", 20);
    return 0;
}
