#include "gui/settings/NotifyPage.h"

#include "gui/widgets/MessageBox.h"
#include "notify/NotifySender.h"
#include "notify/WebhookRequest.h"
#include "platform/DataProtection.h"
#include "platform/DataRoot.h"
#include "ui_NotifyPage.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int WebhookFormIndex = 0;
constexpr int MailFormIndex = 1;

QStringList lines(const QString& text)
{
    QStringList kept;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            kept.append(line.trimmed());
    }
    return kept;
}

ChannelSettings::Security securityAt(int index)
{
    return index == 1   ? ChannelSettings::Security::Tls
           : index == 2 ? ChannelSettings::Security::None
                        : ChannelSettings::Security::StartTls;
}

int securityIndex(ChannelSettings::Security security)
{
    return security == ChannelSettings::Security::Tls ? 1 : security == ChannelSettings::Security::None ? 2 : 0;
}

} // namespace

NotifyPage::NotifyPage(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::NotifyPage>())
{
    m_ui->setupUi(this);
    m_ui->Preset->addItem(QStringLiteral("自定义"), QString());
    for (const QString& preset : Webhook::presetNames())
        m_ui->Preset->addItem(preset, preset);
    connect(m_ui->Channels, &QListWidget::currentRowChanged, this, &NotifyPage::onChannelChanged);
    connect(m_ui->ButtonAddWebhook, &QPushButton::clicked, this, &NotifyPage::onAddWebhookClicked);
    connect(m_ui->ButtonAddMail, &QPushButton::clicked, this, &NotifyPage::onAddMailClicked);
    connect(m_ui->ButtonRemove, &QPushButton::clicked, this, &NotifyPage::onRemoveClicked);
    connect(m_ui->Preset, &QComboBox::currentIndexChanged, this, &NotifyPage::onPresetChanged);
    connect(m_ui->ButtonTest, &QPushButton::clicked, this, &NotifyPage::onTestClicked);
    setSettings(NotifySettings{});
}

// The test sender is stopped first: it gives up what it still sends, and calls nothing after.
NotifyPage::~NotifyPage() = default;

QList<std::pair<MessageEvent, QCheckBox*>> NotifyPage::eventBoxes() const
{
    return {
        {MessageEvent::PictureCodeWanted, m_ui->EventPictureCode},
        {MessageEvent::SignInRefused, m_ui->EventSignInRefused},
        {MessageEvent::PlayStopped, m_ui->EventPlayStopped},
        {MessageEvent::NetworkGone, m_ui->EventNetworkGone},
        {MessageEvent::NetworkBack, m_ui->EventNetworkBack},
        {MessageEvent::UpdateRequired, m_ui->EventUpdateRequired},
        {MessageEvent::DailySummary, m_ui->EventDailySummary},
    };
}

void NotifyPage::setSettings(const NotifySettings& settings)
{
    m_channels = settings.channels;
    m_typedPasswords = QStringList(QList<QString>(m_channels.size()));
    m_rules = settings.rules;
    for (const auto& [event, box] : eventBoxes())
        box->setChecked(m_rules.isOn(event));
    m_ui->NetworkGoneMinutes->setValue(m_rules.networkGoneMinutes);
    m_ui->SummaryHour->setValue(m_rules.summaryHour);
    m_ui->DashboardUrl->setText(m_rules.dashboardUrl);
    m_current = -1;
    m_ui->Channels->clear();
    for (const ChannelSettings& channel : std::as_const(m_channels))
        m_ui->Channels->addItem(NotifySender::labelOf(channel));
    m_ui->Channels->setCurrentRow(m_channels.isEmpty() ? -1 : 0);
    showChannel(m_ui->Channels->currentRow());
}

std::optional<NotifySettings> NotifyPage::settings(QString* error)
{
    storeCurrent();
    NotifySettings made;
    for (qsizetype i = 0; i < m_channels.size(); ++i) {
        ChannelSettings channel = m_channels[i];
        if (channel.kind == ChannelSettings::Kind::Mail && !m_typedPasswords[i].isEmpty()) {
            QString why;
            channel.password = DataProtection::protect(m_typedPasswords[i].toUtf8(), &why);
            if (channel.password.isEmpty()) {
                if (error)
                    *error = QStringLiteral("密码无法加密保存：%1").arg(why);
                return std::nullopt;
            }
        }
        QString why;
        if (!NotifyFile::isUsable(channel, &why)) {
            if (error)
                *error = QStringLiteral("%1：%2").arg(NotifySender::labelOf(channel), why);
            return std::nullopt;
        }
        made.channels.append(channel);
    }
    made.rules.enabled.clear();
    for (const auto& [event, box] : eventBoxes()) {
        if (box->isChecked())
            made.rules.enabled.append(event);
    }
    made.rules.networkGoneMinutes = m_ui->NetworkGoneMinutes->value();
    made.rules.summaryHour = m_ui->SummaryHour->value();
    made.rules.dashboardUrl = m_ui->DashboardUrl->text().trimmed();
    return made;
}

void NotifyPage::storeCurrent()
{
    if (m_current < 0 || m_current >= m_channels.size())
        return;
    ChannelSettings& channel = m_channels[m_current];
    if (channel.kind == ChannelSettings::Kind::Mail) {
        channel.name = m_ui->MailName->text().trimmed();
        channel.host = m_ui->Host->text().trimmed();
        channel.port = m_ui->Port->value();
        channel.security = securityAt(m_ui->Security->currentIndex());
        channel.from = m_ui->From->text().trimmed();
        channel.to.clear();
        for (const QString& to :
             m_ui->To->text().split(QRegularExpression(QStringLiteral("[,;，；\\s]+")), Qt::SkipEmptyParts))
            channel.to.append(to);
        channel.user = m_ui->User->text();
        if (!m_ui->Password->text().isEmpty())
            m_typedPasswords[m_current] = m_ui->Password->text();
        if (channel.user.isEmpty()) {
            channel.password.clear();
            m_typedPasswords[m_current].clear();
        } else if (!m_typedPasswords[m_current].isEmpty() && channel.password.isEmpty()) {
            // Stands for the typed password until settings() protects it, so the channel reads as usable.
            channel.password = QStringLiteral("*");
        }
    } else {
        channel.name = m_ui->WebhookName->text().trimmed();
        channel.preset = m_ui->Preset->currentData().toString();
        channel.key = m_ui->Key->text().trimmed();
        channel.chat = m_ui->Chat->text().trimmed();
        channel.server = m_ui->Server->text().trimmed();
        channel.url = m_ui->Url->text().trimmed();
        channel.method = m_ui->Method->currentText();
        channel.contentType = m_ui->ContentType->currentText().trimmed();
        channel.headers = lines(m_ui->Headers->toPlainText());
        channel.body = m_ui->Body->toPlainText();
    }
}

void NotifyPage::showChannel(int row)
{
    m_current = row;
    const bool any = row >= 0 && row < m_channels.size();
    m_ui->ChannelForms->setEnabled(any);
    m_ui->ButtonRemove->setEnabled(any);
    if (!any)
        return;
    const ChannelSettings& channel = m_channels[row];
    if (channel.kind == ChannelSettings::Kind::Mail) {
        m_ui->ChannelForms->setCurrentIndex(MailFormIndex);
        m_ui->MailName->setText(channel.name);
        m_ui->Host->setText(channel.host);
        m_ui->Port->setValue(channel.port);
        m_ui->Security->setCurrentIndex(securityIndex(channel.security));
        m_ui->From->setText(channel.from);
        m_ui->To->setText(channel.to.join(QStringLiteral(", ")));
        m_ui->User->setText(channel.user);
        m_ui->Password->clear();
        m_ui->Password->setPlaceholderText(channel.password.isEmpty() ? QString()
                                                                      : QStringLiteral("（已保存，不改则留空）"));
        return;
    }
    m_ui->ChannelForms->setCurrentIndex(WebhookFormIndex);
    m_ui->WebhookName->setText(channel.name);
    const int preset =
        m_ui->Preset->findData(Webhook::presetNames().contains(channel.preset, Qt::CaseInsensitive)
                                   ? Webhook::presetNames().filter(channel.preset, Qt::CaseInsensitive).value(0)
                                   : QString());
    {
        const QSignalBlocker blocker(m_ui->Preset);
        m_ui->Preset->setCurrentIndex(std::max(0, preset));
    }
    m_ui->Key->setText(channel.key);
    m_ui->Chat->setText(channel.chat);
    m_ui->Server->setText(channel.server);
    m_ui->Url->setText(channel.url);
    m_ui->Method->setCurrentText(channel.method);
    m_ui->ContentType->setCurrentText(channel.contentType);
    m_ui->Headers->setPlainText(channel.headers.join(QLatin1Char('\n')));
    m_ui->Body->setPlainText(channel.body);
    onPresetChanged(m_ui->Preset->currentIndex());
}

void NotifyPage::refreshLabels()
{
    for (qsizetype i = 0; i < m_channels.size(); ++i) {
        if (QListWidgetItem* item = m_ui->Channels->item(static_cast<int>(i)))
            item->setText(NotifySender::labelOf(m_channels[i]));
    }
}

void NotifyPage::onChannelChanged(int row)
{
    storeCurrent();
    refreshLabels();
    showChannel(row);
}

void NotifyPage::onAddWebhookClicked()
{
    storeCurrent();
    ChannelSettings channel;
    channel.preset = Webhook::presetNames().value(0);
    m_channels.append(channel);
    m_typedPasswords.append(QString());
    m_current = -1;
    m_ui->Channels->addItem(NotifySender::labelOf(channel));
    m_ui->Channels->setCurrentRow(static_cast<int>(m_channels.size() - 1));
}

void NotifyPage::onAddMailClicked()
{
    storeCurrent();
    ChannelSettings channel;
    channel.kind = ChannelSettings::Kind::Mail;
    m_channels.append(channel);
    m_typedPasswords.append(QString());
    m_current = -1;
    m_ui->Channels->addItem(NotifySender::labelOf(channel));
    m_ui->Channels->setCurrentRow(static_cast<int>(m_channels.size() - 1));
}

void NotifyPage::onRemoveClicked()
{
    const int row = m_ui->Channels->currentRow();
    if (row < 0 || row >= m_channels.size())
        return;
    m_current = -1; // the form's fields belong to the channel going away
    m_channels.removeAt(row);
    m_typedPasswords.removeAt(row);
    delete m_ui->Channels->takeItem(row);
    showChannel(m_ui->Channels->currentRow());
}

void NotifyPage::onPresetChanged(int index)
{
    const QString preset = m_ui->Preset->itemData(index).toString();
    const bool own = preset.isEmpty();
    for (QWidget* field : {static_cast<QWidget*>(m_ui->Url), static_cast<QWidget*>(m_ui->Method),
                           static_cast<QWidget*>(m_ui->ContentType), static_cast<QWidget*>(m_ui->Headers),
                           static_cast<QWidget*>(m_ui->Body)})
        field->setEnabled(own);
    m_ui->Key->setEnabled(!own);
    m_ui->Chat->setEnabled(Webhook::presetNeedsChat(preset));
    m_ui->Server->setEnabled(!own);
    m_ui->Server->setPlaceholderText(own                                  ? QString()
                                     : Webhook::presetNeedsServer(preset) ? QStringLiteral("必填：自己的服务器地址")
                                                                          : Webhook::presetDefaultServer(preset));
}

void NotifyPage::onTestClicked()
{
    QString error;
    const std::optional<NotifySettings> edited = settings(&error);
    if (!edited) {
        m_ui->TestResult->setText(error);
        return;
    }
    if (edited->channels.isEmpty()) {
        m_ui->TestResult->setText(QStringLiteral("还没有通知渠道。"));
        return;
    }
    // What the button protected is kept, so a second click does not protect the same password again.
    m_channels = edited->channels;
    m_typedPasswords = QStringList(QList<QString>(m_channels.size()));

    m_testSender.reset(); // an earlier test still sending is given up
    m_testResults.clear();
    m_ui->TestResult->setText(QStringLiteral("正在发送测试消息…"));
    m_ui->ButtonTest->setEnabled(false);
    const int count = static_cast<int>(edited->channels.size());
    // One try each: the user waits for the answer, and tries again with the button.
    NotifyTiming timing;
    timing.backOffMs.clear();
    m_testSender = std::make_unique<NotifySender>(edited->channels, edited->rules, NotifySender::LogLine{}, timing);
    QPointer<NotifyPage> page(this);
    m_testSender->setDelivered([page, count](const NotifySender::Delivery& delivery) {
        const QString line = delivery.sent ? QStringLiteral("%1：已发送").arg(delivery.label)
                                           : QStringLiteral("%1：失败（%2）").arg(delivery.label, delivery.error);
        QMetaObject::invokeMethod(
            page,
            [page, line, count] {
                if (!page)
                    return;
                page->m_testResults.append(line);
                page->m_ui->TestResult->setText(page->m_testResults.join(QLatin1Char('\n')));
                if (page->m_testResults.size() == count) {
                    page->m_ui->ButtonTest->setEnabled(true);
                    emit page->testFinished();
                }
            },
            Qt::QueuedConnection);
    });
    Message message;
    message.event = MessageEvent::Test;
    message.title = QStringLiteral("Tallo 测试消息");
    message.text = QStringLiteral("这是一条测试消息：收到它，说明这个通知渠道可以用。");
    message.link = edited->rules.dashboardUrl;
    m_testSender->post(message);
}

void showNotifyDialog(QWidget* parent)
{
    const QString path = NotifyFile::path(DataRoot::path());
    QString error;
    std::optional<NotifySettings> loaded = NotifyFile::load(path, &error);
    if (!loaded) {
        MessageBox::information(parent, QStringLiteral("提示"), error);
        loaded = NotifySettings{};
    }
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("消息通知"));
    auto* page = new NotifyPage(&dialog);
    page->setSettings(*loaded);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确认"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(page);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, page, path] {
        QString why;
        const std::optional<NotifySettings> edited = page->settings(&why);
        if (!edited || !NotifyFile::save(*edited, path, &why)) {
            MessageBox::information(&dialog, QStringLiteral("提示"), why);
            return;
        }
        dialog.accept();
    });
    dialog.exec();
}
