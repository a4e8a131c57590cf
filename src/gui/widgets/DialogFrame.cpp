#include "gui/widgets/DialogFrame.h"

#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QScreen>

void DialogFrame::apply(QDialog* dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QFont font = dialog->font();
    font.setPixelSize(12);
    dialog->setFont(font);
    dialog->installEventFilter(new DialogFrame(dialog));
}

bool DialogFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        auto* dialog = static_cast<QWidget*>(watched);
        if (const QScreen* screen = dialog->screen())
            dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    }
    return false;
}

qint32 numberOr(const QString& text, qint32 fallback)
{
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}
