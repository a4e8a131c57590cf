#pragma once

#include "signin/SignInAgain.h"

#include <QString>

#include <functional>

// The picture code of a sign-in that happens while nobody watches a window: the picture is saved in
// the data folder, one line says where and which file to write the code into, and the code is taken
// from that file (or typed on the terminal the program runs in) at the worker's pause points.
class PictureCodeFile : public PictureCodeSource {
public:
    // `tell` writes the one line (from the worker's thread); `readTerminal` lets a line typed on
    // standard input count when it is a terminal.
    PictureCodeFile(std::function<void(const QString&)> tell, bool readTerminal);

    void pictureNeeded(const QString& account, const QByteArray& jpeg) override;
    // The first half of pictureNeeded without its line: the picture saved, an older code dropped, and
    // takeAnswer() then looks for this account's code. False with the reason.
    bool savePicture(const QString& account, const QByteArray& jpeg, QString* error);
    std::optional<Answer> takeAnswer() override;

    // Where the picture and the code of an account go, in the data folder.
    static QString picturePath(const QString& account);
    static QString codePath(const QString& account);

private:
    std::function<void(const QString&)> m_tell;
    bool m_readTerminal;
    QString m_account;
};
