// A worker left running across Beijing midnights: each new game day opens the Qzone start page and
// does the daily events again, once, on the worker's thread and with their waits; the counters go on.
#include "GameServices.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "core/Clock.h"
#include "core/HandOver.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"
#include "worker/GameWorker.h"

#include <QObject>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Request = RawHttpServer::Request;

QByteArray json(const QByteArray& body)
{
    return RawHttpServer::answer(200, {"Content-Type: text/plain"}, body);
}

// The start page of a day whose landlady asks and whose milk waits; the service task stands at 2.
// A start page of a day with nothing left to do, and no server time to tell which day it is.
const QByteArray NothingOffered = RawHttpServer::answer(
    200, {"Content-Type: text/html; charset=utf-8"},
    R"(<html><script>function initWorld(){ var init = {"error":"0","result":{"u":{"nickname":"小楼","sex":1,"exp":1,"score":1,"gb":100,"uid":500001,"diamond":0,"mb":0,"floors":""},"hire":0,"milk":0,"fanpai":"3|0|3","tasks":{"1000":{"d":[{"c":2}]}}}}; return init;}</script></html>)");

const QByteArray StartPage = RawHttpServer::answer(
    200, {"Content-Type: text/html; charset=utf-8"},
    R"(<html><script>function initWorld(){ var init = {"error":"0","result":{"u":{"nickname":"小楼","sex":1,"exp":1,"score":1,"gb":100,"uid":500001,"diamond":0,"mb":0,"floors":""},"hire":1,"milk":1,"fanpai":"","tasks":{"1000":{"d":[{"c":2}]}}}}; return init;}</script></html>)");

// A moment of Beijing's calendar, on the machine's clock whatever its zone.
QDateTime beijingTime(QDate date, QTime time)
{
    return QDateTime(date, time, QTimeZone("Asia/Shanghai")).toLocalTime();
}

constexpr qint32 TimeAction = 7; // the wait after each daily event, told apart from the others by its length

// Days of play in a moment: every wait returns at once, its time moved on, until the clock reaches the
// stop time; from there it stands still and waits block until the waiter is woken (a pause, a stop).
class FastUntilClock final : public Clock {
public:
    FastUntilClock(QDateTime start, QDateTime stop) : m_start(std::move(start)), m_stopMs(m_start.msecsTo(stop)) {}

    QDateTime localNow() const override
    {
        std::lock_guard lock(m_mutex);
        return m_start.addMSecs(m_ms);
    }
    qint64 monotonicMs() const override
    {
        std::lock_guard lock(m_mutex);
        return m_ms;
    }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, qint64 deadlineMs) override
    {
        {
            std::lock_guard guard(m_mutex);
            if (deadlineMs <= m_ms)
                return;
            if (m_ms < m_stopMs) {
                if (deadlineMs - m_ms == TimeAction * 1000)
                    m_actionWaitsOnThread.push_back(QThread::currentThread());
                m_ms = deadlineMs;
                return;
            }
            m_stopped = true;
        }
        wakeEventLoop();
        cv.wait(lock); // woken by a pause or a stop; the caller looks again
    }

    bool stopped() const
    {
        std::lock_guard lock(m_mutex);
        return m_stopped;
    }
    // The thread of each wait after a daily event, in order.
    std::vector<QThread*> actionWaitsOnThread() const
    {
        std::lock_guard lock(m_mutex);
        return m_actionWaitsOnThread;
    }

private:
    mutable std::mutex m_mutex;
    QDateTime m_start;
    qint64 m_ms = 0;
    qint64 m_stopMs;
    bool m_stopped = false;
    std::vector<QThread*> m_actionWaitsOnThread;
};

class GameDayTest : public ::testing::Test {
protected:
    GameDayTest()
        : clock(beijingTime(QDate(2026, 12, 14), QTime(23, 50, 0)), beijingTime(QDate(2026, 12, 17), QTime(0, 30, 0))),
          services(clock), server([this](const Request& r) {
              const QDateTime at = clock.localNow();
              std::lock_guard lock(mutex);
              for (const char* path : {"canvastype=home", "a=getHireInfo", "a=addHireMoney", "a=getMilk"}) {
                  if (r.target.contains(path))
                      seen[path].push_back(at);
              }
              if (r.target.contains("canvastype=home"))
                  return std::optional<QByteArray>(page);
              if (r.target.contains("a=getHireInfo"))
                  return std::optional<QByteArray>(
                      json(R"({"errno":0,"error":0,"result":{"answer":{"1":"500金币","2":"1000金币"}}})"));
              if (r.target.contains("a=addHireMoney"))
                  return std::optional<QByteArray>(json(R"({"errno":0,"error":0,"result":{"score":50}})"));
              return std::optional<QByteArray>(json(R"({"errno":0,"error":0,"result":{}})"));
          })
    {
        services.pointAllHostsAt(server.hostPort());
        TimeSettings timing;
        timing.TimeScan = 60;
        timing.TimeAction = TimeAction;
        services.timeSettings.set(timing);
    }

    ~GameDayTest() override
    {
        if (worker && !worker->isEnded()) {
            worker->terminate();
            withinLimit("the terminated worker to end", [this] { worker->waitUntilEnded(); });
        }
    }

    // Plays until the clock stands still, then holds the worker.
    void play()
    {
        worker->run();
        ASSERT_TRUE(processEventsUntil([this] { return clock.stopped(); }, "the clock to reach its stop"));
        worker->pause();
        withinLimit("the worker to pause", [this] { worker->waitUntilPaused(); });
    }

    std::vector<QDateTime> requestsTo(const char* path)
    {
        std::lock_guard lock(mutex);
        return seen[path];
    }

    ScopedDataRoot dataRoot;
    FastUntilClock clock;
    GameServices services;
    ShownState& state = services.state;
    TalloContext& context = services.context;
    std::mutex mutex;
    QByteArray page = StartPage; // the start page served (set before the worker is made)
    std::map<std::string, std::vector<QDateTime>> seen;
    RawHttpServer server;
    std::unique_ptr<GameWorker> worker;
};

TEST_F(GameDayTest, EachNewDayRunsTheStartPageAndTheDailyEventsOnceAtItsFirstPass)
{
    worker = std::make_unique<GameWorker>(QStringLiteral("10001"), QString(), context);
    waitForBootstrap(*worker);
    ASSERT_EQ(requestsTo("a=getMilk").size(), 1u); // the bootstrap's day
    EXPECT_EQ(state.counter(Counter::MBAdd), 50);

    // Ten minutes of passes before midnight, two whole days and a half hour of the third.
    play();

    for (const char* path : {"canvastype=home", "a=getHireInfo", "a=addHireMoney", "a=getMilk"}) {
        SCOPED_TRACE(path);
        std::vector<QDateTime> at = requestsTo(path);
        ASSERT_EQ(at.size(), 4u);
        for (QDateTime& t : at)
            t = t.toTimeZone(QTimeZone("Asia/Shanghai"));
        EXPECT_EQ(at[0].date(), QDate(2026, 12, 14));
        for (size_t day = 1; day < at.size(); ++day) {
            // The first pass of the day, which begins at midnight: the sleep before it ends there.
            EXPECT_EQ(at[day].date(), QDate(2026, 12, 14).addDays(qint64(day)));
            EXPECT_LT(at[day].time(), QTime(0, 5, 0));
        }
    }
    // The day's events waited as a user set it, every day on the worker's thread: the sign-in's day too.
    std::vector<bool> onUiThread;
    for (QThread* thread : clock.actionWaitsOnThread())
        onUiThread.push_back(thread == services.uiContext.thread());
    EXPECT_EQ(onUiThread, std::vector<bool>(8, false));
    // The counters of the strip go on across days; the task's progress is the game's of the day.
    EXPECT_EQ(state.counter(Counter::MBAdd), 4 * 50);
    EXPECT_EQ(state.counter(Counter::servicetime), 2);
    EXPECT_EQ(logTextsOf(state).filter(QStringLiteral("[系统]获取牛奶成功。")).size(), 4);
}

// A page that names no day and offers nothing may be the day before's, still shown: it is looked at
// again five minutes later, twice, each time said, and then taken for a day without events; it is
// never asked for again and again, nor on the next day before its midnight.
TEST_F(GameDayTest, APageThatOffersNothingIsLookedAtThreeTimesADayFiveMinutesApart)
{
    page = NothingOffered;
    worker = std::make_unique<GameWorker>(QStringLiteral("10001"), QString(), context);
    waitForBootstrap(*worker);
    play();

    std::vector<QString> asked;
    for (const QDateTime& at : requestsTo("canvastype=home"))
        asked.push_back(at.toTimeZone(QTimeZone("Asia/Shanghai")).toString(QStringLiteral("MM-dd HH:mm")));
    // The sign-in's at 23:50, then each day from its midnight (the stop is at 00:30 on the 17th).
    const std::vector<QString> expected = {
        QStringLiteral("12-14 23:50"), QStringLiteral("12-14 23:55"), QStringLiteral("12-15 00:00"),
        QStringLiteral("12-15 00:05"), QStringLiteral("12-15 00:10"), QStringLiteral("12-16 00:00"),
        QStringLiteral("12-16 00:05"), QStringLiteral("12-16 00:10"), QStringLiteral("12-17 00:00"),
        QStringLiteral("12-17 00:05"), QStringLiteral("12-17 00:10"),
    };
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(logTextsOf(state).filter(QStringLiteral("[系统]开始页面还是前一天的每日事件，5分钟后再打开。")).size(),
              8);
    EXPECT_TRUE(requestsTo("a=getMilk").empty());
}

} // namespace
