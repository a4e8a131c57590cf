#pragma once

#include <QLineEdit>

// The hot-key field: shows the key combination pressed in it instead of typing. Backspace or
// Delete alone empties it; a modifier pressed alone chooses nothing.
class HotKeyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit HotKeyEdit(QWidget* parent = nullptr);

    // key: a Qt::Key (0 for none); modifiers: 1 Alt, 2 Ctrl, 4 Shift.
    int hotKeyCode() const { return m_key; }
    int hotKeyModifiers() const { return m_modifiers; }
    void setHotKey(int key, int modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int m_key = 0;
    int m_modifiers = 0;
};
