#pragma once

#include <QObject>

class QLineEdit;

// The key filter of the number edits (LogCleanKeyPress, TimeActionKeyPress …): of the typed
// characters only the digits 0 to 9 and Backspace get through. Editing keys that type nothing
// (arrows, Delete, Home) are not characters and pass.
class DigitKeyFilter : public QObject {
    Q_OBJECT
public:
    // Installs the filter on the edit (it belongs to the edit) and turns the input method off,
    // which would otherwise bring text in around the key events.
    static void install(QLineEdit* edit);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
