/*
 * Decides from world time whether a connection falls into a planned outage, and counts the ones it
 * refuses. Spans are computed from their plan by number rather than stored; a stored record
 * appears only once a span has refused a connection. The listing merges both, so a span without
 * refusals shows zero counts. One mutex guards the plans and their counts.
 */
#include "Outages.h"

#include <algorithm>
#include <limits>

namespace tallosim {

void Outages::add(const OutagePlan& plan)
{
    Plan p{plan, {}};
    // A plan without a repeat becomes exactly one span, whatever `times` said, so the span number
    // is 0 throughout.
    if (p.plan.every <= 0) {
        p.plan.every = 0;
        p.plan.times = 1;
    }
    std::lock_guard lock(m_mutex);
    m_plans.push_back(std::move(p));
}

void Outages::clear()
{
    std::lock_guard lock(m_mutex);
    m_plans.clear();
}

// With from 100, seconds 10, every 60 and times 2, now 165 gives k = 65 / 60 = 1 and lies before
// 100 + 60 + 10 = 170, so span 1 is under way. At 175 that span is over, and at 225 k is 2, past
// the last one; both give -1.
qint64 Outages::spanAt(const OutagePlan& p, qint64 now)
{
    if (p.seconds <= 0 || now < p.from)
        return -1;
    const qint64 k = p.every > 0 ? (now - p.from) / p.every : 0;
    if (p.times > 0 && k >= p.times)
        return -1;
    return now < p.from + k * p.every + p.seconds ? k : -1;
}

OutageSpan Outages::span(const OutagePlan& p, qint64 k)
{
    OutageSpan s;
    s.from = p.from + k * p.every;
    s.until = s.from + p.seconds;
    return s;
}

bool Outages::refuse(const QString& listener, qint64 now)
{
    std::lock_guard lock(m_mutex);
    for (Plan& plan : m_plans) {
        const qint64 k = spanAt(plan.plan, now);
        if (k < 0)
            continue;
        // Creates the record on the first refusal and finds it again later. Returning from the
        // first plan that matches counts a connection once even where plans overlap.
        auto it = plan.counted.try_emplace(k, span(plan.plan, k)).first;
        it->second.connections += 1;
        it->second.byListener[listener] += 1;
        return true;
    }
    return false;
}

bool Outages::down(qint64 now) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_plans.begin(), m_plans.end(), [now](const Plan& p) { return spanAt(p.plan, now) >= 0; });
}

std::vector<OutageSpan> Outages::spans(qint64 now) const
{
    std::lock_guard lock(m_mutex);
    std::vector<OutageSpan> out;
    for (const Plan& plan : m_plans) {
        const OutagePlan& p = plan.plan;
        if (p.seconds <= 0)
            continue;
        // A repeating plan without an end gets the largest number as its count, so the tests below
        // need no special case.
        const qint64 count = p.every > 0 ? (p.times > 0 ? p.times : std::numeric_limits<qint64>::max()) : 1;
        // Spans begun by now: 0 … last; then the next one, if the plan has one.
        const qint64 last = now < p.from ? -1 : std::min(count - 1, p.every > 0 ? (now - p.from) / p.every : 0);
        // With last 250 this lists spans 151 to 250. Before the plan starts last is -1, the loop
        // does not run, and span 0 is listed as the next one.
        for (qint64 k = std::max<qint64>(0, last - 99); k <= last; ++k) {
            const auto it = plan.counted.find(k);
            out.push_back(it != plan.counted.end() ? it->second : span(p, k));
        }
        if (last + 1 < count)
            out.push_back(span(p, last + 1));
    }
    std::stable_sort(out.begin(), out.end(), [](const OutageSpan& a, const OutageSpan& b) { return a.from < b.from; });
    return out;
}

qint64 Outages::connections() const
{
    std::lock_guard lock(m_mutex);
    qint64 n = 0;
    for (const Plan& plan : m_plans) {
        for (const auto& [k, s] : plan.counted)
            n += s.connections;
    }
    return n;
}

} // namespace tallosim
