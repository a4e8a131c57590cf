#include "gui/settings/HotKeyEdit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>

HotKeyEdit::HotKeyEdit(QWidget* parent) : QLineEdit(parent)
{
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void HotKeyEdit::setHotKey(int key, int modifiers)
{
    m_key = key;
    m_modifiers = modifiers & 7;
    if (m_key == 0) {
        setText(QString());
        return;
    }
    int combination = m_key;
    if (m_modifiers & 1)
        combination |= Qt::AltModifier;
    if (m_modifiers & 2)
        combination |= Qt::ControlModifier;
    if (m_modifiers & 4)
        combination |= Qt::ShiftModifier;
    setText(QKeySequence(combination).toString(QKeySequence::NativeText));
}

void HotKeyEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_unknown:
        event->accept();
        return;
    default:
        break;
    }
    const Qt::KeyboardModifiers pressed = event->modifiers();
    int modifiers = 0;
    if (pressed & Qt::AltModifier)
        modifiers += 1;
    if (pressed & Qt::ControlModifier)
        modifiers += 2;
    if (pressed & Qt::ShiftModifier)
        modifiers += 4;
    if (modifiers == 0 && (key == Qt::Key_Backspace || key == Qt::Key_Delete))
        setHotKey(0, 0);
    else
        setHotKey(key, modifiers);
    event->accept();
}

void HotKeyEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // Pasting text into the field would show a key that is not the chosen one.
    event->accept();
}
