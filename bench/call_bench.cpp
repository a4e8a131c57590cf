// The cost of one game call on the program's side, against a plain libcurl loop: the same 2,000 form
// posts to the same loopback server (run in a child process, so only the client's work is counted),
// the program's calls made from a worker thread with the answer handed over to the UI thread and
// read there, the plain loop a fresh handle per call that keeps the answer bytes. Rounds are
// interleaved; the figure is the median of the per-round ratios of process CPU time.
#include "BenchSession.h"
#include "Faults.h"
#include "Http.h"
#include "Journal.h"

#include "core/Clock.h"
#include "core/HandOver.h"
#include "game/AnswerValue.h"
#include "game/CallRunner.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "platform/EventLoop.h"
#include "state/ShownState.h"

#include <QCoreApplication>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int Calls = 2000;
constexpr int Rounds = 15;
const char Answer[] = R"({"errno":0,"result":{"tp":1,"ac":101,"st":3,"ha":50,"ot":"570","gcredit":5}})";

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long switches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The loopback server, in its own process; returns its port through the pipe.
pid_t startServer(int* port)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The world's loopback server answering the same bytes to every post.
        tallosim::Journal journal;
        journal.setLimit(100);
        tallosim::Faults faults;
        tallosim::Listener server(
            QStringLiteral("Bench"),
            [](const tallosim::HttpRequest&) {
                return tallosim::HttpReply::ofText(QByteArray(Answer, sizeof Answer - 1), "text/html; charset=utf-8");
            },
            journal, faults);
        const int bound = server.start(nullptr) ? server.port() : 0;
        [[maybe_unused]] const ssize_t n = write(fds[1], &bound, sizeof bound);
        close(fds[1]);
        for (;;)
            pause(); // until the parent ends it
    }
    close(fds[1]);
    [[maybe_unused]] const ssize_t n = read(fds[0], port, sizeof *port);
    close(fds[0]);
    return pid;
}

size_t keep(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The plain loop: a fresh handle per call, the same header lines and body.
void plainCurlCalls(const std::string& url, const std::string& body)
{
    for (int i = 0; i < Calls; ++i) {
        CURL* c = curl_easy_init();
        curl_slist* headers = nullptr;
        for (const char* line :
             {"Accept: *.*", "Accept-Encoding: gzip, deflate", "Accept-Language: zh-cn,zh;q=0.5",
              "User-Agent: Mozilla/5.0 (Windows; U; Windows NT 5.1; zh-CN; rv:1.9.2.8) Firefox/3.6.8",
              "Referer: http://127.0.0.1/skyscraper/qzone/SoleTower-QZONE.swf", "Cookie: uin=o10001; skey=@abc",
              "x-flash-version: 10,2,159,1"})
            headers = curl_slist_append(headers, line);
        std::string answer;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        if (curl_easy_perform(c) != CURLE_OK || answer.empty())
            std::fprintf(stderr, "a plain call failed\n");
        curl_slist_free_all(headers);
        curl_easy_cleanup(c);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    const pid_t server = startServer(&port);
    if (server <= 0 || port <= 0) {
        std::fprintf(stderr, "the loopback server did not start\n");
        return 1;
    }
    // The program's own start: its choice of event loop is part of what a hand-over costs.
    Platform::preferQtEventLoop();
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_ALL);

    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    Bench::Session bench(host);
    GameSession& session = bench.session;
    ShownState& state = bench.state;
    QObject& uiContext = bench.uiContext;
    session.GameCookie = QStringLiteral("uin=o10001; skey=@abc");
    session.BToken = QStringLiteral("20110315");

    qint64 credit = 0;
    GameCall call = GameCall::post(GameNetwork::Qzone, GameService::Game, QStringLiteral("/?c=guest&a=serviceGuest"));
    call.lines = {{QStringLiteral("b"), session.BToken},
                  {QStringLiteral("floor_id"), QStringLiteral("5000011")},
                  {QStringLiteral("chair_id"), QStringLiteral("1001")},
                  {QStringLiteral("prop_id"), QStringLiteral("101")},
                  {QStringLiteral("guest_id"), QStringLiteral("1001")}};
    call.failureLine = QStringLiteral("[系统]服务顾客失败。");
    call.handler = [&credit](const CallAnswer& answer) {
        credit += readAnswerInt(answerMember(answer.root(), u"result"), u"gcredit");
    };
    const std::string url = "http://" + host.toStdString() + "/?c=guest&a=serviceGuest";
    const std::string body = formBody(call.lines).toStdString();

    // The program's calls from a worker thread; this thread serves the hand-overs meanwhile.
    const auto programCalls = [&] {
        std::atomic<bool> done = false;
        std::thread worker([&] {
            for (int i = 0; i < Calls; ++i)
                runGameCall(session, call);
            done = true;
            QMetaObject::invokeMethod(
                &uiContext, [] {}, Qt::QueuedConnection);
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        worker.join();
    };
    const auto plainCalls = [&] {
        std::thread worker([&] { plainCurlCalls(url, body); });
        worker.join();
    };

    std::vector<double> ratios, programPerCall, plainPerCall, programSwitches, plainSwitches;
    for (int round = 0; round < Rounds; ++round) {
        double t = cpuSeconds();
        long s = switches();
        plainCalls();
        const double plain = cpuSeconds() - t;
        plainSwitches.push_back(double(switches() - s) / Calls);
        t = cpuSeconds();
        s = switches();
        programCalls();
        const double program = cpuSeconds() - t;
        programSwitches.push_back(double(switches() - s) / Calls);
        ratios.push_back(program / plain);
        programPerCall.push_back(program / Calls * 1e6);
        plainPerCall.push_back(plain / Calls * 1e6);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    if (credit != qint64(5) * Calls * Rounds || !state.logLines().isEmpty()) {
        std::fprintf(stderr, "the program's calls did not all succeed (credit %lld)\n", static_cast<long long>(credit));
        return 1;
    }
    const double ratio = median(ratios);
    std::fprintf(stderr, "CPU per call: the program %.1f us, the plain loop %.1f us (medians)\n",
                 median(programPerCall), median(plainPerCall));
    std::fprintf(stderr, "context switches per call: the program %.2f, the plain loop %.2f (medians)\n",
                 median(programSwitches), median(plainSwitches));
    std::printf("bench: call-overhead-ratio %.2f x target <= 1.25 %s\n", ratio, ratio <= 1.25 ? "ok" : "miss");
    return 0;
}
