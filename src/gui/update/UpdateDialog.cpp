#include "gui/update/UpdateDialog.h"

#include "core/HandOver.h"
#include "gui/widgets/BrowserPane.h"
#include "gui/widgets/MessageBox.h"
#include "platform/DataRoot.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString Caption = QStringLiteral("提示");

void tell(QWidget* parent, const QString& text)
{
    MessageBox::information(parent, Caption, text);
}

QLabel* keepPlaceWhenHidden(QLabel* label)
{
    QSizePolicy policy = label->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
    return label;
}

} // namespace

UpdateDialog::UpdateDialog(const HostSettings& hosts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_hosts(hosts)
{
    setObjectName(QStringLiteral("FormUpdate"));
    setWindowTitle(QStringLiteral("软件更新"));
    setFixedSize(392, 273);

    auto* info = new QGroupBox(QStringLiteral("软件信息"), this);
    info->setObjectName(QStringLiteral("SoftInfo"));
    SoftVersion = new QLabel(info);
    SoftVersion->setObjectName(QStringLiteral("SoftVersion"));
    NewVersion = new QLabel(info);
    NewVersion->setObjectName(QStringLiteral("NewVersion"));
    auto* versions = new QHBoxLayout;
    versions->addWidget(new QLabel(QStringLiteral("当前版本："), info));
    versions->addWidget(SoftVersion, 1);
    versions->addWidget(new QLabel(QStringLiteral("最新版本："), info));
    versions->addWidget(NewVersion, 1);

    m_webPane = new QWidget(info);
    m_webPane->setObjectName(QStringLiteral("UpdateWebPane"));
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->addLayout(versions);
    infoLayout->addWidget(m_webPane, 1);

    LabelProgress = keepPlaceWhenHidden(new QLabel(QStringLiteral("软件下载进度："), this));
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    DownProgress = new QProgressBar(this);
    DownProgress->setObjectName(QStringLiteral("DownProgress"));
    {
        QSizePolicy policy = DownProgress->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        DownProgress->setSizePolicy(policy);
    }
    auto* progress = new QHBoxLayout;
    progress->addWidget(LabelProgress);
    progress->addWidget(DownProgress, 1);

    ButtonDown = new QPushButton(QStringLiteral("下载"), this);
    ButtonDown->setObjectName(QStringLiteral("ButtonDown"));
    ButtonDown->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("取消"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ButtonDown, &QPushButton::clicked, this, &UpdateDialog::ButtonDownClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &UpdateDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonDown);
    buttons->addWidget(ButtonCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info, 1);
    layout->addLayout(progress);
    layout->addLayout(buttons);

    FormCreate();
}

void UpdateDialog::FormCreate()
{
    UpdateWeb = BrowserPane::open(m_webPane, QUrl(UpdateAddress(m_hosts, QStringLiteral("/tallo_update.html"))),
                                  QStringLiteral("UpdateWeb"));
    LabelProgress->hide();
    DownProgress->hide();
}

void UpdateDialog::setDescriptor(const UpdateCheckResult& descriptor)
{
    DownloadUrl = UpdateAddress(m_hosts, QStringLiteral("/mq/") + descriptor.FileUrl);
    DownloadFile = descriptor.FileUrl;
    SoftVersion->setText(QStringLiteral(TALLO_VERSION_TEXT));
    NewVersion->setText(descriptor.FileVer);
}

void UpdateDialog::showEvent(QShowEvent* event)
{
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void UpdateDialog::reject()
{
    // No way out while the file is being written: the dialog closes by itself when it is done.
    if (!m_downloading)
        QDialog::reject();
}

void UpdateDialog::ButtonDownClick()
{
    if (m_downloading)
        return;
    setResult(0);
    m_downloading = true;
    ButtonDown->setEnabled(false);
    ButtonCancel->setEnabled(false);

    // The transfer runs on its own thread so the dialog keeps painting; each progress event is
    // carried out here before the transfer goes on, so they arrive in order and never after the end.
    const UiHandOver ui(this);
    UpdateDownloadEvents events;
    events.begin = [&](qint64 total) { ui.run([&] { HTTPWorkBegin(total); }); };
    events.progress = [&](qint64 bytes) { ui.run([&] { HTTPWork(bytes); }); };
    events.end = [&] { ui.run([&] { HTTPWorkEnd(); }); };
    UpdateDownloadResult result;
    const QString fileUrl = DownloadFile;
    const QString folder = DataRoot::path();
    std::unique_ptr<QThread> transfer(QThread::create([&] {
        // An exception must not leave the thread (it would end the program); it is a failed update.
        try {
            result = DownloadUpdate(m_hosts, fileUrl, folder, events);
        } catch (...) {
            result.outcome = UpdateDownloadResult::Failed;
        }
    }));
    transfer->start();
    UiHandOver::waitFor([&] { return transfer->isFinished(); }, transfer.get(), &QThread::finished);
    transfer->wait();

    m_downloading = false;
    ButtonDown->setEnabled(true);
    ButtonCancel->setEnabled(true);
    switch (result.outcome) {
    case UpdateDownloadResult::Done:
        accept();
        break;
    case UpdateDownloadResult::CannotCreate:
        tell(this, QStringLiteral("Tallo提示:") + result.error);
        break;
    case UpdateDownloadResult::Failed:
        tell(this, QStringLiteral("Tallo提示:软件更新源错误，请稍候再试。"));
        QDialog::reject();
        break;
    }
}

void UpdateDialog::HTTPWorkBegin(qint64 total)
{
    LabelProgress->show();
    DownProgress->show();
    LabelProgress->repaint();
    DownProgress->repaint();
    // The transfer refuses anything near the int range of the bar, so the size fits.
    DownProgress->setRange(0, int(total));
    DownProgress->setValue(0);
}

void UpdateDialog::HTTPWork(qint64 bytes)
{
    LabelProgress->show();
    DownProgress->show();
    if (DownProgress->maximum() > 0)
        DownProgress->setValue(int(qMin<qint64>(bytes, DownProgress->maximum())));
}

void UpdateDialog::HTTPWorkEnd()
{
    tell(this, QStringLiteral("Tallo提示:软件更新成功。"));
}

void ShowUpdateEnd(const UpdateCheckResult& result, const HostSettings& hosts, QWidget* parent)
{
    switch (result.outcome) {
    case UpdateCheckResult::Current:
        return;
    case UpdateCheckResult::NotCurrent: {
        UpdateDialog dialog(hosts, parent);
        dialog.setDescriptor(result);
        dialog.exec();
        return;
    }
    case UpdateCheckResult::Failed:
        tell(parent, QStringLiteral("Tallo提示您：获取软件更新源失败。"));
        return;
    }
}
