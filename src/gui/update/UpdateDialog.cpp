#include "gui/update/UpdateDialog.h"

#include "core/HandOver.h"
#include "core/ShownText.h"
#include "gui/widgets/BrowserPane.h"
#include "gui/widgets/MessageBox.h"
#include "platform/DataRoot.h"
#include "ui_UpdateDialog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <memory>

namespace {

const QString Caption = QStringLiteral("提示");

void tell(QWidget* parent, const QString& text)
{
    MessageBox::information(parent, Caption, text);
}

// The progress row keeps its place while hidden, so nothing moves when it appears.
template <typename W> W* keepPlaceWhenHidden(W* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
    return widget;
}

} // namespace

UpdateDialog::~UpdateDialog() = default;

UpdateDialog::UpdateDialog(const HostSettings& hosts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_hosts(hosts), m_ui(std::make_unique<Ui::UpdateDialog>())
{
    m_ui->setupUi(this);
    keepPlaceWhenHidden(m_ui->LabelProgress);
    keepPlaceWhenHidden(m_ui->DownProgress);
    connect(m_ui->ButtonDown, &QPushButton::clicked, this, &UpdateDialog::onDownloadClicked);
    connect(m_ui->ButtonCancel, &QPushButton::clicked, this, &UpdateDialog::reject);

    m_updateWeb =
        BrowserPane::open(m_ui->UpdateWebPane, QUrl(updateAddress(m_hosts, QStringLiteral("/tallo_update.html"))),
                          QStringLiteral("UpdateWeb"));
    m_ui->LabelProgress->hide();
    m_ui->DownProgress->hide();

    m_updateSource = new QLabel(this);
    m_updateSource->setObjectName(QStringLiteral("UpdateSource"));
    m_updateSource->setWordWrap(true);
    m_updateSource->setTextFormat(Qt::PlainText);
    m_updateSource->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_updateSource->hide();
    m_ui->InfoLayout->insertWidget(1, m_updateSource);
    setProgram(DataRoot::programFile(), QCoreApplication::arguments().mid(1));
}

void UpdateDialog::setDescriptor(const UpdateCheckResult& descriptor)
{
    m_downloadUrl = updateAddress(m_hosts, QStringLiteral("/mq/") + descriptor.FileUrl);
    m_downloadFile = descriptor.FileUrl;
    m_ui->SoftVersion->setText(QStringLiteral(TALLO_VERSION_TEXT));
    m_ui->NewVersion->setText(cutShownText(descriptor.FileVer));
    m_fileMd5 = descriptor.FileMd5;
    m_newVersionText = descriptor.FileVer;
    showPlacement();
}

void UpdateDialog::setProgram(const QString& programFile, const QStringList& arguments)
{
    m_programFile = programFile;
    m_arguments = arguments;
    showPlacement();
}

bool UpdateDialog::offersDownload() const
{
    return DataRoot::placementOf(m_programFile) == DataRoot::Placement::Portable;
}

// An installed program is its package's or its install prefix's: downloading over it would leave the
// package's records wrong (or fail for want of rights), so the dialog names where the new version is.
void UpdateDialog::showPlacement()
{
    const DataRoot::Placement placement = DataRoot::placementOf(m_programFile);
    const bool portable = placement == DataRoot::Placement::Portable;
    m_ui->ButtonDown->setVisible(portable);
    m_updateSource->setVisible(!portable);
    if (portable)
        return;
    const QString version = oneLineText(cutShownText(m_newVersionText));
    const QString address = oneLineText(cutShownText(m_downloadUrl));
    const QFileInfo program(m_programFile);
    QString text;
    if (placement == DataRoot::Placement::ReadOnlyFolder) {
        text = QStringLiteral("本程序所在的文件夹 %1 不能写入，不在这里更新。新版本 %2 的程序文件在 %3，"
                              "请下载后替换 %4。")
                   .arg(program.absolutePath(), version, address, program.absoluteFilePath());
    } else if (program.absoluteFilePath().startsWith(QStringLiteral("/usr/"))) {
        text = QStringLiteral("本程序由软件包安装在 %1，不在这里更新。新版本 %2 来自 Tallo 的软件包"
                              "（程序文件在 %3），请用新版本的软件包更新：sudo apt install ./tallo_%2_amd64.deb")
                   .arg(program.absolutePath(), version, address);
    } else {
        const QString prefix = QFileInfo(program.absolutePath()).absolutePath();
        text = QStringLiteral("本程序安装在 %1，不在这里更新。新版本 %2 的程序文件在 %3，"
                              "请用安装它的方式装上新版本：cmake --install build --prefix %1")
                   .arg(prefix, version, address);
    }
    m_updateSource->setText(text);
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

void UpdateDialog::onDownloadClicked()
{
    if (m_downloading || !offersDownload())
        return;
    setResult(0);
    m_downloading = true;
    m_ui->ButtonDown->setEnabled(false);
    m_ui->ButtonCancel->setEnabled(false);

    // The transfer runs on its own thread so the dialog keeps painting; each progress event is
    // carried out here before the transfer goes on, so they arrive in order and never after the end.
    const UiHandOver ui(this);
    UpdateDownloadEvents events;
    events.begin = [&](qint64 total) { ui.run([&] { onTransferBegun(total); }); };
    events.progress = [&](qint64 bytes) { ui.run([&] { onTransferProgress(bytes); }); };
    UpdateDownloadResult result;
    const QString fileUrl = m_downloadFile;
    const QString programFile = m_programFile;
    const QString fileMd5 = m_fileMd5;
    std::unique_ptr<QThread> transfer(QThread::create([&] {
        // An exception must not leave the thread (it would end the program); it is a failed update.
        try {
            result = replaceProgramFile(m_hosts, fileUrl, programFile, fileMd5, events);
        } catch (...) {
            result.outcome = UpdateDownloadResult::Failed;
        }
    }));
    transfer->start();
    UiHandOver::waitFor([&] { return transfer->isFinished(); }, transfer.get(), &QThread::finished);
    transfer->wait();

    m_downloading = false;
    m_ui->ButtonDown->setEnabled(true);
    m_ui->ButtonCancel->setEnabled(true);
    switch (result.outcome) {
    case UpdateDownloadResult::Done:
        // The new program takes over: only when it has started is the update a success.
        if (QProcess::startDetached(m_programFile, m_arguments))
            tell(this, QStringLiteral("Tallo提示:软件更新成功。"));
        else
            tell(this, QStringLiteral("Tallo提示:新版本已替换 %1，但无法启动它，请手动启动。").arg(m_programFile));
        accept();
        break;
    case UpdateDownloadResult::WrongDigest:
        tell(this, QStringLiteral("Tallo提示:") + result.error);
        QDialog::reject();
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

void UpdateDialog::onTransferBegun(qint64 total)
{
    m_ui->LabelProgress->show();
    m_ui->DownProgress->show();
    m_ui->LabelProgress->repaint();
    m_ui->DownProgress->repaint();
    // The transfer refuses anything near the int range of the bar, so the size fits.
    m_ui->DownProgress->setRange(0, int(total));
    m_ui->DownProgress->setValue(0);
}

void UpdateDialog::onTransferProgress(qint64 bytes)
{
    m_ui->LabelProgress->show();
    m_ui->DownProgress->show();
    if (m_ui->DownProgress->maximum() > 0)
        m_ui->DownProgress->setValue(int(qMin<qint64>(bytes, m_ui->DownProgress->maximum())));
}

void showUpdateEnd(const UpdateCheckResult& result, const HostSettings& hosts, QWidget* parent)
{
    switch (result.outcome) {
    case UpdateCheckResult::Current:
    case UpdateCheckResult::OtherBuild: // nothing newer: nothing to offer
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
