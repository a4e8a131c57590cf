#pragma once

#include <QDialog>
#include <QString>
#include <QtPlugin>

class AccountPlay;

// "收益统计" draws its chart with Qt Charts, whose libraries take longer to load than the window
// they would be loaded with. So the dialog lives in a module of its own (tallo_ledger, beside the
// executable), loaded the first time the user opens it.
class LedgerView : public QDialog {
public:
    using QDialog::QDialog;
    // Reads the ledger again and redraws.
    virtual void refresh() = 0;
};

class LedgerViewFactory {
public:
    virtual ~LedgerViewFactory() = default;
    virtual LedgerView* create(AccountPlay& play, QWidget* parent) = 0;
};

#define TalloLedgerViewFactory_iid "net.tallo.LedgerViewFactory/1"
Q_DECLARE_INTERFACE(LedgerViewFactory, TalloLedgerViewFactory_iid)

namespace LedgerWindow {
// Loads the module on first use and makes the dialog; nullptr, with the reason in error, when the
// module cannot be loaded.
LedgerView* create(AccountPlay& play, QWidget* parent, QString* error);
// Test hook: the module file to load instead of the one beside the program.
void setModuleFile(const QString& file);
} // namespace LedgerWindow
