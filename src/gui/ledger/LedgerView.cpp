/*
 * Finds and loads the dialog's module on the first request, then keeps its factory for later ones.
 */
#include "gui/ledger/LedgerView.h"

#include "platform/Modules.h"

namespace {

QString g_moduleFile;
LedgerViewFactory* g_factory = nullptr;

} // namespace

namespace LedgerWindow {

LedgerView* create(AccountPlay& play, QWidget* parent, QString* error)
{
    if (!g_factory) {
        const QString file =
            g_moduleFile.isEmpty() ? Platform::modulePath(QStringLiteral("tallo_ledger")) : g_moduleFile;
        if (file.isEmpty()) {
            *error = QStringLiteral("收益统计窗口的模块（libtallo_ledger.so）不在程序旁边。");
            return nullptr;
        }
        QString why;
        // The cast also gives null for an object without this interface; a failure is not kept, so
        // the next call tries again.
        g_factory = qobject_cast<LedgerViewFactory*>(Platform::loadModule(file, &why));
        if (!g_factory) {
            *error = QStringLiteral("无法载入收益统计窗口：%1").arg(why);
            return nullptr;
        }
    }
    return g_factory->create(play, parent);
}

void setModuleFile(const QString& file)
{
    g_moduleFile = file;
    // Without this, create would go on using the factory already loaded and never look at the new
    // file.
    g_factory = nullptr;
}

} // namespace LedgerWindow
