/*
 * Posts messages about one account to a sink as its status records, a stopped worker, an update
 * notice or the time of day call for them. Records arrive through noteState(), which remembers
 * what was already told; check() handles what depends on time passing, the long outage and the
 * daily summary. A helper thread only works out the next due moment, waits on the clock and queues
 * check() to the object's own thread, so the record and the flags need no lock. The destructor
 * joins that thread.
 */
#include "worker/MessageWatcher.h"

#include "core/Clock.h"
#include "platform/DataRoot.h"
#include "state/EarningsLedger.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"
#include "worker/KeptRecords.h"
#include "worker/StatusKeeper.h"
#include "worker/WorkerHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

// How often the thread looks at the timed events when none falls due sooner (the clock's time): a machine
// that slept through the summary's hour sends it within this of waking.
constexpr qint64 LookEveryMs = 60000;

// The reason is set in brackets inside a longer sentence, so its own closing marks go, however
// many: “失败。！” becomes “失败”.
QString withoutEndStop(QString text)
{
    while (text.endsWith(QStringLiteral("。")) || text.endsWith(QStringLiteral("！")))
        text.chop(1);
    return text;
}

} // namespace

MessageWatcher::MessageWatcher(MessageSink& sink, MessageRules rules, QString account, Clock& clock, QObject* parent)
    : QObject(parent), m_sink(sink), m_rules(std::move(rules)), m_account(std::move(account)), m_clock(clock)
{}

MessageWatcher::~MessageWatcher()
{
    stopThread();
}

void MessageWatcher::watch(AccountPlay& play)
{
    const auto followWorker = [this, &play] {
        // Emitted on the worker's thread: queued to this one, where the watcher's state lives.
        if (GameWorker* worker = play.workers().current())
            connect(worker, &GameWorker::stoppedAfterError, this, &MessageWatcher::notePlayStopped);
    };
    connect(&play.workers(), &WorkerHost::replaced, this, followWorker);
    followWorker();
    start();
}

qint64 MessageWatcher::nowMs() const
{
    return m_clock.unixMs();
}

QString MessageWatcher::accountLink() const
{
    QString base = m_rules.dashboardUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty() || m_account.isEmpty())
        return {};
    return base + QStringLiteral("/account/") + m_account;
}

QString MessageWatcher::stateWords() const
{
    if (!m_haveRecord)
        return {};
    const QDateTime until =
        m_record.until > 0 ? QDateTime::fromSecsSinceEpoch(m_record.until).toLocalTime() : QDateTime();
    return StatusKeeper::stateText(m_record, until);
}

// Every message passes here and is dropped if the rules switch its event off; callers with a told
// flag have set it by then either way. The state words come from m_record, so noteState() has to
// store the new record before it sends.
void MessageWatcher::send(MessageEvent event, const QString& title, const QString& text, const QString& link)
{
    if (!m_rules.isOn(event))
        return;
    Message message;
    message.event = event;
    message.title = title;
    message.text = text;
    message.account = m_account;
    message.state = stateWords();
    message.link = link;
    m_sink.post(message);
}

void MessageWatcher::noteState(const StatusRecord& record)
{
    if (record.account != m_account)
        return;
    // Read before the record is overwritten. With no record yet the account counts as signing in,
    // so a picture code in the very first record is worded as a first sign-in.
    const StatusRecord::State before = m_haveRecord ? m_record.state : StatusRecord::State::SigningIn;
    m_record = record;
    m_haveRecord = true;
    using State = StatusRecord::State;
    switch (record.state) {
    case State::PictureCode:
        if (!std::exchange(m_pictureTold, true)) {
            // The words of the line the program logs when it saved the picture; the first sign-in is no
            // sign-in "again".
            const QString what =
                before == State::SigningIn ? QStringLiteral("登录需要验证码") : QStringLiteral("重新登录需要验证码");
            const QString text =
                record.picture.isEmpty() || record.codeFile.isEmpty()
                    ? what + QStringLiteral("，请在登录窗口中输入。")
                    : what +
                          QStringLiteral("：图片已保存到%1，请把验证码写入%2。").arg(record.picture, record.codeFile);
            send(MessageEvent::PictureCodeWanted, what, text, accountLink());
        }
        break;
    // Only a record with a time raises the count, as the && stops before ++m_refusals otherwise.
    // The first refusal leaves it at 1 and is not told; the second sends.
    case State::SigningInAgain:
        // A refusal comes with the time of the next try; the try itself comes without one.
        if (record.until > 0 && ++m_refusals >= 2 && !std::exchange(m_refusalTold, true)) {
            // until is in seconds, nowMs() in milliseconds. 90 seconds left are 1.5 minutes and
            // round to 2; 20 seconds round to 0 and are raised to 1.
            const qint64 minutes = std::max<qint64>(1, std::llround(double(record.until * 1000 - nowMs()) / 60000.0));
            send(MessageEvent::SignInRefused, QStringLiteral("重新登录QQ失败"),
                 QStringLiteral("重新登录QQ失败（%1），%2分钟后再试。").arg(withoutEndStop(record.why)).arg(minutes));
        }
        break;
    case State::WaitingNetwork:
        if (m_goneSinceMs == 0) {
            m_goneSinceMs = nowMs();
            m_goneTold = false;
            {
                // The thread's next look is at the end of the allowed minutes.
                std::lock_guard lock(m_mutex);
                m_goneDueMonotonicMs = m_clock.monotonicMs() + qint64(m_rules.networkGoneMinutes) * 60000;
            }
            m_wake.notify_all();
        }
        break;
    case State::Playing:
    case State::Sleeping:
        // Playing again: a later picture code or refusal is another sign-in's.
        m_pictureTold = false;
        m_refusals = 0;
        m_refusalTold = false;
        break;
    case State::SigningIn:
    case State::Stopped:
    case State::Ended:
        break;
    }
    // A record of any other state closes the outage. The return is told only if the loss was: with
    // 10 minutes allowed, a break of 3 passes without a message.
    if (record.state != State::WaitingNetwork && m_goneSinceMs != 0) {
        if (m_goneTold)
            send(MessageEvent::NetworkBack, QStringLiteral("网络已恢复"), QStringLiteral("网络已恢复，继续执行策略。"));
        m_goneSinceMs = 0;
        m_goneTold = false;
        m_goneDueMonotonicMs = 0;
    }
}

void MessageWatcher::notePlayStopped(const QString& why)
{
    send(MessageEvent::PlayStopped, QStringLiteral("工作线程已停止"),
         QStringLiteral("执行策略出错，工作线程已停止：") + why + QStringLiteral("。请重新登录。"));
}

void MessageWatcher::noteUpdateRequired(const QString& text)
{
    if (std::exchange(m_updateTold, true))
        return;
    send(MessageEvent::UpdateRequired, QStringLiteral("Tallo需要更新"), text);
}

void MessageWatcher::check()
{
    if (m_goneSinceMs != 0 && !m_goneTold) {
        const qint64 goneMs = nowMs() - m_goneSinceMs;
        if (goneMs >= qint64(m_rules.networkGoneMinutes) * 60000) {
            m_goneTold = true;
            // A due time left in the past would have the thread post one check after another
            // without waiting.
            m_goneDueMonotonicMs = 0;
            send(MessageEvent::NetworkGone, QStringLiteral("网络连接失败已有%1分钟").arg(goneMs / 60000),
                 QStringLiteral("网络连接失败，暂停执行策略，等待网络恢复。"));
        }
    }
    const QDateTime local = m_clock.localNow().toLocalTime();
    const QDate today = local.date();
    // With the hour set to 22, the first check between 22:00 and midnight sends, also in a program
    // started at 23:10 if the day is not marked yet. After midnight the hour test fails again, so
    // a missed day is not made up for. summaryDayDone() stands last because it may read a file.
    if (local.time().hour() >= m_rules.summaryHour && !m_account.isEmpty() && summaryDayDone() < today) {
        // Marked first: a summary that could not be handed over is not tried again and again.
        markSummaryDone(today);
        send(MessageEvent::DailySummary, QStringLiteral("%1的收益").arg(today.toString(QStringLiteral("yyyy-MM-dd"))),
             summaryText(m_account, today));
    }
}

// Takes the earliest of the regular look, the end of the allowed outage and today's summary hour.
// At 21:59:30 with the hour at 22, the thread wakes in 30 seconds, not 60; once the hour has
// passed, untilHour is not positive and drops out.
qint64 MessageWatcher::nextDueMonotonicMs() const
{
    const qint64 now = m_clock.monotonicMs();
    qint64 due = now + LookEveryMs;
    if (const qint64 gone = m_goneDueMonotonicMs.load(); gone > 0)
        due = std::min(due, gone);
    const QDateTime local = m_clock.localNow().toLocalTime();
    const QDateTime hour(local.date(), QTime(m_rules.summaryHour, 0));
    const qint64 untilHour = local.msecsTo(hour);
    if (untilHour > 0)
        due = std::min(due, now + untilHour);
    return due;
}

void MessageWatcher::start()
{
    if (m_thread.joinable())
        return;
    // The clock may be a test's or run fast (the week run): its own waits say when a minute has passed.
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            const qint64 due = nextDueMonotonicMs();
            while (!m_stopping && m_clock.monotonicMs() < due)
                m_clock.waitUntil(lock, m_wake, due);
            if (m_stopping)
                break;
            // Queued, because check() touches the record, the flags and the summary day, which
            // belong to the object's thread.
            QMetaObject::invokeMethod(this, &MessageWatcher::check, Qt::QueuedConnection);
        }
    });
}

void MessageWatcher::stopThread()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so the thread cannot find the flag false and begin its wait after
        // the notify has gone by.
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

QString MessageWatcher::summaryDayFile(const QString& account)
{
    return DataRoot::accountFile(account, QStringLiteral("summary-day"));
}

// Reads the file at the first call only. A missing file or a malformed date gives the first day of
// 1970, so the summary counts as not sent yet.
QDate MessageWatcher::summaryDayDone()
{
    if (!m_summaryDoneRead) {
        m_summaryDoneRead = true;
        QFile file(summaryDayFile(m_account));
        if (file.open(QIODevice::ReadOnly))
            m_summaryDone =
                QDate::fromString(QString::fromLatin1(file.readLine(32)).trimmed(), QStringLiteral("yyyy-MM-dd"));
    }
    return m_summaryDone.isValid() ? m_summaryDone : QDate(1970, 1, 1);
}

void MessageWatcher::markSummaryDone(const QDate& day)
{
    // Memory first: even if the file cannot be written, this run does not send the day's summary
    // twice.
    m_summaryDone = day;
    m_summaryDoneRead = true;
    const QString path = summaryDayFile(m_account);
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + '\n');
        file.commit();
    }
}

// A missing ledger file is no error: the figures stay as constructed and no note is added. An
// error from opening or reading is appended behind the figures instead of replacing them.
QString MessageWatcher::summaryText(const QString& account, const QDate& day)
{
    EarningsDelta figures;
    const QString path = EarningsLedger::fileFor(account);
    QString error;
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        EarningsLedger ledger;
        if (ledger.open(path, EarningsLedger::Access::Read, &error)) {
            for (const LedgerDay& row : ledger.days(day, day, &error))
                figures = row.figures;
        }
    }
    QStringList parts;
    for (int i = 0; i < EarningCount; ++i) {
        const auto e = static_cast<Earning>(i);
        parts << QStringLiteral("%1 %2").arg(LedgerTable::caption(e)).arg(figures[e]);
    }
    QString text = QStringLiteral("QQ号码%1在%2：").arg(account, day.toString(QStringLiteral("yyyy-MM-dd"))) +
                   parts.join(QStringLiteral("，")) + QStringLiteral("。");
    if (!error.isEmpty())
        text += QStringLiteral("（收益统计不可用：%1）").arg(error);
    return text;
}
