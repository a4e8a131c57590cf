#pragma once

#include <QObject>

class QLineEdit;

// The key filter of the number edits (LogCleanKeyPress, TimeActionKeyPress …): a typed character
// other than the digits 0 to 9 is swallowed. Keys that type no character pass as they would anywhere:
// Tab and Return move on or confirm the dialog, Esc cancels it, the editing and arrow keys edit, and
// the shortcuts with Ctrl (select all, copy, paste, cut, undo) work. Text that arrives another way
// (pasted, dropped) keeps only its digits.
class DigitKeyFilter : public QObject {
    Q_OBJECT
public:
    // Installs the filter and the digits-only validator on the edit (both belong to the edit) and turns
    // the input method off, which would otherwise bring text in around the key events.
    static void install(QLineEdit* edit);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
