#include "worker/WorkerHost.h"

#include "core/BeijingTime.h"
#include "core/Clock.h"
#include "core/HandOver.h"
#include "game/TalloContext.h"
#include "signin/RememberedUsers.h"
#include "signin/SignInAgain.h"
#include "state/ShownState.h"
#include "worker/GameWorker.h"
#include "worker/StatusKeeper.h"

#include <QCoreApplication>

namespace {

// The picture codes of a sign-in made again, as the host's source gives them, told to the status record
// as well: a reader sees that the account waits for a code, where its picture is and where the code goes.
class StatusReportingPictures : public PictureCodeSource {
public:
    StatusReportingPictures(PictureCodeSource* source, std::shared_ptr<WorkerHost*> alive, StatusKeeper& status)
        : m_source(source), m_alive(std::move(alive)), m_status(status)
    {}

    void pictureNeeded(const QString& account, const QByteArray& jpeg) override
    {
        m_source->pictureNeeded(account, jpeg);
        const bool picture = !jpeg.isEmpty();
        post([account, picture](StatusKeeper& status) {
            if (picture)
                status.setPictureCode(pictureCodeImagePath(account), pictureCodeTextPath(account));
            else
                status.setState(StatusRecord::State::SigningInAgain, 0,
                                QStringLiteral("没有记住的QQ密码，等待在登录窗口中登录"));
        });
    }
    std::optional<Answer> takeAnswer() override
    {
        std::optional<Answer> answer = m_source->takeAnswer();
        if (answer)
            post([](StatusKeeper& status) { status.setState(StatusRecord::State::SigningInAgain); });
        return answer;
    }
    bool signsInByHand() const override { return m_source->signsInByHand(); }

private:
    // The record outlives the host; the host is asked for because the posted change may run after both
    // have gone.
    void post(std::function<void(StatusKeeper&)> change)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive = m_alive, status = &m_status, change = std::move(change)] {
                if (*alive)
                    change(*status);
            },
            Qt::QueuedConnection);
    }

    PictureCodeSource* m_source;
    std::shared_ptr<WorkerHost*> m_alive;
    StatusKeeper& m_status;
};

} // namespace

WorkerHost::WorkerHost(TalloContext& context, StatusKeeper& status, QObject* parent)
    : QObject(parent), m_context(context), m_status(status)
{
    m_context.startCountdown = [this](qint32 target) {
        // A countdown never touches the host from its own thread: it posts to the application, and the
        // posted call finds the host only if it still exists (both live on the UI thread). It counts on
        // after 停止 or a new sign-in; only the latest one's texts show, and only while the worker plays.
        const quint64 serial = ++m_countdownSerial;
        m_countdowns.start(target, m_context.clock, [alive = m_alive, serial](const QString& text) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, serial, text] {
                    WorkerHost* host = *alive;
                    if (host && serial == host->m_countdownSerial && host->m_worker &&
                        host->playTextsShown(host->m_worker->serial()))
                        host->m_context.state.setStatus(text);
                },
                Qt::QueuedConnection);
        });
    };
    m_context.showStatus = [this](quint64 worker, const QString& text) {
        if (playTextsShown(worker))
            m_context.state.setStatus(text);
    };
    m_context.signInAgain = [this](const QString& qq) {
        QString passwordField;
        m_context.ui.run([&] {
            if (passwordFor) {
                passwordField = passwordFor(qq);
            } else {
                const RememberedUsers::UserSettings user = RememberedUsers::LoadUserSettings(qq);
                if (user.passSave)
                    passwordField = user.digest;
            }
        });
        StatusReportingPictures pictures(pictureCodes, m_alive, m_status);
        return signInWithoutDialog(m_context.hosts, qq, passwordField, pictureCodes ? &pictures : nullptr);
    };
    m_context.notice = [alive = m_alive](const QString& text, bool trouble) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, text, trouble] {
                if (WorkerHost* host = *alive)
                    emit host->notice(text, trouble);
            },
            Qt::QueuedConnection);
    };
}

WorkerHost::~WorkerHost()
{
    *m_alive = nullptr;
    // A countdown reads the clock the context was given, which may end with the host's owner.
    m_countdowns.stopAll();
    // A worker still running at program end is not waited for: the process ends it.
    if (m_worker && !m_worker->isEnded())
        (void)m_worker.release();
}

void WorkerHost::replace(const QString& qq, const QString& cookies)
{
    stop();
    ++m_countdownSerial; // the old worker's countdown may still count: not in the new one's status
    m_worker = std::make_unique<GameWorker>(qq, cookies, m_context);
    connect(m_worker.get(), &GameWorker::stateChanged, this, &WorkerHost::showState);
    emit replaced();
    showState();
}

void WorkerHost::stop()
{
    if (!m_worker)
        return;
    // Taken out first: what runs while it ends (its own `ended` among it) may ask for this again.
    const std::unique_ptr<GameWorker> worker = std::move(m_worker);
    worker->terminate();
    worker->waitUntilEnded();
    showState();
}

WorkerHost::StartAction WorkerHost::startOrStop()
{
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

bool WorkerHost::playTextsShown(quint64 worker) const
{
    return m_worker && m_worker->serial() == worker && m_worker->isRunning() &&
           m_worker->activity() == GameWorker::Activity::Playing;
}

QString WorkerHost::stateText() const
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

QString WorkerHost::stateLabel() const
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

qint32 WorkerHost::nextWakeTime() const
{
    const WorkPlan& plan = m_context.state.plan();
    if (!m_worker || !playTextsShown(m_worker->serial()) || !plan.sleeps())
        return 0;
    const qint32 now = static_cast<qint32>(beijingNow(m_context.clock));
    return plan.wakeTime > now ? plan.wakeTime : 0;
}

void WorkerHost::showState()
{
    ShownState& state = m_context.state;
    const bool running = m_worker && m_worker->isRunning();
    state.setStartButtonCaption(running ? QStringLiteral("停止") : QStringLiteral("开始"));
    // Held while the sign-in's game opens: 开始 then plays from the first pass on.
    state.setStartButtonEnabled(!m_worker || running || m_worker->activity() != GameWorker::Activity::Starting);
    const QString text = stateText();
    if (text != m_shownStateText) {
        m_shownStateText = text;
        state.setStatus(text);
    }
    emit stateChanged();
}
