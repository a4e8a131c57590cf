#include "app/LedgerView.h"

#include "platform/Modules.h"

#include <QPluginLoader>

namespace {

QString g_moduleFile;
LedgerViewFactory* g_factory = nullptr;

} // namespace

namespace LedgerWindow {

LedgerView* create(TalloSession& session, QWidget* parent, QString* error)
{
    if (!g_factory) {
        const QString file =
            g_moduleFile.isEmpty() ? Platform::modulePath(QStringLiteral("tallo_ledger")) : g_moduleFile;
        if (file.isEmpty()) {
            *error = QStringLiteral("收益统计窗口的模块（libtallo_ledger.so）不在程序旁边。");
            return nullptr;
        }
        // Stays loaded for the life of the process: the dialog's code comes from it.
        auto* loader = new QPluginLoader(file);
        g_factory = qobject_cast<LedgerViewFactory*>(loader->instance());
        if (!g_factory) {
            *error = QStringLiteral("无法载入收益统计窗口：%1").arg(loader->errorString());
            delete loader;
            return nullptr;
        }
    }
    return g_factory->create(session, parent);
}

void setModuleFile(const QString& file)
{
    g_moduleFile = file;
    g_factory = nullptr;
}

} // namespace LedgerWindow
