#pragma once

#include "settings/Settings.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TimingDialog;
}

// The timing dialog ("摩天大楼时间设置").
class TimingDialog : public QDialog {
    Q_OBJECT
public:
    explicit TimingDialog(QWidget* parent = nullptr);
    ~TimingDialog() override;

    void fill(const TimeSettings& settings);
    // The five edits read as integers, each with its own fallback when empty or not a number.
    TimeSettings values() const;

private:
    std::unique_ptr<Ui::TimingDialog> m_ui;
};

// The "时间设置" menu (and Start before the timing file exists): the timing dialog started from
// the file; a confirmed dialog sets the record and writes the file at once.
void showTimingDialog(const QString& qq, SettingsHolder<TimeSettings>& settings, QWidget* parent);
