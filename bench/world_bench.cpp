// The bundled world's speed on one game endpoint (reading one's own floor), against the same loopback
// server (libmicrohttpd, as the world runs it) answering the same bytes with no game behind it. The
// same load for both: several client threads, each request a fresh connection and a form post as the
// program sends it. Rounds are interleaved; the figure is the median of the per-round ratios of
// answers per second.
#include "BenchSession.h"
#include "BenchSupport.h"
#include "Faults.h"
#include "GameWorld.h"
#include "Http.h"
#include "Journal.h"

#include "platform/DataRoot.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Requests = 1500;
constexpr int ClientThreads = 4;
constexpr int Rounds = 5;

size_t keep(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct Load {
    std::string url;
    std::string body;
    std::string cookie;
};

// One answer, or an empty string when the request failed.
std::string post(const Load& load)
{
    CURL* c = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, ("Cookie: " + load.cookie).c_str());
    std::string answer;
    curl_easy_setopt(c, CURLOPT_URL, load.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, load.body.c_str());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    long status = 0;
    if (curl_easy_perform(c) != CURLE_OK || curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200)
        answer.clear();
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return answer;
}

// Answers per second for Requests posts spread over the client threads; 0 when any failed.
double answersPerSecond(const Load& load)
{
    std::atomic<int> next = 0;
    std::atomic<bool> failed = false;
    const double start = Bench::now();
    std::vector<std::thread> clients;
    for (int t = 0; t < ClientThreads; ++t) {
        clients.emplace_back([&] {
            while (next.fetch_add(1) < Requests) {
                if (post(load).empty())
                    failed = true;
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    const double seconds = Bench::now() - start;
    return failed ? 0 : Requests / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    DataRoot::setOverride(data.path());
    curl_global_init(CURL_GLOBAL_NOTHING);

    const std::unique_ptr<tallosim::GameWorld> started = Bench::startWorld(0);
    if (!started)
        return 1;
    tallosim::GameWorld& world = *started;

    // Signed in as the program does it, for the game cookie the endpoint asks for.
    Bench::Session signedIn(world);
    if (!signedIn.signIn(world))
        return 1;
    const GameSession& session = signedIn.session;

    Load worldLoad;
    worldLoad.url = "http://" + world.host(QStringLiteral("QzoneGameHost")).toStdString() + "/?c=store&a=enterStore";
    worldLoad.body = QStringLiteral("b=%1&floor_id=%2").arg(session.BToken).arg(world.demoUid() * 10 + 1).toStdString();
    worldLoad.cookie = session.GameCookie.toStdString();
    const std::string answer = post(worldLoad);
    if (answer.find("\"errno\":0") == std::string::npos) {
        std::fprintf(stderr, "the world did not answer the floor reading: %s\n", answer.c_str());
        return 1;
    }

    // The yardstick: the same answer from a listener that does nothing else.
    tallosim::Journal journal;
    tallosim::Faults faults;
    const QByteArray answerBytes = QByteArray::fromStdString(answer);
    tallosim::Listener minimal(
        QStringLiteral("Minimal"),
        [&answerBytes](const tallosim::HttpRequest&) {
            return tallosim::HttpReply::ofText(answerBytes, "text/html; charset=utf-8");
        },
        journal, faults);
    if (!minimal.start(nullptr))
        return 1;
    Load minimalLoad = worldLoad;
    minimalLoad.url = "http://127.0.0.1:" + std::to_string(minimal.port()) + "/?c=store&a=enterStore";

    std::vector<double> ratios, worldRates, minimalRates;
    for (int round = 0; round < Rounds; ++round) {
        const double minimalRate = answersPerSecond(minimalLoad);
        const double worldRate = answersPerSecond(worldLoad);
        if (minimalRate <= 0 || worldRate <= 0) {
            std::fprintf(stderr, "requests failed in round %d\n", round + 1);
            return 1;
        }
        ratios.push_back(worldRate / minimalRate);
        worldRates.push_back(worldRate);
        minimalRates.push_back(minimalRate);
    }
    minimal.stop();
    std::fprintf(stderr, "answers per second: the world %.0f, the minimal server %.0f (medians)\n",
                 Bench::median(worldRates), Bench::median(minimalRates));
    Bench::report("world-answers-ratio", Bench::median(ratios), "x", ">=", 0.5);
    return 0;
}
