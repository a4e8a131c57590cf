/*
 * Keeps the faults to be played on requests and decides which ones hit a given request. take()
 * goes through the listed faults first and turns to the random mode only when none of them
 * matched. One mutex guards the list and the random state, so faults can be changed while requests
 * are being answered.
 */
#include "Faults.h"

namespace tallosim {

namespace {
struct KindName {
    FaultKind kind;
    const char* name;
};
// Both lookups read this table. A kind without an entry gets an empty name and can't be found by
// name.
constexpr KindName kKindNames[] = {
    {FaultKind::Silence, "silence"}, {FaultKind::Status500, "status500"}, {FaultKind::HtmlPage, "html"},
    {FaultKind::CutJson, "cutjson"}, {FaultKind::WrongType, "wrongtype"}, {FaultKind::Gzip, "gzip"},
    {FaultKind::Deflate, "deflate"}, {FaultKind::BadGzip, "badgzip"},
};
} // namespace

QString faultKindName(FaultKind kind)
{
    for (const auto& k : kKindNames) {
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    }
    return {};
}

std::optional<FaultKind> faultKindFromName(const QString& name)
{
    for (const auto& k : kKindNames) {
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return k.kind;
    }
    return std::nullopt;
}

void Faults::add(const Fault& fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(fault);
}

void Faults::clear()
{
    // The random mode stays on; setRandom() with a rate of 0 ends that.
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

std::vector<Fault> Faults::list() const
{
    std::lock_guard lock(m_mutex);
    return m_faults;
}

std::vector<Fault> Faults::take(const QString& listener, const QString& endpoint)
{
    std::lock_guard lock(m_mutex);
    std::vector<Fault> out;
    for (auto it = m_faults.begin(); it != m_faults.end();) {
        const bool matches = (it->listener.isEmpty() || it->listener == listener) &&
                             (it->endpoint.isEmpty() || it->endpoint == endpoint);
        if (!matches) {
            ++it;
            continue;
        }
        // Copied before the count goes down, so a fault with times = 1 is handed out once and then
        // erased. Counts of 0 or below are never lowered and keep applying.
        out.push_back(*it);
        if (it->times > 0 && --it->times == 0) {
            it = m_faults.erase(it);
        } else {
            ++it;
        }
    }
    if (out.empty() && m_randomRate > 0 && !m_randomKinds.empty() && !endpoint.startsWith(QLatin1Char('/')) &&
        m_randomListeners.contains(listener)) {
        // splitmix64: small, fast, and the same sequence for the same seed.
        const auto next = [this] {
            quint64 z = (m_randomState += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        };
        // The top 53 bits give a value from 0 up to but not including 1, so a rate of 1 hits every
        // time. A miss uses one draw and a hit two.
        if (double(next() >> 11) / double(1ull << 53) < m_randomRate) {
            Fault fault;
            fault.kind = m_randomKinds[next() % m_randomKinds.size()];
            fault.seconds = m_randomSilence;
            out.push_back(fault);
        }
    }
    return out;
}

void Faults::setRandom(double rate, std::vector<FaultKind> kinds, QStringList listeners, int silenceSeconds,
                       quint64 seed)
{
    std::lock_guard lock(m_mutex);
    m_randomRate = rate;
    m_randomKinds = std::move(kinds);
    m_randomListeners = std::move(listeners);
    m_randomSilence = silenceSeconds;
    // Setting the state restarts the sequence, even when the seed is the same as before.
    m_randomState = seed;
}

} // namespace tallosim
