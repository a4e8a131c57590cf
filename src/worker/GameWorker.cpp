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

#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>

#include <optional>

GameWorker::GameWorker(const QString& qq, const QString& cookies, TalloContext& context)
    : m_context(context), m_session(context), m_gate(context.clock, /*startPaused=*/true)
{
    m_context.state.setStartEnabled(false);
    m_session.NextWakeTime = now();
    m_session.Uin = qq;
    m_session.QQCookie = cookies;
    m_session.StartDailyEvents = [this](const AnswerValue& result) {
        if (!m_holdDailyEvents) {
            ::StartDailyEvents(m_session, result);
            return;
        }
        // The start page's handler runs on the UI thread: the day's calls and waits are the worker's.
        m_heldAnswer = m_session.Answer;
        m_heldResult = &result;
    };
    // Each step reports its own failure and never stops the next one; what a failed step would
    // have set stays empty and the calls needing it fail in their turn.
    try {
        DeriveGTk();
        LoadGameConfig();
        LoadLanguage();
        ExchangeOpenKey();
        OpenQzoneStartPage();
        OpenPengyouStartPage();
        LoadFriendRoster();
    } catch (const SignInEnded&) {
        // Said once; the rest would only be refused. The first pass signs in again.
    }
    m_session.NextCareTime = now();
    m_day = BeijingDay(now());
    m_context.state.setStartEnabled(true);

    m_gate.setParkedCallback([this] { emit parked(); });
    m_thread = QThread::create([this] {
        PauseGate::setCurrent(&m_gate);
        Execute();
        PauseGate::setCurrent(nullptr);
        m_ended = true;
        emit ended();
    });
    m_thread->setObjectName(QStringLiteral("GameWorker"));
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
    m_gate.resume();
    if (!m_started) {
        m_started = true;
        m_thread->start();
    }
}

void GameWorker::pause()
{
    m_gate.requestPause();
}

void GameWorker::terminate()
{
    m_gate.terminate();
    if (!m_started) {
        // Never run: there is no thread to end, the worker is simply over.
        m_ended = true;
        emit ended();
    }
}

bool GameWorker::isPaused() const
{
    return !m_started || m_gate.isParked();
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
    if (m_thread && m_started)
        m_thread->wait(); // the body has returned; this only lets the thread object finish
}

qint32 GameWorker::ComputeWakeTime(qint32 nextCareTime, const std::vector<FriendRow>& friends)
{
    return EarliestWakeTime(nextCareTime, friends);
}

void GameWorker::Execute()
{
    std::optional<qint64> restartedAt;
    for (bool restart = false;; restart = true) {
        QString why;
        try {
            if (restart) {
                try {
                    rebootstrap();
                } catch (const SignInEnded&) {
                    // Said by the call that found it; the passes sign in again before they play.
                }
            }
            runPasses();
            return;
        } catch (const WorkerTerminated&) {
            return; // asked to end: leave quietly
        } catch (const std::exception& e) {
            why = QString::fromUtf8(e.what());
        } catch (...) {
            why = QStringLiteral("未知错误");
        }
        const qint64 at = m_context.clock.monotonicMs();
        if (restartedAt && at - *restartedAt < RestartWindowMs) {
            reportStopped(why);
            emit stoppedAfterError(why);
            return;
        }
        restartedAt = at;
        try {
            AppendLog(QStringLiteral("[系统]执行策略出错：") + why + QStringLiteral("。工作线程重新启动。"));
        } catch (...) {
            return; // ending while the line is handed over
        }
    }
}

void GameWorker::runPasses()
{
    for (;;) {
        m_gate.checkpoint();
        try {
            if (m_session.SignedOut)
                SignInAgain();
            if (BeijingDay(now()) != m_day)
                startNewDay();
            playPass();
        } catch (const SignInEnded&) {
            // The call that found it said so; the next round signs in again before it plays.
        }
    }
}

void GameWorker::startNewDay()
{
    // Marked first: a day whose steps fail is not tried again at every pass.
    m_day = BeijingDay(now());
    openQzoneStartPageHere();
}

void GameWorker::rebootstrap()
{
    DeriveGTk();
    LoadGameConfig();
    LoadLanguage();
    ExchangeOpenKey();
    openQzoneStartPageHere();
    OpenPengyouStartPage();
    LoadFriendRoster();
    m_session.NextCareTime = now();
    m_day = BeijingDay(now());
}

void GameWorker::openQzoneStartPageHere()
{
    m_holdDailyEvents = true;
    m_heldResult = nullptr;
    const auto release = qScopeGuard([this] {
        m_holdDailyEvents = false;
        m_heldResult = nullptr;
        m_heldAnswer.reset();
    });
    OpenQzoneStartPage();
    if (!m_heldResult)
        return;
    try {
        ::StartDailyEvents(m_session, *m_heldResult);
    } catch (const std::exception&) {
        // What the start page's call says when its handling fails, as it would in the hand-over.
        AppendLog(QStringLiteral("[系统]获取用户网站信息失败。"));
    }
}

void GameWorker::playPass()
{
    ShowStatus(QStringLiteral("开始执行策略."));
    if (m_session.NextCareTime <= now()) {
        CareForOwnFloors();
        Delay(qint64(m_context.timeSettings.get().TimeScan) * 1000);
    }
    ScanFriends();
    Delay(qint64(m_context.timeSettings.get().TimeScan) * 1000);
    ShowStatus(QStringLiteral("执行策略完毕."));
    SaveFriendCache();

    qint32 wake = 0;
    const qint32 plannedAt = now();
    m_context.ui.run([&] {
        ShownState& state = m_context.state;
        WorkPlan plan =
            PlanAhead(plannedAt, m_session.NextCareTime, m_session.NextCareDue, state.ownFloor(), state.friendRows());
        wake = plan.wakeTime;
        state.setPlan(std::move(plan));
    });
    m_session.NextWakeTime = wake;
    if (m_context.startCountdown)
        m_context.startCountdown(wake);
    m_signInsWithoutPass = 0;
    emit passFinished();
    // One-second ticks, each a pause point; the pass ends as soon as now reaches the wake time, or
    // at Beijing midnight, when a new game day brings its daily events.
    while (m_session.NextWakeTime > now() && BeijingDay(now()) == m_day)
        m_gate.delay(1000);
}

void GameWorker::SignInAgain()
{
    // The friend rows, their protection and times, the counters and the ledger all stay: only what
    // the sign-in gave is made again. A refused attempt is tried again after a growing wait, each
    // wait a pause point. A new sign-in that ended again before a pass could finish counts as refused,
    // so a service that takes sign-ins but no game calls is not asked again and again.
    int failures = m_signInsWithoutPass;
    QString why = failures > 0 ? QStringLiteral("新的登录也已失效") : QString();
    for (;;) {
        if (!why.isEmpty()) {
            const int minutes = SignInRetryMinutes(failures);
            while (why.endsWith(QStringLiteral("。")) || why.endsWith(QStringLiteral("！")))
                why.chop(1);
            tellUser(QStringLiteral("重新登录QQ失败（%1），%2分钟后再试。").arg(why).arg(minutes), true);
            m_gate.delay(qint64(minutes) * 60000);
        }
        ++failures;
        SignInAttempt attempt = m_context.signInAgain ? m_context.signInAgain(m_session.Uin)
                                                      : SignInAttempt{{}, QStringLiteral("无法自动登录")};
        if (!attempt.ok()) {
            why = attempt.failure;
            continue;
        }
        tellUser(QStringLiteral("重新登录QQ成功。"), false);
        m_session.QQCookie = attempt.cookies;
        m_session.SignedOut = false;
        ++m_signInsWithoutPass;
        try {
            renewSession();
            return;
        } catch (const SignInEnded&) {
            why = QStringLiteral("新的登录也已失效");
        }
    }
}

void GameWorker::tellUser(const QString& text, bool trouble)
{
    // The same words in the log and, for a user who is not watching it, in the notification area.
    AppendLog(QStringLiteral("[系统]") + text);
    if (m_context.notify)
        m_context.notify(text, trouble);
}

void GameWorker::renewSession()
{
    // The steps of the bootstrap that depend on the sign-in; the game's tables and the friend roster
    // are the same for the new one. The start page's daily events run here, on the worker's thread.
    DeriveGTk();
    ExchangeOpenKey();
    openQzoneStartPageHere();
    OpenPengyouStartPage();
}

void GameWorker::reportStopped(const QString& why)
{
    // An error escaping a pass ends the worker; a new sign-in is the way back. Said once in the log and
    // left in the status bar: otherwise the window shows a countdown that never moves again and nothing
    // tells the user why.
    try {
        AppendLog(QStringLiteral("[系统]执行策略出错，工作线程已停止：") + why + QStringLiteral("。请重新登录。"));
        ShowStatus(QStringLiteral("工作线程已停止：") + why);
    } catch (...) {
        // Ending while the message is handed over: there is no one left to tell.
    }
}

// The bootstrap steps belong to the game session; the worker runs them in its construction.
void GameWorker::DeriveGTk()
{
    ::DeriveGTk(m_session);
}
void GameWorker::LoadGameConfig()
{
    ::LoadGameConfig(m_session);
}
void GameWorker::LoadLanguage()
{
    ::LoadLanguage(m_session);
}
void GameWorker::ExchangeOpenKey()
{
    ::ExchangeOpenKey(m_session);
}
void GameWorker::OpenQzoneStartPage()
{
    ::OpenQzoneStartPage(m_session);
}
void GameWorker::OpenPengyouStartPage()
{
    ::OpenPengyouStartPage(m_session);
}
void GameWorker::LoadFriendRoster()
{
    ::LoadFriendRoster(m_session);
}
void GameWorker::CareForOwnFloors()
{
    ::CareForOwnFloors(m_session);
}
void GameWorker::ScanFriends()
{
    ::ScanFriends(m_session);
}

void GameWorker::ReadOwnStore(qint32 floorId)
{
    try {
        ::ReadOwnStore(m_session, floorId);
    } catch (const SignInEnded&) {
        // Said once; the worker signs in again at its next round.
    }
}
void GameWorker::SaveFriendCache()
{
    ::SaveFriendCache(m_session);
}

void GameWorker::ViewFriendFloor(const QString& floorId, bool qzone)
{
    try {
        ::ViewFriendFloor(m_session, floorId, qzone);
    } catch (const SignInEnded&) {
        // Said once; the worker signs in again at its next round.
    }
}
