#include "gui/settings/TimingDialog.h"

#include "gui/widgets/DialogFrame.h"
#include "gui/widgets/DigitKeyFilter.h"
#include "gui/widgets/MessageBox.h"
#include "settings/SettingsFiles.h"
#include "ui_TimingDialog.h"

#include <QLineEdit>
#include <QPushButton>

TimingDialog::TimingDialog(QWidget* parent) : QDialog(parent)
{
    Ui::TimingDialog form;
    form.setupUi(this);
    DialogFrame::apply(this);
    m_timeAction = form.TimeAction;
    m_timeScan = form.TimeScan;
    m_scanNum = form.ScanNum;
    m_timeSleep = form.TimeSleep;
    m_timeNext = form.TimeNext;
    for (QLineEdit* edit : {m_timeAction, m_timeScan, m_scanNum, m_timeSleep, m_timeNext})
        DigitKeyFilter::install(edit);
    connect(form.ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(form.ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TimingDialog::fill(const TimeSettings& settings)
{
    m_timeAction->setText(QString::number(settings.TimeAction));
    m_timeSleep->setText(QString::number(settings.TimeSleep));
    m_timeScan->setText(QString::number(settings.TimeScan));
    m_timeNext->setText(QString::number(settings.TimeNext));
    m_scanNum->setText(QString::number(settings.ScanNum));
}

TimeSettings TimingDialog::values() const
{
    TimeSettings settings;
    settings.TimeAction = NumberOr(m_timeAction->text(), 4);
    settings.TimeScan = NumberOr(m_timeScan->text(), 10);
    // Deliberately not the 300 of a missing file: an emptied edit means a short rest.
    settings.TimeSleep = NumberOr(m_timeSleep->text(), 90);
    settings.TimeNext = NumberOr(m_timeNext->text(), 90);
    settings.ScanNum = NumberOr(m_scanNum->text(), 80);
    return settings;
}

void showTimingDialog(const QString& qq, SettingsHolder<TimeSettings>& settings, QWidget* parent)
{
    if (qq.isEmpty())
        return;
    TimingDialog dialog(parent);
    settings.set(SettingsFiles::LoadTimeSettings(qq));
    dialog.fill(settings.get());
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings.set(dialog.values());
    QString error;
    if (!SettingsFiles::SaveTimeSettings(qq, settings.get(), &error))
        MessageBox::information(parent, QStringLiteral("提示"),
                                error.isEmpty() ? QStringLiteral("Tallo提示您：时间设置保存失败。") : error);
}
