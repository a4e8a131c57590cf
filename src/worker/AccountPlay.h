#pragma once

#include "core/HandOver.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"
#include "worker/AccountSettings.h"
#include "worker/KeptRecords.h"
#include "worker/WorkerHost.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class MinuteClock;

// What the desktop window and the headless runner both drive, on the UI thread: the shown state and the
// context the game code works in, the signed-in account, and the parts that do one job each — its
// settings files, the worker's life, the kept records. It carries out what a sign-in sets going (and
// 开始/停止, which needs the account and its timing file) and the minute clock's timed close.
class AccountPlay : public QObject {
    Q_OBJECT
public:
    explicit AccountPlay(Clock& clock, HostSettings hosts, QObject* parent = nullptr);
    ~AccountPlay() override;

    ShownState& state() { return m_state; }
    const UiHandOver& ui() const { return m_ui; }
    TalloContext& context() { return m_context; }
    Clock& clock() const { return m_clock; }
    AccountSettings& settings() { return m_settings; }
    WorkerHost& workers() { return m_workers; }
    const WorkerHost& workers() const { return m_workers; }
    KeptRecords& records() { return m_records; }
    const KeptRecords& records() const { return m_records; }

    bool SignedIn() const { return m_signedIn; }
    const QString& CurrentQQ() const { return m_currentQQ; }
    bool QuietClose() const { return m_quietClose; }
    void setQuietClose(bool quiet) { m_quietClose = quiet; }

    // Steps after a successful sign-in: record the account, load both settings files, start the
    // minute clock and, when startGame, replace the worker. Returns false (with the message) when
    // the options file cannot be read; the later steps are then not carried out.
    bool afterSignIn(const QString& qq, const QString& cookies, bool startGame, QString* error = nullptr);

    using StartAction = WorkerHost::StartAction;
    // ButtonStartClick without the dialog: tells the window when to open the timing dialog. Starts
    // or stops as the worker's own state says, whatever the caption reads.
    StartAction startOrStop();

    // Set by the owner: how the program closes quietly and how the computer is powered off.
    std::function<void()> closeQuietly;
    std::function<bool()> shutDownSystem;

signals:
    void signedInChanged();

private:
    void startMinuteClock();

    Clock& m_clock;
    AccountSettings m_settings; // before the context, which holds its records
    ShownState m_state;
    UiHandOver m_ui;
    TalloContext m_context;
    KeptRecords m_records;
    WorkerHost m_workers;
    bool m_signedIn = false;
    QString m_currentQQ;
    bool m_quietClose = false;
    std::unique_ptr<MinuteClock> m_minuteClock;
};
