#include "gui/settings/OptionsDialog.h"

#include "gui/settings/HotKeyEdit.h"
#include "gui/settings/NotifyPage.h"
#include "gui/widgets/DialogFrame.h"
#include "gui/widgets/DigitKeyFilter.h"
#include "gui/widgets/MessageBox.h"
#include "platform/GlobalHotKey.h"
#include "platform/OsInfo.h"
#include "settings/SettingsFiles.h"
#include "ui_OptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimeEdit>

namespace {

const QString FriendlyCaption = QStringLiteral("友情提示");

// Any value other than 0 means the second choice, so a value the list cannot show keeps its meaning.
int choiceIndex(qint32 value)
{
    return value == 0 ? 0 : 1;
}

// The boss key of the main window: one per window, kept for the program's life. Pressing it
// brings back a window it hid, and hides a shown one again.
GlobalHotKey* bossKeyOf(QWidget* mainWindow, QSystemTrayIcon* tray)
{
    QObject* owner = mainWindow ? static_cast<QObject*>(mainWindow) : QCoreApplication::instance();
    auto* hotKey = owner->findChild<GlobalHotKey*>(QStringLiteral("BossKey"), Qt::FindDirectChildrenOnly);
    if (!hotKey) {
        hotKey = new GlobalHotKey(owner);
        hotKey->setObjectName(QStringLiteral("BossKey"));
    }
    if (!hotKey->property("tallo_wired").toBool() && mainWindow) {
        hotKey->setProperty("tallo_wired", true);
        QPointer<QSystemTrayIcon> trayIcon(tray);
        QObject::connect(hotKey, &GlobalHotKey::activated, mainWindow, [mainWindow, trayIcon] {
            if (mainWindow->isHidden()) {
                mainWindow->show();
                mainWindow->raise();
                mainWindow->activateWindow();
                if (trayIcon && QSystemTrayIcon::isSystemTrayAvailable())
                    trayIcon->show();
            } else {
                if (trayIcon)
                    trayIcon->hide();
                mainWindow->hide();
            }
        });
    }
    return hotKey;
}

} // namespace

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent)
{
    Ui::OptionsDialog form;
    form.setupUi(this);
    DialogFrame::apply(this);
    m_checkAction = form.CheckAction;
    m_action = form.Action;
    m_checkPlay = form.CheckPlay;
    m_checkPopo = form.CheckPopo;
    m_checkReplay = form.CheckReplay;
    m_hotKey = form.HotKey;
    m_buttonHide = form.ButtonHide;
    m_checkTime = form.CheckTime;
    m_closeTime = form.CloseTime;
    m_closeAction = form.closeAction;
    m_logClean = form.LogClean;
    m_closeTime->setDisplayFormat(Platform::LongTimeFormat());
    DigitKeyFilter::install(m_logClean);

    connect(form.ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(form.ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_buttonHide, &QPushButton::clicked, this, &OptionsDialog::onHideClicked);
    connect(form.ButtonNotify, &QPushButton::clicked, this, [this] { showNotifyDialog(this); });
}

void OptionsDialog::fill(const ConfigSettings& settings)
{
    m_checkAction->setChecked(settings.CheckAction);
    m_checkPlay->setChecked(settings.CheckPlay);
    m_checkReplay->setChecked(settings.CheckReplay);
    m_checkPopo->setChecked(settings.CheckPopo);
    m_checkTime->setChecked(settings.CheckTime);
    m_closeTime->setTime(settings.CloseTime);
    m_action->setCurrentIndex(choiceIndex(settings.Action));
    m_closeAction->setCurrentIndex(choiceIndex(settings.CloseAction));
    m_logClean->setText(QString::number(settings.LogClean));
    m_hotKey->setHotKey(0, 0);
}

ConfigSettings OptionsDialog::values() const
{
    ConfigSettings settings;
    settings.CheckAction = m_checkAction->isChecked();
    settings.CheckPlay = m_checkPlay->isChecked();
    settings.CheckReplay = m_checkReplay->isChecked();
    settings.CheckPopo = m_checkPopo->isChecked();
    settings.CheckTime = m_checkTime->isChecked();
    settings.Action = m_action->currentIndex();
    settings.CloseAction = m_closeAction->currentIndex();
    settings.CloseTime = m_closeTime->time();
    settings.LogClean = NumberOr(m_logClean->text(), 4);
    return settings;
}

void OptionsDialog::onHideClicked()
{
    m_bossKeyCode = m_hotKey->hotKeyCode();
    m_bossKeyModifiers = m_hotKey->hotKeyModifiers();
    if (m_bossKeyCode == 0 && m_bossKeyModifiers == 0) {
        MessageBox::information(this, FriendlyCaption, QStringLiteral("Tallo提示您：请先设置老板键。"));
        return;
    }
    if (!m_bossKeyHandler || !m_bossKeyHandler(m_bossKeyCode, m_bossKeyModifiers)) {
        MessageBox::information(this, FriendlyCaption,
                                QStringLiteral("Tallo提示您：注册老板键失败，请重新设置后使用。"));
        return;
    }
    accept();
}

void showOptionsDialog(const QString& qq, SettingsHolder<ConfigSettings>& settings, QWidget* mainWindow,
                       QSystemTrayIcon* tray)
{
    if (qq.isEmpty())
        return;
    QString error;
    ConfigSettings loaded;
    if (!SettingsFiles::LoadConfigSettings(qq, loaded, &error)) {
        MessageBox::information(mainWindow, QStringLiteral("提示"), error);
        return;
    }
    settings.set(loaded);
    OptionsDialog dialog(mainWindow);
    dialog.fill(settings.get());
    dialog.setBossKeyHandler([mainWindow, tray](int key, int modifiers) {
        if (!bossKeyOf(mainWindow, tray)->registerKey(key, modifiers))
            return false;
        if (tray)
            tray->hide();
        if (mainWindow)
            mainWindow->hide();
        return true;
    });
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings.set(dialog.values());
    if (!SettingsFiles::SaveConfigSettings(qq, settings.get(), &error))
        MessageBox::information(mainWindow, QStringLiteral("提示"), error);
}
