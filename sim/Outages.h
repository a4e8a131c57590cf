#pragma once

#include <QString>
#include <QtGlobal>

#include <map>
#include <mutex>
#include <vector>

namespace tallosim {

// When the world's network is down: spans of world time in which every game listener resets each
// connection as it is accepted. World time, not real time, so an outage lasts the same part of a game
// day at any clock speed, and a held clock ends one only when it is stepped past it.
struct OutagePlan {
    qint64 from = 0;    // world time the first span begins
    qint64 seconds = 0; // length of each span
    qint64 every = 0;   // 0: one span; else a span begins every this many seconds (at least `seconds`)
    int times = 1;      // how many spans; 0 with `every`: no end
};

struct OutageSpan {
    qint64 from = 0;
    qint64 until = 0;       // first second served again
    qint64 connections = 0; // connections reset in this span
    std::map<QString, qint64> byListener;
};

class Outages {
public:
    void add(const OutagePlan& plan);
    void clear(); // the network is up again, and the counts are gone
    // Asked for each connection a game listener accepts: true, and counted, when `now` lies in a span.
    bool refuse(const QString& listener, qint64 now);
    bool down(qint64 now) const;
    // Every span begun by `now` (the newest hundred of each plan) and each plan's next one, by start.
    std::vector<OutageSpan> spans(qint64 now) const;
    qint64 connections() const; // in all spans together

private:
    struct Plan {
        OutagePlan plan;
        std::map<qint64, OutageSpan> counted; // by the span's number in its plan
    };
    // The number of the plan's span under way at `now`, or -1.
    static qint64 spanAt(const OutagePlan& p, qint64 now);
    static OutageSpan span(const OutagePlan& p, qint64 k);

    mutable std::mutex m_mutex;
    std::vector<Plan> m_plans;
};

} // namespace tallosim
