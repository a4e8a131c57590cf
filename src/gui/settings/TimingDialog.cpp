#include "gui/settings/TimingDialog.h"

#include "gui/widgets/DialogFrame.h"
#include "gui/widgets/DigitKeyFilter.h"
#include "gui/widgets/MessageBox.h"
#include "settings/SettingsFiles.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* numberEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFixedWidth(48);
    DigitKeyFilter::install(edit);
    return edit;
}

QLabel* note(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    return label;
}

} // namespace

TimingDialog::TimingDialog(QWidget* parent) : QDialog(parent)
{
    DialogFrame::apply(this, QStringLiteral("摩天大楼时间设置"));
    setObjectName(QStringLiteral("FormTimeSet"));

    auto* group = new QGroupBox(QStringLiteral("挂机设置"), this);
    group->setObjectName(QStringLiteral("GroupTime"));
    m_timeAction = numberEdit(group, "TimeAction");
    m_timeScan = numberEdit(group, "TimeScan");
    m_scanNum = numberEdit(group, "ScanNum");
    m_timeSleep = numberEdit(group, "TimeSleep");
    m_timeNext = numberEdit(group, "TimeNext");

    auto* rows = new QVBoxLayout(group);
    const auto row = [&](std::initializer_list<QWidget*> widgets) {
        auto* line = new QHBoxLayout;
        for (QWidget* widget : widgets)
            line->addWidget(widget);
        line->addStretch();
        rows->addLayout(line);
    };
    const auto text = [group](const QString& caption) { return new QLabel(caption, group); };
    row({text(QStringLiteral("执行间隔：")), m_timeAction, text(QStringLiteral("秒。")),
         note(group, QStringLiteral("(两个基本操作之间的间隔)"))});
    row({text(QStringLiteral("扫描间隔：")), m_timeScan, text(QStringLiteral("秒。")),
         note(group, QStringLiteral("(两个好友之间的扫描间隔)"))});
    row({text(QStringLiteral("每扫描好友")), m_scanNum, text(QStringLiteral("个之后，休息")), m_timeSleep,
         text(QStringLiteral("秒。"))});
    row({text(QStringLiteral("每个好友的查询间距时间")), m_timeNext, text(QStringLiteral("分钟。"))});

    auto* ok = new QPushButton(QStringLiteral("设置"), this);
    ok->setObjectName(QStringLiteral("ButtonOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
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

void TimeSetMenuClick(const QString& qq, SettingsHolder<TimeSettings>& settings, QWidget* parent)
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
