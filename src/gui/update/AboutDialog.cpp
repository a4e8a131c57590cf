#include "gui/update/AboutDialog.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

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

QLabel* valueLabel(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    setTextColor(label, Qt::black);
    return label;
}

} // namespace

void AboutDialog::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      m_maker(MakerInfo::defaults())
{
    setObjectName(QStringLiteral("FormVersion"));
    setWindowTitle(QStringLiteral("软件版本"));
    setFixedSize(352, 243);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("SoftIcon"));
    icon->setFixedSize(64, 64);
    icon->setAlignment(Qt::AlignCenter);
    const QPixmap picture(QStringLiteral(":/tallo/tallo.png"));
    if (!picture.isNull())
        icon->setPixmap(picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    SoftName = valueLabel(QStringLiteral("SoftName"), QStringLiteral("Tallo"), this);
    SoftVersion = valueLabel(QStringLiteral("SoftVersion"), QStringLiteral(TALLO_VERSION_TEXT), this);
    SoftAuthor = valueLabel(QStringLiteral("SoftAuthor"), m_maker.SoftAuthor, this);
    SoftEmail = valueLabel(QStringLiteral("SoftEmail"), m_maker.SoftEmail, this);
    SoftWebSite = valueLabel(QStringLiteral("SoftWebSite"), m_maker.SoftWebSite, this);
    for (QLabel* link : {SoftEmail, SoftWebSite}) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }

    auto* values = new QGridLayout;
    values->setHorizontalSpacing(4);
    values->setVerticalSpacing(8);
    const std::pair<const char*, QLabel*> rows[] = {
        {"软件名称：", SoftName},  {"软件版本：", SoftVersion}, {"软件作者：", SoftAuthor},
        {"软件邮箱：", SoftEmail}, {"软件网站：", SoftWebSite},
    };
    int row = 0;
    for (const auto& [caption, value] : rows) {
        values->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
        values->addWidget(value, row, 1);
        ++row;
    }
    values->setColumnStretch(1, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(8);
    top->addLayout(values, 1);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Bevel"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("ButtonOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addStretch(1);
    layout->addWidget(line);
    layout->addLayout(buttons);
}

void AboutDialog::showEvent(QShowEvent* event)
{
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event)
{
    const bool email = watched == SoftEmail;
    if (!email && watched != SoftWebSite)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        email ? SoftEmailMouseEnter() : SoftWebSiteMouseEnter();
        break;
    case QEvent::Leave:
        email ? SoftEmailMouseLeave() : SoftWebSiteMouseLeave();
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            email ? SoftEmailClick() : SoftWebSiteClick();
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void AboutDialog::SoftEmailMouseEnter()
{
    setTextColor(SoftEmail, Qt::red);
}

void AboutDialog::SoftEmailMouseLeave()
{
    setTextColor(SoftEmail, Qt::black);
}

void AboutDialog::SoftEmailClick()
{
    openUrl(QUrl(QStringLiteral("mailto:") + m_maker.SoftEmail));
}

void AboutDialog::SoftWebSiteMouseEnter()
{
    setTextColor(SoftWebSite, Qt::red);
}

void AboutDialog::SoftWebSiteMouseLeave()
{
    setTextColor(SoftWebSite, Qt::black);
}

void AboutDialog::SoftWebSiteClick()
{
    openUrl(QUrl(m_maker.SoftWebSite));
}
