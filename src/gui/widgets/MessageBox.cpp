#include "gui/widgets/MessageBox.h"

#include <QQueue>

namespace {
QQueue<QMessageBox::StandardButton> g_answers;
bool g_silent = false;
QList<MessageBox::Shown> g_shown;

QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    if (!g_answers.isEmpty() || g_silent) {
        g_shown.append({icon, caption, text});
        return g_answers.isEmpty() ? defaultButton : g_answers.dequeue();
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    // Texts may come from a remote service (the sign-in's message): never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(defaultButton);
    const int result = box.exec();
    // exec() gives the pressed standard button, or a non-button code when the box was closed.
    return buttons.testFlag(static_cast<QMessageBox::StandardButton>(result))
               ? static_cast<QMessageBox::StandardButton>(result)
               : defaultButton;
}
} // namespace

void MessageBox::information(QWidget* parent, const QString& caption, const QString& text)
{
    ask(parent, QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton MessageBox::question(QWidget* parent, const QString& caption, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    return ask(parent, QMessageBox::Question, caption, text, buttons, defaultButton);
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    g_answers.enqueue(answer);
}

void MessageBox::setSilent(bool silent)
{
    g_silent = silent;
    if (!silent)
        g_answers.clear();
}

QList<MessageBox::Shown> MessageBox::takeShown()
{
    QList<Shown> shown;
    shown.swap(g_shown);
    return shown;
}
