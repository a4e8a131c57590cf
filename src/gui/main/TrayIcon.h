#pragma once

#include <QList>
#include <QString>
#include <QSystemTrayIcon>

#include <optional>

// The main window's icon in the notification area. Where the desktop has no notification area the
// icon and its balloons go nowhere, so the window must know: it stays minimised instead of hiding.
// A test stands in for a desktop's notification area (setAreaForTests) and reads what the balloons said.
class TrayIcon : public QSystemTrayIcon {
    Q_OBJECT
public:
    using QSystemTrayIcon::QSystemTrayIcon;

    struct Balloon {
        QString title;
        QString text;
        QSystemTrayIcon::MessageIcon icon;
        int timeoutMs;
    };

    // The desktop has a notification area (or a test says so).
    static bool areaAvailable();
    // Test hook: a notification area there (true) or not (false) whatever the desktop has; nullopt
    // asks the desktop again.
    static void setAreaForTests(std::optional<bool> available);

    // In the notification area: shown and the area there.
    bool isInArea() const { return isVisible() && areaAvailable(); }
    // A balloon, when the icon is in the notification area.
    void showBalloon(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int timeoutMs);
    // The balloons shown since the last call, oldest first (for tests); the list is emptied.
    QList<Balloon> takeBalloons();

private:
    QList<Balloon> m_balloons;
};
