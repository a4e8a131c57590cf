#include "gui/ledger/LedgerDialog.h"

#include "core/Clock.h"
#include "ui_LedgerDialog.h"
#include "worker/AccountPlay.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QValueAxis>

#include <algorithm>
#include <memory>

LedgerView* LedgerDialogModule::create(AccountPlay& play, QWidget* parent)
{
    return new LedgerDialog(play, parent);
}

LedgerDialog::~LedgerDialog() = default;

LedgerDialog::LedgerDialog(AccountPlay& play, QWidget* parent)
    : LedgerView(parent), m_play(play), m_ui(std::make_unique<Ui::LedgerDialog>())
{
    m_ui->setupUi(this);
    for (int i = 0; i < EarningCount; ++i) {
        const auto figure = static_cast<Earning>(i);
        m_ui->LedgerFigure->addItem(LedgerTable::caption(figure), i);
        m_ui->LedgerFigure->setItemData(i, LedgerTable::meaning(figure), Qt::ToolTipRole);
    }
    QPushButton* close = m_ui->LedgerButtons->button(QDialogButtonBox::Close);
    close->setText(QStringLiteral("关闭"));
    connect(m_ui->LedgerButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setAnimationOptions(QChart::NoAnimation);
    // The view comes with a chart of its own, which it lets go of for this one.
    std::unique_ptr<QChart> unused(m_ui->LedgerChart->chart());
    m_ui->LedgerChart->setChart(m_chart);
    m_ui->LedgerChart->setRenderHint(QPainter::Antialiasing);

    m_ui->LedgerTable->verticalHeader()->setDefaultSectionSize(m_ui->LedgerTable->fontMetrics().height() + 8);
    m_ui->LedgerTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    // Earnings come in bursts (a collection, its coins, a purchase): one redraw for each burst. A closed
    // dialog is only kept for its next showing: it reads nothing until then.
    m_refreshSoon = new QTimer(this);
    m_refreshSoon->setObjectName(QStringLiteral("LedgerRefreshSoon"));
    m_refreshSoon->setSingleShot(true);
    m_refreshSoon->setInterval(500);
    connect(m_refreshSoon, &QTimer::timeout, this, &LedgerDialog::refresh);
    connect(&m_play.state(), &ShownState::earningsAdded, this, &LedgerDialog::ledgerChanged);
    connect(&m_play, &AccountPlay::signedInChanged, this, &LedgerDialog::ledgerChanged);
    connect(m_ui->LedgerFigure, &QComboBox::currentIndexChanged, this, &LedgerDialog::drawChart);
    refresh();
}

void LedgerDialog::ledgerChanged()
{
    if (isVisible())
        m_refreshSoon->start();
    else
        m_stale = true;
}

void LedgerDialog::showEvent(QShowEvent* event)
{
    if (m_stale)
        refresh();
    LedgerView::showEvent(event);
}

void LedgerDialog::hideEvent(QHideEvent* event)
{
    m_refreshSoon->stop();
    LedgerView::hideEvent(event);
}

void LedgerDialog::refresh()
{
    m_stale = false;
    m_refreshSoon->stop();
    m_days.clear();
    const QDate today = m_play.clock().localNow().toLocalTime().date();
    const EarningsLedger* ledger = m_play.records().ledger();
    QString error;
    if (!m_play.SignedIn()) {
        m_ui->LedgerNote->setText(QStringLiteral("登录后显示该帐号的收益。"));
    } else if (m_play.records().ledgerPending()) {
        m_ui->LedgerNote->setText(QStringLiteral("QQ %1 还没有收益记录。").arg(m_play.records().ledgerQQ()));
    } else if (!ledger) {
        m_ui->LedgerNote->setText(QStringLiteral("收益记录不可用（见日志）。"));
    } else {
        m_days = ledger->days(today.addDays(-(ChartDays - 1)), today, &error);
        m_ui->LedgerNote->setText(
            error.isEmpty() ? QStringLiteral("QQ %1 最近%2天的收益").arg(m_play.records().ledgerQQ()).arg(ChartDays)
                            : error);
    }

    const QStringList captions = LedgerTable::captions();
    const std::vector<QStringList> rows = LedgerTable::rows(m_days);
    m_ui->LedgerTable->clear();
    m_ui->LedgerTable->setColumnCount(int(captions.size()));
    m_ui->LedgerTable->setHorizontalHeaderLabels(captions);
    for (int c = 1; c < captions.size(); ++c)
        m_ui->LedgerTable->horizontalHeaderItem(c)->setToolTip(LedgerTable::meaning(static_cast<Earning>(c - 1)));
    m_ui->LedgerTable->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const QStringList& row = rows[size_t(r)];
        for (int c = 0; c < row.size(); ++c) {
            auto* item = new QTableWidgetItem(row[c]);
            item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
            if (r == int(rows.size()) - 1) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            m_ui->LedgerTable->setItem(r, c, item);
        }
    }
    drawChart();
}

void LedgerDialog::drawChart()
{
    const auto figure = static_cast<Earning>(m_ui->LedgerFigure->currentData().toInt());
    const QDate today = m_play.clock().localNow().toLocalTime().date();
    m_chart->removeAllSeries();
    for (QAbstractAxis* axis : m_chart->axes())
        m_chart->removeAxis(axis);

    // Every one of the days gets its bar, an idle day a bar of nothing.
    auto* set = new QBarSet(LedgerTable::caption(figure));
    set->setColor(QColor(0x3a, 0x7b, 0xd5));
    QStringList days;
    qint64 highest = 0;
    for (int i = ChartDays - 1; i >= 0; --i) {
        const QDate day = today.addDays(-i);
        // Thirty full dates do not fit under thirty bars: the day of the month (the dates are in the
        // axis title), with its month only where a day would repeat (the axis drops a category it has).
        QString label = QString::number(day.day());
        if (days.contains(label))
            label = QStringLiteral("%1/%2").arg(day.month()).arg(day.day());
        days << label;
        const auto found =
            std::find_if(m_days.begin(), m_days.end(), [&day](const LedgerDay& d) { return d.day == day; });
        const qint64 value = found == m_days.end() ? 0 : found->figures[figure];
        highest = std::max(highest, value);
        *set << double(value);
    }
    auto* series = new QBarSeries;
    series->append(set);
    m_chart->addSeries(series);
    m_chart->setTitle(LedgerTable::caption(figure) + QStringLiteral("（每天）"));

    auto* x = new QBarCategoryAxis;
    x->append(days);
    // Thirty labels in a row, a little smaller than the text around them. The window's font is set in pixels
    // (its point size then reads -1, which Qt refuses as a size and warns of at every redraw).
    QFont small = x->labelsFont();
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.85);
    else if (small.pixelSize() > 0)
        small.setPixelSize(std::max(1, int(small.pixelSize() * 0.85 + 0.5)));
    x->setLabelsFont(small);
    x->setTitleText(QStringLiteral("%1 至 %2")
                        .arg(today.addDays(-(ChartDays - 1)).toString(Qt::ISODate), today.toString(Qt::ISODate)));
    m_chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%d"));
    y->setRange(0, highest > 0 ? double(highest) * 1.1 : 10.0);
    y->applyNiceNumbers();
    m_chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
}
