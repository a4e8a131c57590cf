#include "gui/update/AboutDialog.h"

#include "ui_AboutDialog.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace {

AboutDialog::UrlOpener& urlOpener()
{
    static AboutDialog::UrlOpener opener;
    return opener;
}

void openUrl(const QUrl& url)
{
    if (const auto& opener = urlOpener())
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

void AboutDialog::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

AboutDialog::~AboutDialog() = default;

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      m_maker(MakerInfo::defaults()), m_ui(std::make_unique<Ui::AboutDialog>())
{
    m_ui->setupUi(this);
    const QPixmap picture(QStringLiteral(":/tallo/tallo.png"));
    if (!picture.isNull())
        m_ui->SoftIcon->setPixmap(picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_ui->SoftVersion->setText(QStringLiteral(TALLO_VERSION_TEXT));
    m_ui->SoftAuthor->setText(m_maker.SoftAuthor);
    m_ui->SoftEmail->setText(m_maker.SoftEmail);
    m_ui->SoftWebSite->setText(m_maker.SoftWebSite);
    m_ui->SoftEmail->installEventFilter(this);
    m_ui->SoftWebSite->installEventFilter(this);
    connect(m_ui->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::showEvent(QShowEvent* event)
{
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event)
{
    const bool email = watched == m_ui->SoftEmail;
    if (!email && watched != m_ui->SoftWebSite)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        email ? onEmailEntered() : onWebSiteEntered();
        break;
    case QEvent::Leave:
        email ? onEmailLeft() : onWebSiteLeft();
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            email ? onEmailClicked() : onWebSiteClicked();
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void AboutDialog::onEmailEntered()
{
    setTextColor(m_ui->SoftEmail, Qt::red);
}

void AboutDialog::onEmailLeft()
{
    setTextColor(m_ui->SoftEmail, Qt::black);
}

void AboutDialog::onEmailClicked()
{
    openUrl(QUrl(QStringLiteral("mailto:") + m_maker.SoftEmail));
}

void AboutDialog::onWebSiteEntered()
{
    setTextColor(m_ui->SoftWebSite, Qt::red);
}

void AboutDialog::onWebSiteLeft()
{
    setTextColor(m_ui->SoftWebSite, Qt::black);
}

void AboutDialog::onWebSiteClicked()
{
    openUrl(QUrl(m_maker.SoftWebSite));
}
