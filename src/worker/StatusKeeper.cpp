/*
 * Keeps one account's status record and saves it to the account's file. Signals of the shown state
 * and calls from outside change the record in memory; setState() writes it and emits stateTaken
 * when the change matters, and write() fills in counters and the state's text just before saving.
 * setAccount() has to come first, as states are ignored while the account is empty, and end() is
 * final. Earnings are only added up in memory and go out with the next write. The public entries
 * also tally the CPU time they take.
 */
#include "worker/StatusKeeper.h"

#include "core/BeijingTime.h"
#include "core/Clock.h"
#include "platform/DataRoot.h"
#include "state/EarningsLedger.h"
#include "state/ShownState.h"
#include "state/WorkPlan.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <ctime>

namespace {

constexpr qint64 BeijingOffset = 8 * 3600;

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Shifts the time by eight hours and reads it as UTC, so the machine's own zone plays no part:
// 16:30 UTC is 00:30 of the next day.
QDate beijingDate(qint64 utc)
{
    return QDateTime::fromSecsSinceEpoch(utc + BeijingOffset, Qt::UTC).date();
}

} // namespace

// Adds the CPU time of one entry into the keeper (the outermost) to its count.
class StatusKeeper::Spent {
public:
    // Entries nest, as setAccount() may reach setState() through switchTo(). Only the one that
    // finds the depth at 0 takes a start time; inner ones get -1 and add nothing, or their time
    // would be counted twice.
    explicit Spent(StatusKeeper& keeper) : m_keeper(keeper), m_start(keeper.m_depth++ == 0 ? threadCpuNs() : -1) {}
    ~Spent()
    {
        --m_keeper.m_depth;
        if (m_start >= 0)
            m_keeper.m_cpuNs += threadCpuNs() - m_start;
    }
    Spent(const Spent&) = delete;
    Spent& operator=(const Spent&) = delete;

private:
    StatusKeeper& m_keeper;
    qint64 m_start;
};

StatusKeeper::StatusKeeper(ShownState& state, Clock& clock, QObject* parent)
    : QObject(parent), m_state(state), m_clock(clock)
{
    // The file the process runs: what a reader compares with the pid's program (`tallo --headless` is
    // "tallo").
    m_record.program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    m_record.pid = QCoreApplication::applicationPid();
    connect(&m_state, &ShownState::planChanged, this, &StatusKeeper::onPlanChanged);
    connect(&m_state, &ShownState::startButtonChanged, this, &StatusKeeper::onStartButtonChanged);
    // The last line only: kept for "doing", never a write of its own.
    connect(&m_state, &ShownState::logAppended, this, [this](const QString& line) { m_lastLine = line; });
    // The window's program may end without unwinding to here (a worker that does not stop in time).
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { end(); });
}

StatusKeeper::~StatusKeeper()
{

    end();
}

qint64 StatusKeeper::utcNow() const
{
    return m_clock.localNow().toSecsSinceEpoch();
}

QString StatusKeeper::path() const
{
    return StatusRecord::fileFor(DataRoot::path(), m_record.account);
}

// For the account already set, the counts go on and only the ledger's figures are taken afresh.
// The failedCalls pointer is kept and read at later writes, so the counter must live until another
// call replaces it.
void StatusKeeper::setAccount(const QString& qq, EarningsLedger* ledger, const std::atomic<qint64>* failedCalls)
{
    const Spent spent(*this);
    if (m_ended)
        return;
    m_failedCalls = failedCalls;
    if (qq != m_record.account) {
        switchTo(qq);
        m_failedAtDayStart = failedCalls ? failedCalls->load() : 0;
    }
    // The ledger's days are the machine's own; only where they are Beijing's does its row hold the game
    // day so far. Elsewhere the day's figures are this run's.
    const QDate today = beijingDate(utcNow());
    if (ledger && m_clock.localNow().offsetFromUtc() == BeijingOffset) {
        QString error;
        for (const LedgerDay& row : ledger->days(today, today, &error)) {
            // Assigned, not added: the row already holds the whole day so far, and addEarnings()
            // builds on it. A row of 300 coins and a later earning of 20 make 320.
            m_record.today.coins = row.figures[Earning::Coins];
            m_record.today.guests = row.figures[Earning::GuestsServed];
            m_record.today.friends = row.figures[Earning::FriendFloors];
            m_record.today.collections = row.figures[Earning::OwnCollections] + row.figures[Earning::FriendCollections];
        }
    }
}

void StatusKeeper::switchTo(const QString& qq)
{
    // A window signed in as another account: this process no longer plays the one before.
    if (!m_record.account.isEmpty()) {
        m_userStopped = false;
        // Must come before the account changes: path() is built from m_record.account, so the end
        // would otherwise be written into the new account's file.
        setState(StatusRecord::State::Ended, 0, QStringLiteral("已登录另一个QQ号码"));
    }
    m_record.account = qq;
    // Zero makes the next setState() count as a change even if the state is the same, so the new
    // account's record gets written.
    m_record.since = 0;
    m_userStopped = false;
    m_writeFailed = false;
    m_lures = 0;
    m_upgrades = 0;
    m_record.lastPass = 0;
    m_record.plan.clear();
    m_record.today = StatusRecord::Today{};
    m_dayEndsUtc = 0;
    rollDay();
}

void StatusKeeper::rollDay()
{
    const qint64 now = utcNow();
    if (now < m_dayEndsUtc && !m_record.today.day.isEmpty())
        return;
    const QDate today = beijingDate(now);
    // The next Beijing midnight in UTC seconds. At 10:00 in Beijing (02:00 UTC) it is 16:00 UTC,
    // 50400 seconds off, which puts the monotonic limit 50400000 ms ahead.
    m_dayEndsUtc = QDateTime(today.addDays(1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - BeijingOffset;
    m_dayEndsMonotonicMs = m_clock.monotonicMs() + (m_dayEndsUtc - now) * 1000;
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    if (day == m_record.today.day)
        return;
    m_record.today = StatusRecord::Today{};
    m_record.today.day = day;
    // The call counter runs on across days; write() subtracts this base. With 12 at the day's
    // start and 15 now, the day has 3 failures.
    m_failedAtDayStart = m_failedCalls ? m_failedCalls->load() : 0;
}

// The day is rolled before adding, so the first earning after midnight lands in the new day. Lures
// and upgrades are not reset with the day but run until the account changes.
void StatusKeeper::addEarnings(const EarningsDelta& delta)
{
    const Spent spent(*this);
    // Reading the wall clock costs more than the sums: at each earning only the monotonic one is read.
    if (m_clock.monotonicMs() >= m_dayEndsMonotonicMs)
        rollDay();
    m_record.today.coins += delta[Earning::Coins];
    m_record.today.guests += delta[Earning::GuestsServed];
    m_record.today.friends += delta[Earning::FriendFloors];
    m_record.today.collections += delta[Earning::OwnCollections] + delta[Earning::FriendCollections];
    m_lures += delta[Earning::Lures];
    m_upgrades += delta[Earning::Purchases];
}

void StatusKeeper::onPlanChanged()
{
    const Spent spent(*this);
    // The plan is fixed as a pass ends: a whole pass, and (mostly) a sleep.
    const WorkPlan& plan = m_state.plan();
    if (!plan.isSet())
        return;
    m_record.lastPass = utcNow();
    m_record.plan = planLine(plan).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A stopped record keeps its state and reason; only the pass time and the plan are saved.
    if (m_userStopped || m_record.state == StatusRecord::State::Stopped)
        write();
    else if (plan.sleeps())
        setState(StatusRecord::State::Sleeping, plan.wakeTime);
    else
        write();
}

void StatusKeeper::onStartButtonChanged()
{
    const Spent spent(*this);
    // 停止 pressed: the worker holds at its next pause point; what it reports until then is of the pass it
    // leaves. 开始 pressed: it plays again.
    if (m_state.startCaption() == QStringLiteral("开始") && m_state.startEnabled()) {
        // If the record already says Stopped, perhaps after an error, its reason stays and is not
        // replaced by the pause text; only the flag is set.
        if (!m_userStopped && m_record.state != StatusRecord::State::Stopped) {
            m_userStopped = true;
            setState(StatusRecord::State::Stopped, 0, QStringLiteral("已暂停，等待按“开始”"));
        }
        m_userStopped = true;
    } else if (m_state.startCaption() == QStringLiteral("停止") && m_userStopped) {
        // Cleared first, or setState() would turn Playing away.
        m_userStopped = false;
        setState(StatusRecord::State::Playing);
    }
}

void StatusKeeper::setState(StatusRecord::State state, qint64 until, const QString& text)
{
    const Spent spent(*this);
    if (m_ended || m_record.account.isEmpty())
        return;
    // While 停止 holds the worker, only the end of it counts (an error that stopped it, the program's end).
    if (m_userStopped && state != StatusRecord::State::Stopped && state != StatusRecord::State::Ended)
        return;
    const bool playing = state == StatusRecord::State::Playing;
    const QString why = playing ? QString() : text;
    // doing is left out on purpose of the comparison: new progress text while playing changes the
    // record in memory but causes no write and no signal. Sleeping always counts as changed, so
    // the plan set just before it is saved even when the wake time is the same.
    const bool changed = state != m_record.state || until != m_record.until || why != m_record.why ||
                         m_record.since == 0 || state == StatusRecord::State::Sleeping;
    if (state != m_record.state || m_record.since == 0)
        m_record.since = utcNow();
    m_record.state = state;
    m_record.until = until;
    m_record.why = why;
    m_record.doing = playing ? text : QString();
    if (state != StatusRecord::State::PictureCode) {
        m_record.picture.clear();
        m_record.codeFile.clear();
    }
    if (changed) {
        write();
        emit stateTaken(m_record);
    }
}

// Writes and emits at every call, since a new picture may come while the state stays the same;
// since then keeps the time the first one was asked for.
void StatusKeeper::setPictureCode(const QString& picture, const QString& codeFile)
{
    const Spent spent(*this);
    if (m_ended || m_record.account.isEmpty())
        return;
    if (m_record.state != StatusRecord::State::PictureCode)
        m_record.since = utcNow();
    m_record.state = StatusRecord::State::PictureCode;
    m_record.until = 0;
    m_record.why.clear();
    m_record.doing.clear();
    m_record.picture = picture;
    m_record.codeFile = codeFile;
    write();
    emit stateTaken(m_record);
}

void StatusKeeper::end(const QString& why)
{
    const Spent spent(*this);
    if (m_ended)
        return;
    if (!m_record.account.isEmpty()) {
        m_userStopped = false;
        setState(StatusRecord::State::Ended, 0, why);
    }
    // Set last, because setState() does nothing once it is true. The first call's reason stands;
    // later ones, from aboutToQuit or the destructor, return early.
    m_ended = true;
}

QString StatusKeeper::stateText(const StatusRecord& record, const QDateTime& untilLocal)
{
    const QString at = untilLocal.isValid() ? untilLocal.toString(QStringLiteral("HH:mm:ss")) : QString();
    const QString because = record.why.isEmpty() ? QString() : QStringLiteral("：") + record.why;
    switch (record.state) {
    case StatusRecord::State::SigningIn:
        return QStringLiteral("正在登录QQ");
    case StatusRecord::State::Playing:
        return QStringLiteral("正在执行策略");
    case StatusRecord::State::Sleeping:
        return at.isEmpty() ? QStringLiteral("休息中") : QStringLiteral("休息中，%1开始下一轮").arg(at);
    case StatusRecord::State::WaitingNetwork:
        return QStringLiteral("网络连接失败，等待网络恢复");
    case StatusRecord::State::PictureCode:
        return QStringLiteral("重新登录需要验证码，等待输入");
    case StatusRecord::State::SigningInAgain:
        return at.isEmpty() ? QStringLiteral("QQ登录已失效，正在重新登录")
                            : QStringLiteral("重新登录QQ失败，%1再试%2").arg(at, because);
    case StatusRecord::State::Stopped:
        return QStringLiteral("已停止") + because;
    case StatusRecord::State::Ended:
        return QStringLiteral("已结束") + because;
    }
    return {};
}

void StatusKeeper::write()
{
    const QString file = m_kept ? path() : QString();
    if (file.isEmpty())
        return;
    // Comes before the figures are filled in, as a new day clears them and moves the base that
    // failures are counted from.
    rollDay();
    m_record.nickname = m_state.userInfo().MyNick;
    m_record.counters.visits = m_state.counter(Counter::FriendEnterTime);
    m_record.counters.coins = m_state.counter(Counter::MBAdd);
    m_record.counters.collections = m_state.counter(Counter::checkAllTime);
    m_record.counters.services = m_state.counter(Counter::servicetime);
    m_record.counters.moves = m_state.counter(Counter::stealTime);
    m_record.counters.lures = m_lures;
    m_record.counters.upgrades = m_upgrades;
    m_record.today.failures = m_failedCalls ? m_failedCalls->load() - m_failedAtDayStart : 0;
    if (m_record.state == StatusRecord::State::Playing && m_record.doing.isEmpty())
        m_record.doing = m_lastLine;
    const QDateTime untilLocal =
        m_record.until > 0 ? QDateTime::fromSecsSinceEpoch(m_record.until).toLocalTime() : QDateTime();
    m_record.stateText = stateText(m_record, untilLocal);
    m_record.written = utcNow();
    QString error;
    // Counts attempts, failed ones included. Of the failures only the first is signalled until
    // switchTo() clears the flag for another account; a successful save in between does not clear
    // it.
    ++m_writes;
    if (!m_record.save(file, &error, StatusRecord::Sync::No) && !std::exchange(m_writeFailed, true))
        emit writeFailed(error);
}
