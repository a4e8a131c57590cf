#include "gui/settings/OptionsDialog.h"

#include "gui/settings/HotKeyEdit.h"
#include "gui/widgets/DialogFrame.h"
#include "gui/widgets/DigitKeyFilter.h"
#include "gui/widgets/MessageBox.h"
#include "platform/GlobalHotKey.h"
#include "platform/OsInfo.h"
#include "settings/SettingsFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

const QString FriendlyCaption = QStringLiteral("友情提示");

QComboBox* closeChoices(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems({QStringLiteral("关闭软件"), QStringLiteral("系统关机")});
    return box;
}

// Any value other than 0 means the second choice, so a value the list cannot show keeps its meaning.
int choiceIndex(qint32 value)
{
    return value == 0 ? 0 : 1;
}

template <typename T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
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
    DialogFrame::apply(this, QStringLiteral("软件设置"));
    setObjectName(QStringLiteral("FormConfig"));

    auto* captcha = named(new QGroupBox(QStringLiteral("验证码设置(暂时没有发现需要验证码)"), this), "GroupCaptcha");
    captcha->setEnabled(false);
    m_checkAction =
        named(new QCheckBox(QStringLiteral("如果三分钟不输入验证码，系统自动执行"), captcha), "CheckAction");
    m_action = closeChoices(captcha, "Action");
    m_checkPlay = named(new QCheckBox(QStringLiteral("播发声音"), captcha), "CheckPlay");
    m_checkPopo = named(new QCheckBox(QStringLiteral("托盘冒泡提示"), captcha), "CheckPopo");
    m_checkReplay =
        named(new QCheckBox(QStringLiteral("如果一分钟不输入验证码，系统重复执行"), captcha), "CheckReplay");
    auto* captchaLayout = new QVBoxLayout(captcha);
    auto* actionRow = new QHBoxLayout;
    actionRow->addWidget(m_checkAction);
    actionRow->addWidget(m_action);
    actionRow->addStretch();
    captchaLayout->addLayout(actionRow);
    auto* soundRow = new QHBoxLayout;
    soundRow->addWidget(m_checkPlay);
    soundRow->addWidget(m_checkPopo);
    soundRow->addStretch();
    captchaLayout->addLayout(soundRow);
    captchaLayout->addWidget(m_checkReplay);

    auto* other = named(new QGroupBox(QStringLiteral("其他设置"), this), "GroupOther");
    m_hotKey = named(new HotKeyEdit(other), "HotKey");
    m_buttonHide = named(new QPushButton(QStringLiteral("隐"), other), "ButtonHide");
    m_buttonHide->setFixedWidth(28);
    m_checkTime = named(new QCheckBox(other), "CheckTime");
    m_closeTime = named(new QTimeEdit(other), "CloseTime");
    m_closeTime->setDisplayFormat(Platform::LongTimeFormat());
    m_closeTime->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_closeAction = closeChoices(other, "closeAction");
    m_logClean = named(new QLineEdit(other), "LogClean");
    m_logClean->setFixedWidth(60);
    DigitKeyFilter::install(m_logClean);
    auto* otherLayout = new QVBoxLayout(other);
    auto* hotKeyRow = new QHBoxLayout;
    hotKeyRow->addWidget(new QLabel(QStringLiteral("软件热键设置："), other));
    hotKeyRow->addWidget(m_hotKey);
    hotKeyRow->addWidget(m_buttonHide);
    otherLayout->addLayout(hotKeyRow);
    auto* closeRow = new QHBoxLayout;
    closeRow->addWidget(m_checkTime);
    closeRow->addWidget(m_closeTime);
    closeRow->addWidget(new QLabel(QStringLiteral("执行："), other));
    closeRow->addWidget(m_closeAction);
    closeRow->addStretch();
    otherLayout->addLayout(closeRow);
    auto* logRow = new QHBoxLayout;
    logRow->addWidget(new QLabel(QStringLiteral("日志清理时间："), other));
    logRow->addWidget(m_logClean);
    logRow->addWidget(new QLabel(QStringLiteral("小时"), other));
    logRow->addStretch();
    otherLayout->addLayout(logRow);

    auto* ok = named(new QPushButton(QStringLiteral("确认"), this), "ButtonOk");
    auto* cancel = named(new QPushButton(QStringLiteral("取消"), this), "ButtonCancel");
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(captcha);
    layout->addWidget(other);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_buttonHide, &QPushButton::clicked, this, &OptionsDialog::ButtonHideClick);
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

void OptionsDialog::ButtonHideClick()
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

void MqSetClick(const QString& qq, SettingsHolder<ConfigSettings>& settings, QWidget* mainWindow, QSystemTrayIcon* tray)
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
