#include "worker/TalloSession.h"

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

TalloSession::TalloSession(Clock& clock, HostSettings hosts, QObject* parent)
    : QObject(parent), m_clock(clock), m_state(clock),
      m_ui(this), m_context{clock, m_state, m_ui, timeSettings, configSettings, std::move(hosts), {}}
{
    m_context.startCountdown = [this](qint32 target) {
        // A countdown never touches the session from its own thread: it posts to the application, and
        // the posted call finds the session only if it still exists (both live on the UI thread).
        m_countdowns.start(target, m_clock, [alive = m_alive](const QString& text) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, text] {
                    if (TalloSession* session = *alive)
                        session->m_state.setStatus(text);
                },
                Qt::QueuedConnection);
        });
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
        return SignInWithoutDialog(m_context.hosts, qq, passwordField, pictureCodes);
    };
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
    connect(&m_state, &ShownState::earned, this, &TalloSession::recordEarnings);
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
    emit signedInChanged();
    if (!LoadConfigSettings(error))
        return false;
    LoadTimeSettings();
    startMinuteClock();
    if (startGame) {
        // The old worker's last hand-overs run while it ends: they still count for the account it played.
        stopWorker();
        openLedger(qq);
        m_worker = std::make_unique<GameWorker>(qq, cookies, m_context);
        emit workerReplaced();
    } else {
        openLedger(qq);
    }
    return true;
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
        return StartAction::Nothing;
    if (!timingFileExists())
        return StartAction::OpenTimingDialog;
    if (!m_worker)
        return StartAction::Nothing;
    if (m_state.startCaption() == QStringLiteral("开始")) {
        m_state.setStartCaption(QStringLiteral("停止"));
        m_worker->run();
        return StartAction::Started;
    }
    m_worker->pause();
    m_state.setStartCaption(QStringLiteral("开始"));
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
}

void TalloSession::startMinuteClock()
{
    m_minuteClock.reset();
    MinuteClock::Actions actions;
    actions.ClearLog = [this] { m_ui.run([this] { m_state.clearLog(); }); };
    actions.CloseQuietly = [this] {
        m_ui.run([this] {
            m_quietClose = true;
            if (closeQuietly)
                closeQuietly();
        });
    };
    actions.ShutDownSystem = [this] {
        bool done = false;
        m_ui.run([&] { done = shutDownSystem && shutDownSystem(); });
        return done;
    };
    m_minuteClock = std::make_unique<MinuteClock>(m_clock, configSettings, std::move(actions));
    m_minuteClock->start();
}

QString TalloSession::logFolder()
{
    return DataRoot::path() + QStringLiteral("/logs");
}

void TalloSession::keepLine(const QString& line, const QDateTime& stamp)
{
    // The folder is taken at the first line: by then the data folder of the run is settled.
    if (!m_keptLog)
        m_keptLog.emplace(logFolder());
    // A folder that cannot be written is tried again at each line (it may come back), but said once.
    if (!m_keptLog->append(stamp.date(), line) && !m_keptLogFailed) {
        m_keptLogFailed = true;
        reportTrouble(QStringLiteral("[系统]日志无法写入文件（%1），只在这里显示。").arg(m_keptLog->error()));
    }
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
