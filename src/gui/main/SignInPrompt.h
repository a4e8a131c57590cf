#pragma once

#include "net/HostSettings.h"
#include "signin/SignInAgain.h"

#include <QObject>
#include <QPointer>

#include <mutex>

class QSystemTrayIcon;
class QWidget;
class ShownState;

// The window's side of a sign-in made again while nobody may be watching: when the service wants a
// picture code (or no password is remembered), the tray says so and the sign-in dialog opens with
// the account and its picture; the sign-in made there goes back to the waiting worker, which plays on.
// Lives on the UI thread; the worker calls pictureNeeded and takeAnswer from its own.
class SignInPrompt : public QObject, public PictureCodeSource {
    Q_OBJECT
public:
    SignInPrompt(HostSettings hosts, ShownState& state, QSystemTrayIcon* tray, QWidget* window);

    void pictureNeeded(const QString& account, const QByteArray& jpeg) override;
    std::optional<Answer> takeAnswer() override;
    bool signsInByHand() const override { return true; }

signals:
    // The dialog is open (for tests and for anyone who wants to bring the window up).
    void dialogOpened();

private:
    void ask(const QString& account, bool picture);

    HostSettings m_hosts;
    ShownState& m_state;
    QPointer<QSystemTrayIcon> m_tray;
    QPointer<QWidget> m_window;
    std::mutex m_mutex;
    std::optional<Answer> m_answer;
};
