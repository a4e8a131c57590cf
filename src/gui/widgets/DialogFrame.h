#pragma once

#include <QObject>
#include <QString>

class QDialog;

// The frame both settings dialogs share: fixed client size, a title bar without buttons, the
// 12-pixel "宋体" font, and centred on the screen each time it is shown.
class DialogFrame : public QObject {
    Q_OBJECT
public:
    static void apply(QDialog* dialog, const QString& caption);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

// An edit's text as a 32-bit integer, or fallback when it is empty or not a number.
qint32 NumberOr(const QString& text, qint32 fallback);
