#include "worker/TalloSession.h"

#include "core/BeijingTime.h"
#include "core/Clock.h"
#include "platform/DataRoot.h"
#include "settings/SettingsFiles.h"
#include "signin/RememberedUsers.h"
#include "signin/SignInAgain.h"
#include "state/EarningsLedger.h"
#include "timers/Countdown.h"
#include "timers/MinuteClock.h"
#include "worker/GameWorker.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// The picture codes of a sign-in made again, as the session's source gives them, told to the status record
// as well: a reader sees that the account waits for a code, where its picture is and where the code goes.
class StatusReportingPictures : public PictureCodeSource {
public:
    StatusReportingPictures(PictureCodeSource* source, std::shared_ptr<TalloSession*> alive)
        : m_source(source), m_alive(std::move(alive))
    {}

    void pictureNeeded(const QString& account, const QByteArray& jpeg) override
    {
        m_source->pictureNeeded(account, jpeg);
        const bool picture = !jpeg.isEmpty();
        post([account, picture](TalloSession& session) {
            if (picture)
                session.status().setPictureCode(PictureCodeImagePath(account), PictureCodeTextPath(account));
            else
                session.status().setState(StatusRecord::State::SigningInAgain, 0,
                                          QStringLiteral("没有记住的QQ密码，等待在登录窗口中登录"));
        });
    }
    std::optional<Answer> takeAnswer() override
    {
        std::optional<Answer> answer = m_source->takeAnswer();
        if (answer)
            post([](TalloSession& session) { session.status().setState(StatusRecord::State::SigningInAgain); });
        return answer;
    }
    bool signsInByHand() const override { return m_source->signsInByHand(); }

private:
    void post(std::function<void(TalloSession&)> change)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive = m_alive, change = std::move(change)] {
                if (TalloSession* session = *alive)
                    change(*session);
            },
            Qt::QueuedConnection);
    }

    PictureCodeSource* m_source;
    std::shared_ptr<TalloSession*> m_alive;
};

} // namespace

TalloSession::TalloSession(Clock& clock, HostSettings hosts, QObject* parent)
    : QObject(parent), m_clock(clock), m_state(clock),
      m_ui(this), m_context{clock, m_state, m_ui, timeSettings, configSettings, std::move(hosts), {}}
{
    m_context.startCountdown = [this](qint32 target) {
        // A countdown never touches the session from its own thread: it posts to the application, and
        // the posted call finds the session only if it still exists (both live on the UI thread). It
        // counts on after 停止 or a new sign-in; only the latest one's texts show, and only while the
        // worker plays.
        const quint64 serial = ++m_countdownSerial;
        m_countdowns.start(target, m_clock, [alive = m_alive, serial](const QString& text) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, serial, text] {
                    TalloSession* session = *alive;
                    if (session && serial == session->m_countdownSerial && session->m_worker &&
                        session->playTextsShown(session->m_worker->serial()))
                        session->m_state.setStatus(text);
                },
                Qt::QueuedConnection);
        });
    };
    m_context.showStatus = [this](quint64 worker, const QString& text) {
        if (playTextsShown(worker))
            m_state.setStatus(text);
    };
    m_context.signInAgain = [this](const QString& qq) {
        QString passwordField;
        m_ui.run([&] {
            if (passwordFor) {
                passwordField = passwordFor(qq);
            } else {
                const RememberedUsers::UserSettings user = RememberedUsers::LoadUserSettings(qq);
                if (user.passSave)
                    passwordField = user.digest;
            }
        });
        StatusReportingPictures pictures(pictureCodes, m_alive);
        return SignInWithoutDialog(m_context.hosts, qq, passwordField, pictureCodes ? &pictures : nullptr);
    };
    m_context.reportState = [alive = m_alive](StatusRecord::State state, qint32 until, const QString& text) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, state, until, text] {
                if (TalloSession* session = *alive)
                    session->m_status.setState(state, until, text);
            },
            Qt::QueuedConnection);
    };
    connect(&m_status, &StatusKeeper::writeFailed, this, [this](const QString& error) {
        reportTrouble(QStringLiteral("[系统]状态记录无法写入（%1）。").arg(error));
    });
    m_context.notify = [alive = m_alive](const QString& text, bool trouble) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, text, trouble] {
                if (TalloSession* session = *alive)
                    emit session->noticed(text, trouble);
            },
            Qt::QueuedConnection);
    };
    connect(&m_state, &ShownState::logAppended, this, &TalloSession::keepLine);
    connect(&m_state, &ShownState::earningsAdded, this, &TalloSession::recordEarnings);
}

TalloSession::~TalloSession()
{
    *m_alive = nullptr;
    // A countdown reads the clock this session was given, which may end with the session's owner.
    m_countdowns.stopAll();
    m_minuteClock.reset();
    // A worker still running at program end is not waited for: the process ends it.
    if (m_worker && !m_worker->isEnded())
        (void)m_worker.release();
}

bool TalloSession::afterSignIn(const QString& qq, const QString& cookies, bool startGame, QString* error)
{
    m_signedIn = true;
    m_currentQQ = qq;
    // Lines of another account (or of none) stay in their own file.
    if (m_keptLog && m_keptLog->folder() != logFolderOf(qq)) {
        m_keptLog.reset();
        m_keptLogFailed = false;
    }
    emit signedInChanged();
    if (!LoadConfigSettings(error))
        return false;
    LoadTimeSettings();
    startMinuteClock();
    if (startGame) {
        // The old worker's last hand-overs run while it ends: they still count for the account it played.
        stopWorker();
        countFor(qq);
        openLedger(qq);
        ++m_countdownSerial; // the old worker's countdown may still count: not in the new one's status
        m_worker = std::make_unique<GameWorker>(qq, cookies, m_context);
        connect(m_worker.get(), &GameWorker::stateChanged, this, &TalloSession::showWorkerState);
        emit workerReplaced();
        showWorkerState();
    } else {
        countFor(qq);
        openLedger(qq);
    }
    // A sign-in without the game plays nothing and keeps no record (nor any other file) of its own; a worker
    // already playing goes on with its record.
    if (startGame)
        m_status.setAccount(qq, m_ledger.get(), &m_context.failedGameCalls);
    else if (m_status.account() == qq && !m_worker)
        m_status.setState(StatusRecord::State::Stopped, 0, QStringLiteral("登录时没有选择进入游戏"));
    return true;
}

void TalloSession::noteSigningIn(const QString& qq)
{
    m_status.setAccount(qq, nullptr, &m_context.failedGameCalls);
    m_status.setState(StatusRecord::State::SigningIn);
}

bool TalloSession::LoadConfigSettings(QString* error)
{
    if (m_currentQQ.isEmpty())
        return true;
    ConfigSettings loaded;
    if (!SettingsFiles::LoadConfigSettings(m_currentQQ, loaded, error))
        return false;
    configSettings.set(loaded);
    return true;
}

bool TalloSession::SaveConfigSettings(QString* error)
{
    if (m_currentQQ.isEmpty())
        return true;
    return SettingsFiles::SaveConfigSettings(m_currentQQ, configSettings.get(), error);
}

void TalloSession::LoadTimeSettings()
{
    if (m_currentQQ.isEmpty())
        return;
    timeSettings.set(SettingsFiles::LoadTimeSettings(m_currentQQ));
}

bool TalloSession::SaveTimeSettings(QString* error)
{
    if (m_currentQQ.isEmpty())
        return false;
    return SettingsFiles::SaveTimeSettings(m_currentQQ, timeSettings.get(), error);
}

bool TalloSession::timingFileExists() const
{
    const QString path = SettingsFiles::TimingFile(m_currentQQ);
    return !path.isEmpty() && QFileInfo::exists(path);
}

TalloSession::StartAction TalloSession::startOrStop()
{
    if (!m_signedIn)
        return StartAction::NotSignedIn;
    if (!timingFileExists())
        return StartAction::OpenTimingDialog;
    if (!m_worker)
        return StartAction::NoWorker;
    if (m_worker->isEnded())
        return StartAction::WorkerStopped;
    if (!m_worker->isRunning()) {
        m_worker->run();
        return StartAction::Started;
    }
    m_worker->pause();
    m_worker->waitUntilPaused();
    if (m_worker)
        m_worker->SaveFriendCache();
    return StartAction::Stopped;
}

void TalloSession::stopWorker()
{
    if (!m_worker)
        return;
    // Taken out first: what runs while it ends (its own `ended` among it) may ask for this again.
    const std::unique_ptr<GameWorker> worker = std::move(m_worker);
    worker->terminate();
    worker->waitUntilEnded();
    showWorkerState();
}

bool TalloSession::playTextsShown(quint64 worker) const
{
    return m_worker && m_worker->serial() == worker && m_worker->isRunning() &&
           m_worker->activity() == GameWorker::Activity::Playing;
}

QString TalloSession::workerStateText() const
{
    using Activity = GameWorker::Activity;
    if (!m_worker)
        return {};
    switch (m_worker->activity()) {
    case Activity::Stopped:
        return QStringLiteral("工作线程已停止：") + m_worker->stoppedWhy();
    case Activity::Ended:
        return QStringLiteral("工作线程已结束。");
    case Activity::Starting:
        return QStringLiteral("正在进入游戏……");
    default:
        break;
    }
    if (!m_worker->isRunning())
        return m_worker->hasStarted() ? QStringLiteral("已停止执行策略，点击“开始”继续。")
                                      : QStringLiteral("已进入游戏，点击“开始”执行策略。");
    switch (m_worker->activity()) {
    case Activity::WaitingForNetwork:
        return QStringLiteral("网络连接失败，等待网络恢复。");
    case Activity::SigningInAgain:
        return QStringLiteral("QQ登录已失效，正在重新登录。");
    default:
        return QStringLiteral("正在执行策略。");
    }
}

QString TalloSession::workerStateLabel() const
{
    using Activity = GameWorker::Activity;
    if (!m_worker)
        return {};
    switch (m_worker->activity()) {
    case Activity::Stopped:
    case Activity::Ended:
        return QStringLiteral("工作线程已停止");
    case Activity::Starting:
        return QStringLiteral("正在进入游戏");
    default:
        break;
    }
    if (!m_worker->isRunning())
        return m_worker->hasStarted() ? QStringLiteral("已停止") : QStringLiteral("未开始");
    switch (m_worker->activity()) {
    case Activity::WaitingForNetwork:
        return QStringLiteral("等待网络恢复");
    case Activity::SigningInAgain:
        return QStringLiteral("正在重新登录");
    default:
        return QStringLiteral("正在执行策略");
    }
}

qint32 TalloSession::nextWakeTime() const
{
    const WorkPlan& plan = m_state.plan();
    if (!m_worker || !playTextsShown(m_worker->serial()) || !plan.sleeps())
        return 0;
    const qint32 now = static_cast<qint32>(BeijingNow(m_clock));
    return plan.wakeTime > now ? plan.wakeTime : 0;
}

void TalloSession::showWorkerState()
{
    const bool running = m_worker && m_worker->isRunning();
    m_state.setStartButtonCaption(running ? QStringLiteral("停止") : QStringLiteral("开始"));
    // Held while the sign-in's game opens: 开始 then plays from the first pass on.
    m_state.setStartButtonEnabled(!m_worker || running || m_worker->activity() != GameWorker::Activity::Starting);
    const QString text = workerStateText();
    if (text != m_shownStateText) {
        m_shownStateText = text;
        m_state.setStatus(text);
    }
    emit workerStateChanged();
}

void TalloSession::startMinuteClock()
{
    m_minuteClock.reset();
    MinuteClock::Actions actions;
    actions.ClearLog = [this] { m_ui.run([this] { m_state.clearLog(); }); };
    actions.CloseQuietly = [this] {
        m_ui.run([this] {
            m_state.appendLog(QStringLiteral("[系统]已到定时关闭时间%1，Tallo自动关闭。")
                                  .arg(configSettings.get().CloseTime.toString(QStringLiteral("HH:mm"))));
            m_quietClose = true;
            if (closeQuietly)
                closeQuietly();
        });
    };
    actions.ShutDownSystem = [this] {
        bool done = false;
        m_ui.run([&] {
            m_state.appendLog(QStringLiteral("[系统]已到定时关机时间%1，正在关闭计算机。")
                                  .arg(configSettings.get().CloseTime.toString(QStringLiteral("HH:mm"))));
            done = shutDownSystem && shutDownSystem();
        });
        return done;
    };
    m_minuteClock = std::make_unique<MinuteClock>(m_clock, configSettings, std::move(actions));
    m_minuteClock->start();
}

QString TalloSession::logFolder()
{
    return DataRoot::path() + QStringLiteral("/logs");
}

QString TalloSession::logFolderOf(const QString& qq)
{
    const QString account = SafeFileName(qq);
    if (account.isEmpty())
        return logFolder();
    return DataRoot::path() + QStringLiteral("/tallo/") + account + QStringLiteral("/logs");
}

QString TalloSession::keptLogFolder() const
{
    return m_signedIn ? logFolderOf(m_currentQQ) : logFolder();
}

void TalloSession::keepLine(const QString& line, const QDateTime& stamp)
{
    // The folder is taken at the first line: by then the data folder of the run is settled.
    if (!m_keptLog)
        m_keptLog.emplace(keptLogFolder());
    // One file per game day, which turns at Beijing's midnight wherever the machine is.
    const QDate day = stamp.toUTC().addSecs(8 * 3600).date();
    // A folder that cannot be written is tried again at each line (it may come back), but said once.
    if (!m_keptLog->append(day, line) && !m_keptLogFailed) {
        m_keptLogFailed = true;
        reportTrouble(QStringLiteral("[系统]日志无法写入文件（%1），只在这里显示。").arg(m_keptLog->error()));
    }
}

void TalloSession::countFor(const QString& qq)
{
    // The strip counted for another account: what it shows now would be that account's play. The same
    // account signed in again goes on counting.
    if (!m_countedQQ.isEmpty() && qq != m_countedQQ) {
        for (int c = 0; c < CounterCount; ++c)
            m_state.setCounter(static_cast<Counter>(c), 0);
    }
    m_countedQQ = qq;
}

void TalloSession::openLedger(const QString& qq)
{
    m_ledger.reset();
    m_ledgerQQ = qq;
    m_ledgerWriteFailed = false;
    m_ledgerPending = false;
    const QString path = EarningsLedger::fileFor(qq);
    // A sign-in alone writes nothing: an account's first ledger is made with its first earning. One
    // already there is opened (and checked) at once, so a damaged one is said right away.
    if (!path.isEmpty() && !QFileInfo::exists(path)) {
        m_ledgerPending = true;
        return;
    }
    createLedger();
}

void TalloSession::createLedger()
{
    m_ledgerPending = false;
    auto ledger = std::make_unique<EarningsLedger>();
    QString error;
    const QString path = EarningsLedger::fileFor(m_ledgerQQ);
    if (path.isEmpty() || !ledger->open(path, EarningsLedger::Access::Write, &error)) {
        reportTrouble(QStringLiteral("[系统]收益统计不可用：%1。本次运行不记录收益。").arg(error));
        return;
    }
    m_ledger = std::move(ledger);
}

void TalloSession::recordEarnings(const EarningsDelta& delta)
{
    // The ledger first: a program killed right after a line was printed has its earning in the ledger.
    const auto alsoInTheRecord = qScopeGuard([&] { m_status.addEarnings(delta); });
    if (m_ledgerPending)
        createLedger();
    if (!m_ledger)
        return;
    QString error;
    if (!m_ledger->add(m_clock.localNow().toLocalTime().date(), delta, &error) && !m_ledgerWriteFailed) {
        m_ledgerWriteFailed = true;
        reportTrouble(QStringLiteral("[系统]收益记录写入失败：%1").arg(error));
    }
}

void TalloSession::reportTrouble(const QString& text)
{
    QMetaObject::invokeMethod(
        this, [this, text] { m_state.appendLog(text); }, Qt::QueuedConnection);
}
