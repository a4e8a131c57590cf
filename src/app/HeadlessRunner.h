#pragma once

#include "settings/Settings.h"
#include "update/UpdateCheck.h"

#include <QObject>
#include <QString>

#include <cstdio>
#include <functional>
#include <memory>

class AccountMessages;
class AccountPlay;
struct EarningsDelta;
class PictureCodeFile;
class PauseGate;

// Tallo without a window: update check, sign-in, the worker started at once, every log line on
// standard output exactly as the window shows it. SIGINT/SIGTERM stop it at the next pause point
// and the friend cache is written.
class HeadlessRunner : public QObject {
    Q_OBJECT
public:
    // Exit codes (the README lists them).
    enum ExitCode { Ok = 0, Usage = 1, UpdateEnded = 2, SignInFailed = 3, SetupFailed = 4 };

    struct Options {
        QString qq;
        QString password; // already read (file, environment or prompt); never from the command line
        int passes = -1;  // stop after this many passes; -1: run until stopped
        bool skipUpdateCheck = false;
        // The update server's descriptor of this program's own file (UpdateCheck.h): tallo-headless has
        // one of its own; `tallo --headless` runs the window program's file and reads that one's.
        QString updateDescriptor = HeadlessDescriptorPath;
        // --demo: an account without a timing file of its own plays with short waits (demoTimings), so that
        // a first look shows a whole pass within a minute or two.
        bool demoPace = false;
        std::FILE* out = stdout; // the log lines and the plan at each sleep
        std::FILE* err = stderr; // every other message: update check, sign-in, set-up, the summaries
    };

    HeadlessRunner(AccountPlay& play, Options options, QObject* parent = nullptr);
    ~HeadlessRunner() override;

    // Runs until the end; returns the exit code.
    int run();

    // Stops as the button does (the worker at its next pause point, the friend cache written), prints
    // the run's summary and ends the event loop with `code`.
    void stop(int code);

    // The timings of a demo without a timing file: a second after each action, two after each friend.
    static TimeSettings demoTimings();

    // The password from --password-file, TALLO_PASSWORD, or a prompt without echo (in that order).
    static bool readPassword(const QString& passwordFile, QString* password, QString* error);

private:
    // True to go on: the program is current (or another build of its version). An update server that
    // cannot be read is waited for like a gone network; only a newer version, or a stop meanwhile, ends
    // the start.
    bool checkUpdate();
    // Calls tryOnce until it returns true (it says the service answered), waiting between tries as the
    // worker waits for a gone network; `gone` (with the first wait in seconds and the longest in minutes)
    // is said once before the first wait, `back` once after it answered. False when stopped meanwhile.
    bool waitForService(const std::function<bool()>& tryOnce, const QString& gone, const QString& back);
    bool signIn(QString* cookies);
    // The first sign-in's picture code: from the data folder's file, as a sign-in again takes it, or
    // typed on the terminal. Empty when the picture could not be saved.
    QString pictureCode(const QByteArray& picture);
    void stopBySignal(int signal);
    // What a pass did, from the shown state's earnings and log lines.
    struct Tally {
        qint64 actions = 0; // log lines: one per action
        qint64 coins = 0;
        qint64 guestsServed = 0;
        qint64 friendsVisited = 0;
    };
    QString tallyText(const Tally& tally) const;
    void countLine();
    void countEarnings(const EarningsDelta& delta);
    void printPassSummary();

    AccountPlay& m_play;
    Options m_options;
    int m_passesDone = 0;
    int m_exitCode = Ok;
    bool m_stopping = false;
    PauseGate* m_serviceWait = nullptr; // while a service is waited for; a stop ends the wait
    bool m_playing = false;             // the worker's passes began: a summary is owed at the end
    Tally m_pass;
    Tally m_total;
    // The picture codes of a sign-in again, once the worker plays.
    std::unique_ptr<PictureCodeFile> m_pictureCodes;
    // The messages of notify.xml, when it names a channel; the last ones are let out before the program ends.
    std::unique_ptr<AccountMessages> m_messages;
};
