#pragma once

#include "core/Clock.h"

#include <QDateTime>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// A clock whose every wait returns at once, its time moved on by the wait's length, and is noted: a test
// runs with the timings a user would set and sees which waits came, how long and between which requests.
class RecordingClock final : public Clock {
public:
    explicit RecordingClock(QDateTime localStart = QDateTime::fromSecsSinceEpoch(1797213600)) // 10:00 in Beijing
        : m_start(std::move(localStart))
    {}

    QDateTime localNow() const override
    {
        std::lock_guard lock(m_mutex);
        return m_start.addMSecs(m_ms);
    }
    qint64 monotonicMs() const override
    {
        std::lock_guard lock(m_mutex);
        return m_ms;
    }
    void waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, qint64 deadlineMs) override
    {
        std::function<void(qint64)> onWait;
        qint64 waited = 0;
        {
            std::lock_guard lock(m_mutex);
            if (deadlineMs <= m_ms)
                return;
            waited = deadlineMs - m_ms;
            m_ms = deadlineMs;
            m_waits.push_back(waited);
            onWait = m_onWait;
        }
        if (onWait)
            onWait(waited);
    }

    // Every wait so far, in milliseconds, in order.
    std::vector<qint64> waits() const
    {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }
    // Called on the waiting thread with each wait's length, after the time has moved on.
    void setOnWait(std::function<void(qint64 ms)> callback)
    {
        std::lock_guard lock(m_mutex);
        m_onWait = std::move(callback);
    }

private:
    mutable std::mutex m_mutex;
    QDateTime m_start;
    qint64 m_ms = 0;
    std::vector<qint64> m_waits;
    std::function<void(qint64)> m_onWait;
};
