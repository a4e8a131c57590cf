#pragma once

#include "net/HostSettings.h"

#include <QByteArray>
#include <QString>

#include <atomic>

// The QQ web sign-in protocol: account check, picture code, login. Blocking calls (5 s of
// silence, or a request not done within LoginDeadlineMs, is a failure); a failure throws nothing
// and shows as an empty result, with the reason in the result's `failure` for whoever tells the user.
// LoginCookies carries the cookies from request to request and, after a successful SignIn,
// holds the cookie string handed to the worker.
class QQLogin {
public:
    explicit QQLogin(HostSettings hosts);
    ~QQLogin();
    QQLogin(const QQLogin&) = delete; // owns the check's client
    QQLogin& operator=(const QQLogin&) = delete;

    QString LoginCookies;

    // How long one request of the sign-in may take in all.
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    // Gives the sign-in up, from any thread: the request in flight ends within about a second and
    // fails as a request that got no answer does, and every later request fails at once.
    void abandon() { m_abandoned = true; }

    struct CheckResult {
        bool answered = false;     // the answer held the two quoted values
        bool needsPicture = false; // group 1 was not "0"
        QString code;              // group 2 when no picture is needed: the code to sign in with
        QString pictureType;       // group 2 when a picture is needed
        QString failure;           // when not answered: why, as the user is told it; empty when given up
    };
    CheckResult CheckAccount(const QString& account);
    // The picture's JPEG bytes; empty on failure.
    QByteArray LoadPictureCode(const QString& account, const QString& pictureType);

    struct SignInResult {
        bool ok = false;
        QString message; // the service's text when it refused (group 5); empty on a failed request
        // Why it failed when the service gave no text of its own: no answer, the network's failure, an
        // answer not understood, or a refusal without words. Empty when ok, when the service's text
        // says it, and when the sign-in was given up.
        QString failure;
    };
    SignInResult SignIn(const QString& account, const QString& passwordField, const QString& pictureCode);

    // The two answers as the service words them: the check's "ptui_checkVC('0','!ABC');" and the
    // login's "ptuiCB('0','0','url','0','text');". Only the first quoted pair (check) or the first
    // five-part call (login) counts, wherever it stands in the body.
    static CheckResult readCheckAnswer(const QByteArray& body);
    static SignInResult readSignInAnswer(const QByteArray& body);

    // True when the text holds a run of 5 to 11 digits somewhere (searched, not anchored).
    static bool isQQNumber(const QString& text);

private:
    struct Impl;
    Impl* d;
    HostSettings m_hosts;
    int m_deadlineMs;
    std::atomic<bool> m_abandoned = false;
};
