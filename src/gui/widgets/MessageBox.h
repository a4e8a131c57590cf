#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

// Every message box of the program goes through here, so a test can drive a real window without
// facing a modal box: it answers the next box in advance (or all of them) and reads what was said.
// UI thread only.
class MessageBox {
public:
    struct Shown {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };

    // Information icon, one OK button.
    static void information(QWidget* parent, const QString& caption, const QString& text);
    // Question icon; Escape and closing the box give defaultButton.
    static QMessageBox::StandardButton question(QWidget* parent, const QString& caption, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok |
                                                                                       QMessageBox::Cancel,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::Cancel);

    // Test hooks. The next box is not shown and returns `answer`.
    static void setNextAnswer(QMessageBox::StandardButton answer);
    // While silent, no box is shown: each returns a queued answer or else its default button.
    static void setSilent(bool silent);
    // The boxes answered without being shown, oldest first; the list is emptied.
    static QList<Shown> takeShown();
};
