#pragma once

#include "update/MakerInfo.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>

namespace Ui {
class AboutDialog;
}

// The About box: program name, version and how to reach its maker.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // How addresses are handed to the desktop; tests put a recorder here so nothing is launched.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void setUrlOpener(UrlOpener opener); // empty: the desktop's default handler

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onEmailEntered();
    void onEmailLeft();
    void onEmailClicked();
    void onWebSiteEntered();
    void onWebSiteLeft();
    void onWebSiteClicked();

    MakerInfo m_maker;
    std::unique_ptr<Ui::AboutDialog> m_ui;
};
