#include "worker/AccountPlay.h"

#include "core/Clock.h"
#include "timers/MinuteClock.h"
#include "worker/GameWorker.h"

AccountPlay::AccountPlay(Clock& clock, HostSettings hosts, QObject* parent)
    : QObject(parent), m_clock(clock), m_state(clock),
      m_ui(this), m_context{clock, m_state, m_ui, m_settings.timeSettings, m_settings.configSettings, std::move(hosts),
                            {}},
      m_records(m_context), m_workers(m_context, m_records.status())
{}

AccountPlay::~AccountPlay()
{
    // Its actions reach the state and the owner's hooks, which end with this.
    m_minuteClock.reset();
}

bool AccountPlay::afterSignIn(const QString& qq, const QString& cookies, bool startGame, QString* error)
{
    m_signedIn = true;
    m_currentQQ = qq;
    m_records.setAccount(qq);
    m_settings.setAccount(qq);
    emit signedInChanged();
    if (!m_settings.loadConfig(error))
        return false;
    m_settings.loadTiming();
    startMinuteClock();
    // The old worker's last hand-overs run while it ends: they still count for the account it played.
    if (startGame)
        m_workers.stop();
    m_records.playFor(qq);
    if (startGame)
        m_workers.replace(qq, cookies);
    // A sign-in without the game plays nothing and keeps no record (nor any other file) of its own; a worker
    // already playing goes on with its record.
    StatusKeeper& status = m_records.status();
    if (startGame)
        status.setAccount(qq, m_records.ledger(), &m_context.failedGameCalls);
    else if (status.account() == qq && !m_workers.current())
        status.setState(StatusRecord::State::Stopped, 0, QStringLiteral("登录时没有选择进入游戏"));
    return true;
}

AccountPlay::StartAction AccountPlay::startOrStop()
{
    if (!m_signedIn)
        return StartAction::NotSignedIn;
    if (!m_settings.timingFileExists())
        return StartAction::OpenTimingDialog;
    return m_workers.startOrStop();
}

void AccountPlay::startMinuteClock()
{
    m_minuteClock.reset();
    MinuteClock::Actions actions;
    actions.ClearLog = [this] { m_ui.run([this] { m_state.clearLog(); }); };
    actions.CloseQuietly = [this] {
        m_ui.run([this] {
            m_state.appendLog(QStringLiteral("[系统]已到定时关闭时间%1，Tallo自动关闭。")
                                  .arg(m_settings.configSettings.get().CloseTime.toString(QStringLiteral("HH:mm"))));
            m_quietClose = true;
            if (closeQuietly)
                closeQuietly();
        });
    };
    actions.ShutDownSystem = [this] {
        bool done = false;
        m_ui.run([&] {
            m_state.appendLog(QStringLiteral("[系统]已到定时关机时间%1，正在关闭计算机。")
                                  .arg(m_settings.configSettings.get().CloseTime.toString(QStringLiteral("HH:mm"))));
            done = shutDownSystem && shutDownSystem();
        });
        return done;
    };
    m_minuteClock = std::make_unique<MinuteClock>(m_clock, m_settings.configSettings, std::move(actions));
    m_minuteClock->start();
}
