#include "worker/KeptRecords.h"

#include "core/Clock.h"
#include "game/TalloContext.h"
#include "platform/DataRoot.h"
#include "state/EarningsLedger.h"
#include "state/ShownState.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>

KeptRecords::KeptRecords(TalloContext& context, QObject* parent)
    : QObject(parent), m_clock(context.clock), m_state(context.state), m_context(context),
      m_status(context.state, context.clock)
{
    m_context.reportState = [alive = m_alive](StatusRecord::State state, qint32 until, const QString& text) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, state, until, text] {
                if (KeptRecords* records = *alive)
                    records->m_status.setState(state, until, text);
            },
            Qt::QueuedConnection);
    };
    connect(&m_status, &StatusKeeper::writeFailed, this, [this](const QString& error) {
        reportTrouble(QStringLiteral("[系统]状态记录无法写入（%1）。").arg(error));
    });
    connect(&m_state, &ShownState::logAppended, this, &KeptRecords::keepLine);
    connect(&m_state, &ShownState::earningsAdded, this, &KeptRecords::recordEarnings);
}

KeptRecords::~KeptRecords()
{
    *m_alive = nullptr;
}

void KeptRecords::setAccount(const QString& qq)
{
    m_account = qq;
    if (m_keptLog && m_keptLog->folder() != logFolderOf(qq)) {
        m_keptLog.reset();
        m_keptLogFailed = false;
    }
}

void KeptRecords::playFor(const QString& qq)
{
    countFor(qq);
    openLedger(qq);
}

void KeptRecords::noteSigningIn(const QString& qq)
{
    m_status.setAccount(qq, nullptr, &m_context.failedGameCalls);
    m_status.setState(StatusRecord::State::SigningIn);
}

QString KeptRecords::logFolder()
{
    return DataRoot::path() + QStringLiteral("/logs");
}

QString KeptRecords::logFolderOf(const QString& qq)
{
    const QString folder = DataRoot::accountFile(qq, QStringLiteral("logs"));
    return folder.isEmpty() ? logFolder() : folder;
}

QString KeptRecords::keptLogFolder() const
{
    return m_account.isEmpty() ? logFolder() : logFolderOf(m_account);
}

void KeptRecords::keepLine(const QString& line, const QDateTime& stamp)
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

void KeptRecords::countFor(const QString& qq)
{
    // The strip counted for another account: what it shows now would be that account's play. The same
    // account signed in again goes on counting.
    if (!m_countedQQ.isEmpty() && qq != m_countedQQ) {
        for (int c = 0; c < CounterCount; ++c)
            m_state.setCounter(static_cast<Counter>(c), 0);
    }
    m_countedQQ = qq;
}

void KeptRecords::openLedger(const QString& qq)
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

void KeptRecords::createLedger()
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

void KeptRecords::recordEarnings(const EarningsDelta& delta)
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

void KeptRecords::reportTrouble(const QString& text)
{
    QMetaObject::invokeMethod(
        this, [this, text] { m_state.appendLog(text); }, Qt::QueuedConnection);
}
