#pragma once

#include "game/HostSettings.h"
#include "gui/update/AboutDialog.h"
#include "update/UpdateCheck.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The update dialog: shows the running and the newest version and downloads the newest program
// file into the program folder. It is opened for one decision; afterwards the program ends.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateDialog(const HostSettings& hosts, QWidget* parent = nullptr);

    // What CheckUpdate fills in before showing the dialog.
    void setDescriptor(const UpdateCheckResult& descriptor);

    QString DownloadUrl;  // full address of the new program file
    QString DownloadFile; // FileUrl as the descriptor gives it; only its last name component is used

    void ButtonDownClick();
    void HTTPWorkBegin(qint64 total);
    void HTTPWork(qint64 bytes);
    void HTTPWorkEnd();

    bool downloading() const { return m_downloading; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();

    HostSettings m_hosts;
    bool m_downloading = false;
    QLabel* SoftVersion = nullptr;
    QLabel* NewVersion = nullptr;
    QWidget* m_webPane = nullptr;
    QWidget* UpdateWeb = nullptr; // absent where the browser cannot run
    QLabel* LabelProgress = nullptr;
    QProgressBar* DownProgress = nullptr;
    QPushButton* ButtonDown = nullptr;
    QPushButton* ButtonCancel = nullptr;
};

// The end of an update check that did not find the program current: the update dialog (modal)
// when a newer build is published, the failure message when the descriptor could not be had.
// Nothing for a current program. The caller ends the program afterwards.
void ShowUpdateEnd(const UpdateCheckResult& result, const HostSettings& hosts, QWidget* parent);
