#pragma once

#include <QObject>
#include <QString>

class QDialog;

// The frame both settings dialogs share, where their forms (which hold caption, the fixed client
// size and the "宋体" family) cannot reach: a title bar without buttons, the font at 12 pixels, and
// centred on the screen each time it is shown.
class DialogFrame : public QObject {
    Q_OBJECT
public:
    static void apply(QDialog* dialog);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

// An edit's text as a 32-bit integer, or fallback when it is empty or not a number.
qint32 numberOr(const QString& text, qint32 fallback);
