#include "Faults.h"

namespace tallosim {

namespace {
struct KindName {
    FaultKind kind;
    const char* name;
};
constexpr KindName kKindNames[] = {
    {FaultKind::Silence, "silence"}, {FaultKind::Status500, "status500"}, {FaultKind::HtmlPage, "html"},
    {FaultKind::CutJson, "cutjson"}, {FaultKind::WrongType, "wrongtype"}, {FaultKind::Gzip, "gzip"},
    {FaultKind::Deflate, "deflate"},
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
        out.push_back(*it);
        if (it->times > 0 && --it->times == 0) {
            it = m_faults.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

} // namespace tallosim
