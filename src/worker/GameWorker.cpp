#include "worker/GameWorker.h"

#include "care/DailyEvents.h"
#include "care/OwnCareDriver.h"
#include "core/BeijingTime.h"
#include "core/Clock.h"
#include "core/HandOver.h"
#include "friends/FriendRoster.h"
#include "friends/FriendScan.h"
#include "friends/FriendStore.h"
#include "game/GameTables.h"
#include "game/OwnStore.h"
#include "game/SessionBootstrap.h"
#include "game/SignInCheck.h"
#include "game/TalloContext.h"
#include "signin/SignInAgain.h"
#include "state/PlanAhead.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>

#include <optional>

namespace {

// The session bootstrap: each step reports its own failure and never stops the next one; what a
// failed step would have set stays empty and the calls needing it fail in their turn.
struct BootstrapStep {
    void (*run)(GameSession&);
    bool renewal; // made again after a new sign-in
};
constexpr BootstrapStep BootstrapSteps[] = {
    {::DeriveGTk, true},         {::LoadGameConfig, false},    {::LoadLanguage, false},
    {::ExchangeOpenKey, true},   {::OpenQzoneStartPage, true}, {::OpenPengyouStartPage, true},
    {::LoadFriendRoster, false},
};

} // namespace

GameWorker::GameWorker(const QString& qq, const QString& cookies, TalloContext& context)
    : m_context(context), m_session(context), m_gate(context.clock, /*startPaused=*/true)
{
    static std::atomic<quint64> serials{0};
    m_session.workerSerial = ++serials;
    m_session.NextWakeTime = m_session.now();
    m_session.Uin = qq;
    m_session.QQCookie = cookies;
    m_session.startDailyEvents = [this](const AnswerValue& result) {
        // The page has answered, even if one of its events fails. Its offers are the game's of this
        // moment, whichever day it still counts: all are taken.
        m_startPage = StartPageSeen{true, startPageEventsDay(result, beijingDay(m_session.now()))};
        ::startDailyEvents(m_session, result);
    };

    m_gate.setParkedCallback([this] { emit parked(); });
    m_session.network.setWaitListener([this](bool waiting) {
        if (waiting)
            m_beforeNetworkWait = setActivity(Activity::WaitingForNetwork);
        else
            setActivity(m_beforeNetworkWait);
        reportState(waiting ? StatusRecord::State::WaitingNetwork : StatusRecord::State::Playing);
    });
    m_thread = QThread::create([this] {
        PauseGate::setCurrent(&m_gate);
        execute();
        // The window's requests still waiting when the thread ends (a save after 停止 among them) are
        // carried out before it goes, with no more waiting: a wait inside one ends it.
        std::deque<std::function<void()>> left = m_gate.closeTasks();
        m_gate.terminate();
        for (std::function<void()>& request : left) {
            try {
                request();
            } catch (...) {
                // Ending: its own call has said what failed.
            }
        }
        PauseGate::setCurrent(nullptr);
        if (activity() != Activity::Stopped)
            setActivity(Activity::Ended);
        m_ended = true;
        emit ended();
        emit stateChanged();
    });
    m_thread->setObjectName(QStringLiteral("GameWorker"));
    m_thread->start();
}

GameWorker::~GameWorker()
{
    if (m_thread && m_thread->isRunning()) {
        m_gate.terminate();
        m_thread->wait();
    }
    delete m_thread;
}

void GameWorker::run()
{
    m_started = true;
    m_gate.resume();
    emit stateChanged();
}

void GameWorker::pause()
{
    m_gate.requestPause();
    emit stateChanged();
}

void GameWorker::terminate()
{
    m_gate.terminate();
    emit stateChanged();
}

bool GameWorker::isRunning() const
{
    return !m_ended && !m_gate.isPauseRequested() && !m_gate.isTerminateRequested();
}

QString GameWorker::stoppedWhy() const
{
    std::lock_guard lock(m_whyMutex);
    return m_stoppedWhy;
}

GameWorker::Activity GameWorker::setActivity(Activity activity)
{
    const Activity before = m_activity.exchange(activity);
    if (before != activity)
        emit stateChanged();
    return before;
}

bool GameWorker::isPaused() const
{
    return m_gate.isParked();
}

bool GameWorker::isEnded() const
{
    return m_ended;
}

void GameWorker::waitUntilPaused()
{
    // Either signal ends the wait: a worker that ends instead of pausing must not leave the UI
    // thread waiting for a pause that never comes.
    const auto done = [this] { return isPaused() || isEnded(); };
    if (done())
        return;
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    connect(this, &GameWorker::parked, &loop, check, Qt::QueuedConnection);
    connect(this, &GameWorker::ended, &loop, check, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&loop, check, Qt::QueuedConnection);
    loop.exec();
}

void GameWorker::waitUntilEnded()
{
    UiHandOver::waitFor([this] { return isEnded(); }, this, &GameWorker::ended);
    m_thread->wait(); // the body has returned; this only lets the thread object finish
}

void GameWorker::execute()
{
    // The worker starts paused, and its first bootstrap runs all the same: the pause it started with
    // holds at the first pause point after it. 开始 pressed meanwhile plays as soon as it is done; a
    // stop or a termination asked for meanwhile holds or ends it at its next wait.
    std::optional<QString> why;
    m_gate.deferPauses(true);
    reportState(StatusRecord::State::Playing);
    // Each step of the first bootstrap says its failure and the next goes on, as when the window ran
    // them: a network failing there is not waited for (the passes do).
    m_session.network.setWaits(false);
    const auto waitForNetwork = qScopeGuard([this] { m_session.network.setWaits(true); });
    try {
        bootstrap(Bootstrap::Whole);
    } catch (const WorkerTerminated&) {
        return; // a new sign-in or the window closed: leave quietly
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    } catch (...) {
        why = QStringLiteral("未知错误");
    }
    m_gate.deferPauses(false);
    m_session.network.setWaits(true);
    setActivity(Activity::Playing);

    // An error that ends the bootstrap or the passes restarts the worker once; a second one within the
    // hour leaves it stopped.
    std::optional<qint64> restartedAt;
    for (;;) {
        if (why) {
            const qint64 at = m_context.clock.monotonicMs();
            if (restartedAt && at - *restartedAt < RestartWindowMs) {
                reportStopped(*why);
                emit stoppedAfterError(*why);
                return;
            }
            restartedAt = at;
            m_session.appendLog(QStringLiteral("[系统]执行策略出错：") + *why + QStringLiteral("。工作线程重新启动。"));
        }
        try {
            if (why) {
                setActivity(Activity::Starting);
                reportState(StatusRecord::State::Playing);
                bootstrap(Bootstrap::Whole);
                setActivity(Activity::Playing);
            }
            why.reset();
            runPasses();
            return;
        } catch (const WorkerTerminated&) {
            return; // asked to end: leave quietly
        } catch (const std::exception& e) {
            why = QString::fromUtf8(e.what());
        } catch (...) {
            why = QStringLiteral("未知错误");
        }
    }
}

void GameWorker::bootstrap(Bootstrap kind)
{
    m_startPage = {};
    try {
        for (const BootstrapStep& step : BootstrapSteps) {
            if (kind == Bootstrap::Whole || step.renewal)
                step.run(m_session);
        }
    } catch (const SignInEnded&) {
        // Said once by the call that found it; the rest would only be refused. A renewal signs in again
        // at once; otherwise the first pass does.
        if (kind == Bootstrap::Renewal)
            throw;
    }
    if (kind == Bootstrap::Whole)
        m_session.NextCareTime = m_session.now();
    noteStartPage();
}

void GameWorker::runPasses()
{
    for (;;) {
        m_gate.checkpoint();
        try {
            if (m_session.signedOut)
                signInAgain();
            if (dayEventsDue())
                startNewDay();
            playPass();
        } catch (const SignInEnded&) {
            // The call that found it said so; the next round signs in again before it plays.
        }
    }
}

void GameWorker::startNewDay()
{
    m_startPage = {};
    ::OpenQzoneStartPage(m_session);
    noteStartPage();
}

bool GameWorker::dayEventsDue() const
{
    const qint32 at = m_session.now();
    const qint64 today = beijingDay(at);
    return today != m_day && (today != m_askedDay || at >= m_askAgainAt);
}

void GameWorker::noteStartPage()
{
    // The game's clock is not the machine's: at the first pass after midnight its start page may still
    // show the day before, with its events done. That day is not taken for the new one's: the page is
    // asked again a few minutes later, until the day's end if need be. A page that names no time and
    // offers nothing is taken for a day without events after a few looks. A server time further off
    // than the day before (a world on a clock of its own) says nothing about the day: its page counts.
    const qint32 at = m_session.now();
    const qint64 today = beijingDay(at);
    if (today == m_day)
        return; // done already (a sign-in again opens the page as well)
    if (today != m_askedDay) {
        m_askedDay = today;
        m_asks = 0;
    }
    ++m_asks;
    if (m_startPage.answered) {
        const std::optional<qint64>& shown = m_startPage.day;
        if ((shown && *shown != today - 1) || (!shown && m_asks >= StartPageLooks)) {
            m_day = today;
            return;
        }
    }
    m_askAgainAt = at + StartPageAgainSeconds;
    // A page that could not be read has said so in its own line.
    if (m_startPage.answered)
        m_session.appendLog(
            QStringLiteral("[系统]开始页面还是前一天的每日事件，%1分钟后再打开。").arg(StartPageAgainSeconds / 60));
}

void GameWorker::playPass()
{
    reportState(StatusRecord::State::Playing);
    m_session.showStatus(QStringLiteral("开始执行策略."));
    if (m_session.NextCareTime <= m_session.now()) {
        ::CareForOwnFloors(m_session);
        m_session.delay(qint64(m_context.timeSettings.get().TimeScan) * 1000);
    }
    ::ScanFriends(m_session);
    m_session.delay(qint64(m_context.timeSettings.get().TimeScan) * 1000);
    m_session.showStatus(QStringLiteral("执行策略完毕."));
    ::SaveFriendCache(m_session);

    qint32 wake = 0;
    const qint32 plannedAt = m_session.now();
    m_context.ui.run([&] {
        ShownState& state = m_context.state;
        WorkPlan plan =
            planAhead(plannedAt, m_session.NextCareTime, m_session.nextCareDue, state.ownFloor(), state.friendRows());
        wake = plan.wakeTime;
        state.setPlan(std::move(plan));
    });
    m_session.NextWakeTime = wake;
    if (m_context.startCountdown)
        m_context.startCountdown(wake);
    m_signInsWithoutPass = 0;
    emit passFinished();
    // One-second ticks, each a pause point; the pass ends as soon as now reaches the wake time, or
    // when the day's events are due: at Beijing midnight, or when a start page is to be asked again.
    while (m_session.NextWakeTime > m_session.now() && !dayEventsDue())
        m_gate.delay(1000);
}

void GameWorker::signInAgain()
{
    // The friend rows, their protection and times, the counters and the ledger all stay: only what
    // the sign-in gave is made again. A refused attempt is tried again after a growing wait, each
    // wait a pause point. A new sign-in that ended again before a pass could finish counts as refused,
    // so a service that takes sign-ins but no game calls is not asked again and again.
    const Activity before = setActivity(Activity::SigningInAgain);
    const auto over = qScopeGuard([this, before] { setActivity(before); });
    int failures = m_signInsWithoutPass;
    QString why = failures > 0 ? QStringLiteral("新的登录也已失效") : QString();
    for (;;) {
        if (!why.isEmpty()) {
            const int minutes = signInRetryMinutes(failures);
            while (why.endsWith(QStringLiteral("。")) || why.endsWith(QStringLiteral("！")))
                why.chop(1);
            notice(QStringLiteral("重新登录QQ失败（%1），%2分钟后再试。").arg(why).arg(minutes), true);
            reportState(StatusRecord::State::SigningInAgain, m_session.now() + minutes * 60, why);
            m_gate.delay(qint64(minutes) * 60000);
        }
        ++failures;
        reportState(StatusRecord::State::SigningInAgain);
        SignInAttempt attempt = m_context.signInAgain ? m_context.signInAgain(m_session.Uin)
                                                      : SignInAttempt{{}, QStringLiteral("无法自动登录")};
        if (!attempt.ok()) {
            why = attempt.failure;
            continue;
        }
        notice(QStringLiteral("重新登录QQ成功。"), false);
        m_session.QQCookie = attempt.cookies;
        m_session.signedOut = false;
        ++m_signInsWithoutPass;
        try {
            reportState(StatusRecord::State::Playing);
            renewSession();
            return;
        } catch (const SignInEnded&) {
            why = QStringLiteral("新的登录也已失效");
        }
    }
}

void GameWorker::reportState(StatusRecord::State state, qint32 until, const QString& text)
{
    if (m_context.reportState)
        m_context.reportState(state, until, text);
}

void GameWorker::notice(const QString& text, bool trouble)
{
    // The same words in the log and, for a user who is not watching it, in the notification area.
    m_session.appendLog(QStringLiteral("[系统]") + text);
    if (m_context.notice)
        m_context.notice(text, trouble);
}

void GameWorker::renewSession()
{
    // The start page's daily events run here too, on the worker's thread.
    bootstrap(Bootstrap::Renewal);
}

void GameWorker::reportStopped(const QString& why)
{
    // An error escaping a pass ends the worker; a new sign-in is the way back. Said once in the log; the
    // status bar keeps it too (the Stopped activity), or the window would show a countdown that never
    // moves again and nothing would tell the user why.
    {
        std::lock_guard lock(m_whyMutex);
        m_stoppedWhy = why;
    }
    setActivity(Activity::Stopped);
    try {
        m_session.appendLog(QStringLiteral("[系统]执行策略出错，工作线程已停止：") + why +
                            QStringLiteral("。请重新登录。"));
        reportState(StatusRecord::State::Stopped, 0, why);
    } catch (...) {
        // Ending while the message is handed over: there is no one left to tell.
    }
}

void GameWorker::atPausePoint(std::function<void()> asked, std::function<void()> done)
{
    // An ended sign-in that a request meets was said once by its call; the worker signs in again at its
    // next round.
    const auto request = [asked = std::move(asked)] {
        try {
            asked();
        } catch (const SignInEnded&) {
        }
    };
    if (QThread::currentThread() == m_thread) {
        request();
        if (done)
            done();
        return;
    }
    // `done` goes to the UI thread when the request is over, or when it is dropped unrun.
    class Done {
    public:
        Done(const UiHandOver& ui, std::function<void()> done) : m_ui(ui), m_done(std::move(done)) {}
        Done(const Done&) = delete;
        Done& operator=(const Done&) = delete;
        ~Done()
        {
            if (m_done)
                m_ui.post(std::move(m_done));
        }

    private:
        const UiHandOver& m_ui;
        std::function<void()> m_done;
    };
    auto whenOver = std::make_shared<Done>(m_context.ui, std::move(done));
    if (m_gate.post([request, whenOver] { request(); }))
        return;
    // The worker's thread has ended (stopped after an error): nothing of its own can overlap any more.
    request();
}

void GameWorker::SaveFriendCache(std::function<void()> done)
{
    atPausePoint([this] { ::SaveFriendCache(m_session); }, std::move(done));
}

void GameWorker::ReadOwnStore(qint32 floorId, std::function<void()> done)
{
    atPausePoint([this, floorId] { ::ReadOwnStore(m_session, floorId); }, std::move(done));
}

void GameWorker::ViewFriendFloor(const QString& floorId, bool qzone, std::function<void()> done)
{
    atPausePoint([this, floorId, qzone] { ::ViewFriendFloor(m_session, floorId, qzone); }, std::move(done));
}
