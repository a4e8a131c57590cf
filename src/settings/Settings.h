#pragma once

#include <QTime>

#include <mutex>

// The per-user options ("mq/<QQ>.xml").
struct ConfigSettings {
    bool CheckAction = false;
    bool CheckPlay = false;
    bool CheckReplay = true;
    qint32 Action = 0;
    bool CheckPopo = true;
    bool CheckTime = false; // the timed close is armed
    qint32 CloseAction = 0; // 0: close the program; anything else: power the computer off
    QTime CloseTime{0, 0, 0};
    qint32 LogClean = 4; // hours between automatic log clearings
};

// The per-user timings ("tallo/<QQ>/tallo.xml").
struct TimeSettings {
    qint32 TimeAction = 4; // seconds after each basic game action
    qint32 TimeScan = 10;  // seconds after each friend, after own care and after the friend scan
    qint32 ScanNum = 80;   // friends scanned before each rest
    qint32 TimeSleep = 300;
    qint32 TimeNext = 90; // minutes between two visits to the same friend
};

// A settings record written by the UI thread and read whole by the worker and the minute clock:
// every read sees either all old or all new values.
template <typename T> class SettingsHolder {
public:
    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(const T& value)
    {
        std::lock_guard lock(m_mutex);
        m_value = value;
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};
