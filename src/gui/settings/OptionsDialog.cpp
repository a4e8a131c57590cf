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

OptionsDialog::~OptionsDialog() = default;

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::OptionsDialog>())
{
    m_ui->setupUi(this);
    DialogFrame::apply(this);
    m_ui->CloseTime->setDisplayFormat(Platform::longTimeFormat());
    DigitKeyFilter::install(m_ui->LogClean);

    connect(m_ui->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->ButtonHide, &QPushButton::clicked, this, &OptionsDialog::onHideClicked);
    connect(m_ui->ButtonNotify, &QPushButton::clicked, this, [this] { showNotifyDialog(this); });
}

void OptionsDialog::fill(const ConfigSettings& settings)
{
    m_ui->CheckAction->setChecked(settings.CheckAction);
    m_ui->CheckPlay->setChecked(settings.CheckPlay);
    m_ui->CheckReplay->setChecked(settings.CheckReplay);
    m_ui->CheckPopo->setChecked(settings.CheckPopo);
    m_ui->CheckTime->setChecked(settings.CheckTime);
    m_ui->CloseTime->setTime(settings.CloseTime);
    m_ui->Action->setCurrentIndex(choiceIndex(settings.Action));
    m_ui->closeAction->setCurrentIndex(choiceIndex(settings.CloseAction));
    m_ui->LogClean->setText(QString::number(settings.LogClean));
    m_ui->HotKey->setHotKey(0, 0);
}

ConfigSettings OptionsDialog::values() const
{
    ConfigSettings settings;
    settings.CheckAction = m_ui->CheckAction->isChecked();
    settings.CheckPlay = m_ui->CheckPlay->isChecked();
    settings.CheckReplay = m_ui->CheckReplay->isChecked();
    settings.CheckPopo = m_ui->CheckPopo->isChecked();
    settings.CheckTime = m_ui->CheckTime->isChecked();
    settings.Action = m_ui->Action->currentIndex();
    settings.CloseAction = m_ui->closeAction->currentIndex();
    settings.CloseTime = m_ui->CloseTime->time();
    settings.LogClean = numberOr(m_ui->LogClean->text(), 4);
    return settings;
}

void OptionsDialog::onHideClicked()
{
    m_bossKeyCode = m_ui->HotKey->hotKeyCode();
    m_bossKeyModifiers = m_ui->HotKey->hotKeyModifiers();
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
