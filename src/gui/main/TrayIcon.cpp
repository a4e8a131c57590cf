#include "gui/main/TrayIcon.h"

namespace {

std::optional<bool> g_areaForTests;

} // namespace

bool TrayIcon::areaAvailable()
{
    return g_areaForTests ? *g_areaForTests : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setAreaForTests(std::optional<bool> available)
{
    g_areaForTests = available;
}

void TrayIcon::showBalloon(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int timeoutMs)
{
    if (!isInArea())
        return;
    // Kept only for a test to read: a program that runs for weeks must not collect them.
    if (g_areaForTests)
        m_balloons.append(Balloon{title, text, icon, timeoutMs});
    showMessage(title, text, icon, timeoutMs);
}

QList<TrayIcon::Balloon> TrayIcon::takeBalloons()
{
    return std::exchange(m_balloons, {});
}
