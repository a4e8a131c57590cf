#pragma once

#include "notify/NotifySettings.h"

#include <QWidget>

#include <memory>

class NotifySender;
class QCheckBox;
namespace Ui {
class NotifyPage;
}

// The options' page for messages to the user away from the machine: the channels of notify.xml (webhooks
// with their presets, mails) and the rules, with a 测试 button that sends a Test message to the channels
// as edited, on the sender's own thread, and shows what became of it.
class NotifyPage : public QWidget {
    Q_OBJECT
public:
    explicit NotifyPage(QWidget* parent = nullptr);
    ~NotifyPage() override;

    void setSettings(const NotifySettings& settings);
    // The page's channels and rules; a password typed in is protected here (DataProtection) and the
    // typed text forgotten. Empty on failure, with the reason.
    std::optional<NotifySettings> settings(QString* error = nullptr);

signals:
    // The 测试 button's messages have been tried at every channel.
    void testFinished();

private slots:
    void onChannelChanged(int row);
    void onAddWebhookClicked();
    void onAddMailClicked();
    void onRemoveClicked();
    void onPresetChanged(int index);
    void onTestClicked();

private:
    // The form's fields copied into the current channel, and back.
    void storeCurrent();
    void showChannel(int row);
    void refreshLabels();
    QList<std::pair<MessageEvent, QCheckBox*>> eventBoxes() const;

    std::unique_ptr<Ui::NotifyPage> m_ui;
    QList<ChannelSettings> m_channels;
    QStringList m_typedPasswords; // per channel: a password typed since the page was filled, or empty
    MessageRules m_rules;
    int m_current = -1;
    std::unique_ptr<NotifySender> m_testSender;
    QStringList m_testResults;
};

// The "消息通知" dialog: the page for the data folder's notify.xml, saved when confirmed. A file that
// cannot be used is named in a message box, and the page starts empty.
void showNotifyDialog(QWidget* parent);
