#pragma once

#include "net/HostSettings.h"
#include "signin/QQLogin.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// The sign-in dialog's requests (account check with its picture, login), each sent on a thread of
// its own so the thread that asks goes on serving its events; the result comes back to that thread
// as a signal. One request at a time, the same requests in the same order as QQLogin sends them on
// the asking thread; the cookies go from request to request as there.
//
// A request given up (abandon(), or this object destroyed) reports nothing: its thread ends within
// about a second, its result is dropped, and the application waits for it as it ends at the latest,
// so none outlives the program's libraries. Until then nothing waits for a request thread.
// Lives on the application's thread.
class SignInRequests : public QObject {
    Q_OBJECT
public:
    explicit SignInRequests(HostSettings hosts, QObject* parent = nullptr);
    ~SignInRequests() override;

    // From the start of a request until its result has been signalled.
    bool busy() const { return m_running != nullptr; }

    // The account check, then, when the answer asks for one, the picture on the check's client.
    // Signals accountChecked. Ignored while busy.
    void checkAccount(const QString& account);
    // The login. Signals signedIn. Ignored while busy.
    void signIn(const QString& account, const QString& passwordField, const QString& pictureCode);

    // The cookies after the last request reported; after an accepted login, the string for the worker.
    QString loginCookies() const { return m_cookies; }

    // Gives up the request in flight, if any: it reports nothing, and a later request goes out with
    // the cookies of the last one reported.
    void abandon();

    // Request threads not yet ended and wound up here, given-up ones of objects long gone included: at
    // 0 every result has been signalled or dropped. For tests.
    static int threadsLeft();

signals:
    // `picture`: the picture's bytes when the check asked for one (empty when it could not be read).
    void accountChecked(const QQLogin::CheckResult& check, const QByteArray& picture);
    void signedIn(const QQLogin::SignInResult& result);

private:
    struct Job;
    void start(const std::shared_ptr<Job>& job);
    void finish(const std::shared_ptr<Job>& job);

    HostSettings m_hosts;
    std::shared_ptr<QQLogin> m_login;
    std::shared_ptr<Job> m_running;
    QString m_cookies;
};
