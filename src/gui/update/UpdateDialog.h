#pragma once

#include "gui/update/AboutDialog.h"
#include "net/HostSettings.h"
#include "update/UpdateCheck.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QLabel;

namespace Ui {
class UpdateDialog;
}

// The update dialog: shows the running and the newest version. A portable program (a folder of its
// own) downloads the newest program file over its own, takes it only when its MD5 is the descriptor's,
// and starts it; an installed one says where the new version comes from and leaves itself alone. It
// is opened for one decision; afterwards the program ends.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateDialog(const HostSettings& hosts, QWidget* parent = nullptr);
    ~UpdateDialog() override;

    // What CheckUpdate fills in before showing the dialog.
    void setDescriptor(const UpdateCheckResult& descriptor);
    // The program file the update replaces and the arguments it is started again with (by default the
    // running program's own).
    void setProgram(const QString& programFile, const QStringList& arguments);
    // Whether the dialog offers the download (a portable program) or says where the update comes from.
    bool offersDownload() const;

    QString downloadUrl() const { return m_downloadUrl; } // full address of the new program file
    // FileUrl as the descriptor gives it; only its last name component is used.
    QString downloadFile() const { return m_downloadFile; }

    bool downloading() const { return m_downloading; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onDownloadClicked();

private:
    void onTransferBegun(qint64 total);
    void onTransferProgress(qint64 bytes);
    void showPlacement();

    HostSettings m_hosts;
    QString m_downloadUrl;
    QString m_downloadFile;
    QString m_newVersionText;
    QString m_fileMd5;
    QString m_programFile;
    QStringList m_arguments;
    bool m_downloading = false;
    std::unique_ptr<Ui::UpdateDialog> m_ui;
    QWidget* m_updateWeb = nullptr;   // absent where the browser cannot run
    QLabel* m_updateSource = nullptr; // where an installed program's update comes from
};

// The end of an update check that did not find the program current: the update dialog (modal)
// when a newer build is published, the failure message when the descriptor could not be had.
// Nothing for a current program. The caller ends the program afterwards.
void showUpdateEnd(const UpdateCheckResult& result, const HostSettings& hosts, QWidget* parent);
