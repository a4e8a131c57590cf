#pragma once

#include "game/SignInCheck.h"
#include "net/HostSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Where a picture code comes from when the account must be signed in again and nobody is at the
// keyboard: the window shows the picture and asks, the program without a window saves it and reads
// the code from a file. Both calls come from the worker's thread.
class PictureCodeSource {
public:
    virtual ~PictureCodeSource() = default;

    struct Answer {
        QString code;    // sign in with this code
        QString cookies; // or: someone signed the account in by hand, this is that sign-in's cookie string
        QString failure; // or: nobody will (the reason, for the log line)
    };
    // The service wants the code of this picture (empty: no password is remembered, a sign-in by hand
    // is wanted, which only a source that signsInByHand() is asked for); show or save it and return at once.
    virtual void pictureNeeded(const QString& account, const QByteArray& jpeg) = 0;
    // Asked at each of the worker's pause points while it waits: the answer once there is one.
    virtual std::optional<Answer> takeAnswer() = 0;
    // Whether someone may sign the account in by hand (the window's sign-in dialog).
    virtual bool signsInByHand() const { return false; }
};

// Where the picture of a sign-in that waits for its code is saved in the data folder, and the file the code
// is read from, so someone who is not at the window or terminal (a dashboard, a shell) can answer it.
QString pictureCodeImagePath(const QString& account);
QString pictureCodeTextPath(const QString& account);

// The QQ sign-in of an account with its remembered password field (the digest, or the password),
// as the sign-in dialog does it: check, the picture when one is wanted, login. While it waits for a
// picture code it asks `pictures` once a second through the worker's pause points (delay); without
// a source, an account that needs a picture is not signed in.
SignInAttempt signInWithoutDialog(const HostSettings& hosts, const QString& account, const QString& passwordField,
                                  PictureCodeSource* pictures);

// How long to wait after the n-th refused attempt in a row (n from 1): 1, 5, 15, 60 minutes, then hourly.
int signInRetryMinutes(int failures);
