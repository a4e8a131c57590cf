#pragma once

#include "gui/ledger/LedgerView.h"
#include "state/EarningsLedger.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class AccountPlay;

class QChart;

namespace Ui {
class LedgerDialog;
}

// "收益统计": the signed-in account's earnings of the last 30 days, one figure as a bar chart (the
// user picks which) and every figure in a table under it, the same table `tallo --ledger` prints.
// It follows the ledger while it is open: a change shows within a second. Closed, it reads nothing until
// it is shown again, and then shows the ledger as it is.
class LedgerDialog : public LedgerView {
    Q_OBJECT
public:
    static constexpr int ChartDays = 30;

    explicit LedgerDialog(AccountPlay& play, QWidget* parent = nullptr);
    ~LedgerDialog() override;

    // Reads the ledger again and redraws (called on a change, a day after midnight, a new sign-in).
    void refresh() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ledgerChanged();
    void drawChart();

    AccountPlay& m_play;
    std::unique_ptr<Ui::LedgerDialog> m_ui;
    QChart* m_chart = nullptr;
    QTimer* m_refreshSoon = nullptr;
    bool m_stale = false; // the ledger changed while the dialog was closed
    std::vector<LedgerDay> m_days;
};

// The module's entry: what the window asks for when the user opens "收益统计" (LedgerView.h).
class LedgerDialogModule : public QObject, public LedgerViewFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TalloLedgerViewFactory_iid)
    Q_INTERFACES(LedgerViewFactory)
public:
    LedgerView* create(AccountPlay& play, QWidget* parent) override;
};
