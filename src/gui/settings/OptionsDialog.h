#pragma once

#include "settings/Settings.h"

#include <QDialog>

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace Ui {
class OptionsDialog;
}

// The options dialog ("软件设置"): the picture-code options (shown, disabled), the boss key, the
// timed close and the log clearing period.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit OptionsDialog(QWidget* parent = nullptr);
    ~OptionsDialog() override;

    void fill(const ConfigSettings& settings);
    // The controls copied back into a record (LogClean 4 when its text is not a number).
    ConfigSettings values() const;

    // Registers the boss key system-wide; true when it is registered.
    using BossKeyHandler = std::function<bool(int key, int modifiers)>;
    void setBossKeyHandler(BossKeyHandler handler) { m_bossKeyHandler = std::move(handler); }
    int bossKeyCode() const { return m_bossKeyCode; }
    int bossKeyModifiers() const { return m_bossKeyModifiers; }

private slots:
    void onHideClicked();

private:
    std::unique_ptr<Ui::OptionsDialog> m_ui;
    BossKeyHandler m_bossKeyHandler;
    int m_bossKeyCode = 0;
    int m_bossKeyModifiers = 0;
};

// The "Tallo设置" menu: the options dialog for the signed-in account, started from its file; a
// confirmed dialog is saved at once. The boss key hides mainWindow and tray; pressing it again
// brings them back.
void showOptionsDialog(const QString& qq, SettingsHolder<ConfigSettings>& settings, QWidget* mainWindow,
                       QSystemTrayIcon* tray);
