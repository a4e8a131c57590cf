#pragma once

#include "notify/NotifySender.h"

#include "TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// What a sender reports from its thread, kept for the test: its log lines and its deliveries, with a
// bounded wait for the next of them.
class NotifyRecorder {
public:
    NotifySender::LogLine logger()
    {
        return [this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
            m_changed.notify_all();
        };
    }
    NotifySender::Delivered delivered()
    {
        return [this](const NotifySender::Delivery& delivery) {
            std::lock_guard lock(m_mutex);
            m_deliveries.push_back(delivery);
            m_changed.notify_all();
        };
    }
    // Records a test failure naming what was awaited when it does not come within the test wait limit.
    [[nodiscard]] bool waitForDeliveries(size_t n)
    {
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_for(lock, std::chrono::milliseconds(TestWaitLimitMs),
                               [&] { return m_deliveries.size() >= n; }))
            return true;
        ADD_FAILURE() << "awaited " << n << " deliveries, saw " << m_deliveries.size();
        return false;
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::vector<NotifySender::Delivery> deliveries() const
    {
        std::lock_guard lock(m_mutex);
        return m_deliveries;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_lines;
    std::vector<NotifySender::Delivery> m_deliveries;
};

// A flag a server's thread raises and a test waits for, bounded.
class Signal {
public:
    void raise()
    {
        std::lock_guard lock(m_mutex);
        m_raised = true;
        m_changed.notify_all();
    }
    [[nodiscard]] bool wait(const char* what)
    {
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_for(lock, std::chrono::milliseconds(TestWaitLimitMs), [&] { return m_raised; }))
            return true;
        ADD_FAILURE() << "awaited " << what;
        return false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_raised = false;
};
