#include "Journal.h"

namespace tallosim {

QString JournalEntry::header(const QString& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

qint64 Journal::add(JournalEntry entry)
{
    qint64 seq = 0;
    {
        std::lock_guard lock(m_mutex);
        seq = m_nextSeq++;
        entry.seq = seq;
        m_entries.push_back(std::move(entry));
        if (m_entries.size() > m_limit)
            m_entries.erase(m_entries.begin(),
                            m_entries.begin() + static_cast<std::ptrdiff_t>(m_entries.size() - m_limit));
    }
    m_changed.notify_all();
    return seq;
}

void Journal::complete(qint64 seq, int status, const QByteArray& answer, const QString& fault)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->seq == seq) {
            it->status = status;
            it->answer = answer;
            it->fault = fault;
            return;
        }
    }
}

std::vector<JournalEntry> Journal::entries(qint64 sinceSeq) const
{
    std::lock_guard lock(m_mutex);
    std::vector<JournalEntry> out;
    for (const auto& e : m_entries) {
        if (e.seq > sinceSeq)
            out.push_back(e);
    }
    return out;
}

std::vector<JournalEntry> Journal::byEndpoint(const QString& endpoint) const
{
    std::lock_guard lock(m_mutex);
    std::vector<JournalEntry> out;
    for (const auto& e : m_entries) {
        if (e.endpoint == endpoint)
            out.push_back(e);
    }
    return out;
}

void Journal::setLimit(size_t entries)
{
    std::lock_guard lock(m_mutex);
    m_limit = entries > 0 ? entries : 1;
}

void Journal::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

qint64 Journal::lastSeq() const
{
    std::lock_guard lock(m_mutex);
    return m_nextSeq - 1;
}

bool Journal::waitFor(qint64 afterSeq, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_nextSeq - 1 > afterSeq; });
}

} // namespace tallosim
