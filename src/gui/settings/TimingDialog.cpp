#include "gui/settings/TimingDialog.h"

#include "gui/widgets/DialogFrame.h"
#include "gui/widgets/DigitKeyFilter.h"
#include "gui/widgets/MessageBox.h"
#include "settings/SettingsFiles.h"
#include "ui_TimingDialog.h"

#include <QLineEdit>
#include <QPushButton>

TimingDialog::~TimingDialog() = default;

TimingDialog::TimingDialog(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TimingDialog>())
{
    m_ui->setupUi(this);
    DialogFrame::apply(this);
    for (QLineEdit* edit : {m_ui->TimeAction, m_ui->TimeScan, m_ui->ScanNum, m_ui->TimeSleep, m_ui->TimeNext})
        DigitKeyFilter::install(edit);
    connect(m_ui->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TimingDialog::fill(const TimeSettings& settings)
{
    m_ui->TimeAction->setText(QString::number(settings.TimeAction));
    m_ui->TimeSleep->setText(QString::number(settings.TimeSleep));
    m_ui->TimeScan->setText(QString::number(settings.TimeScan));
    m_ui->TimeNext->setText(QString::number(settings.TimeNext));
    m_ui->ScanNum->setText(QString::number(settings.ScanNum));
}

TimeSettings TimingDialog::values() const
{
    TimeSettings settings;
    settings.TimeAction = numberOr(m_ui->TimeAction->text(), 4);
    settings.TimeScan = numberOr(m_ui->TimeScan->text(), 10);
    // Deliberately not the 300 of a missing file: an emptied edit means a short rest.
    settings.TimeSleep = numberOr(m_ui->TimeSleep->text(), 90);
    settings.TimeNext = numberOr(m_ui->TimeNext->text(), 90);
    settings.ScanNum = numberOr(m_ui->ScanNum->text(), 80);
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
