#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What a running program (the window or the one without) is doing for its account, kept as
// tallo/NUMBER/status.json in the data folder for the readers that play nothing: `tallo status` and the
// dashboard. Written whole (QSaveFile) when the state changes and at each sleep, never per log line, so a
// reader always finds a whole record and a program costs nothing extra per action.
//
// Holds no secret of the account (no password, digest, cookie or key) and never will: whoever may read the
// data folder's listing may be shown it. Every text in it that came from the game (the nickname, an error
// text in "why" or "doing") is hostile to its reader, who shows it only as text.
//
// Qt Core only, with no other part of the program: a reader links this and nothing else.
struct StatusRecord {
    static constexpr int Format = 1;
    // A reader never takes more than this from a status file: a record is a few kilobytes.
    static constexpr qint64 MaxFileBytes = 256 * 1024;

    enum class State { SigningIn, Playing, Sleeping, WaitingNetwork, PictureCode, SigningInAgain, Stopped, Ended };

    // The statistics strip's five counters and two more figures of the run, each by what it counts.
    struct Counters {
        qint64 visits = 0;      // friend floors entered (FriendEnterTime)
        qint64 lures = 0;       // guests lured at friends
        qint64 collections = 0; // collections, own and at friends (checkAllTime)
        qint64 services = 0;    // guests served (servicetime)
        qint64 upgrades = 0;    // chairs upgraded (bought)
        qint64 moves = 0;       // guests moved on the own floors (stealTime)
        qint64 coins = 0;       // coins gained (MBAdd)
    };
    // The figures of one game day (Beijing's calendar).
    struct Today {
        QString day; // "yyyy-MM-dd"
        qint64 coins = 0;
        qint64 guests = 0;
        qint64 friends = 0;
        qint64 collections = 0;
        qint64 failures = 0; // game calls that failed

        // The members as the record writes them under "today".
        QJsonObject toJson() const;
    };

    QString account; // the QQ number as text
    QString nickname;
    QString program; // "tallo" or "tallo-headless"
    qint64 pid = 0;
    State state = State::SigningIn;
    QString stateText; // one Chinese line
    qint64 since = 0;  // Unix seconds (UTC) the state began
    qint64 until = 0;  // sleeping until, or signing in again at; 0: none
    QString doing;     // while playing: what
    QString why;       // stopped or ended: why
    QString picture;   // state PictureCode only: the saved picture
    QString codeFile;  // state PictureCode only: the file the code is read from
    QStringList plan;  // the plan ahead, one text per line
    Counters counters;
    Today today;
    qint64 lastPass = 0; // end of the last whole pass; 0: none
    qint64 written = 0;

    static QString stateName(State state); // "signing-in" …
    static std::optional<State> stateFromName(const QString& name);

    // Whether the state waits for someone: a picture code to type, a stopped program to start again.
    bool needsUser() const { return state == State::PictureCode || state == State::Stopped; }

    QByteArray toJson() const;
    // A record from a status file's bytes. Members of the wrong type or unknown states make it invalid (with
    // the reason); members a later program adds are ignored.
    static std::optional<StatusRecord> fromJson(const QByteArray& json, QString* error = nullptr);

    // The status file of an account in a data folder; empty for an account text that is no safe folder name.
    static QString fileFor(const QString& dataRoot, const QString& account);
    // Atomic: a reader sees the old record or the new one, never half of one (a whole new file renamed over the
    // old). Sync::Yes also waits until it is on the disk (QSaveFile); a running program's record is written
    // again at its next change, and waiting for the disk each time costs it more than the record is worth
    // (the file system's journal holds the ledger's and the log's writes as well).
    enum class Sync { Yes, No };
    bool save(const QString& path, QString* error = nullptr, Sync sync = Sync::Yes) const;
    static std::optional<StatusRecord> load(const QString& path, QString* error = nullptr);
};

// Reading the records of every account of a data folder.
namespace StatusRecords {

struct Entry {
    QString account;                    // the folder's name under tallo/
    std::optional<StatusRecord> record; // none: no record (never run by a program that keeps one), or unreadable
    QString error;                      // why the record could not be read; empty when there is none at all
    bool running = false;               // the record's program is running as the pid it names
};

// The account folders under DATA/tallo/ (folders whose name is all digits), in the order of their numbers.
QStringList accountsIn(const QString& dataRoot);

// One entry per account folder (accountsIn). A record whose process is gone reads as not running; its last
// state is kept as it was written.
std::vector<Entry> readAll(const QString& dataRoot);

// Whether process pid is running and is the named program (the file it runs, or its command name).
bool isRunning(qint64 pid, const QString& program);

} // namespace StatusRecords
