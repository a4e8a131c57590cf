/*
 * Keeps request records in one queue, oldest first, with a running byte total beside it. A request
 * is added when it arrives and completed by its number once it is answered; either step may push
 * out the oldest records. One mutex guards the queue, the totals and the numbering, and readers
 * get copies they can use after the lock is gone. Waiters are woken by arrivals, not by answers.
 */
#include "Journal.h"

namespace tallosim {

namespace {

// An entry must measure the same when it leaves the total as when it joined, so one changed in
// place is taken off before the change and added again after it. Text counts two bytes a
// character: a header "Host" with the value "abc" adds 14 bytes plus the size of the pair.
size_t bytesOf(const JournalEntry& e)
{
    size_t n = sizeof(JournalEntry) + size_t(e.listener.size() + e.method.size() + e.version.size() + e.target.size() +
                                             e.endpoint.size() + e.fault.size()) *
                                          sizeof(QChar);
    for (const auto& h : e.headers)
        n += size_t(h.first.size() + h.second.size()) * sizeof(QChar) + sizeof h;
    return n + size_t(e.body.size() + e.answer.size());
}

} // namespace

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
        ++m_arrivals[entry.listener];
        // Measured before the move below, which leaves the strings of `entry` unspecified.
        m_bytes += bytesOf(entry);
        m_entries.push_back(std::move(entry));
        trim();
    }
    m_changed.notify_all();
    return seq;
}

// Searches from the newest end, where recent requests sit. If trimming or clear() has already
// removed the entry, nothing matches and the answer is not recorded.
void Journal::complete(qint64 seq, int status, const QByteArray& answer, const QString& fault)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->seq == seq) {
            m_bytes -= bytesOf(*it);
            it->status = status;
            it->answer = answer;
            it->fault = fault;
            it->newestAtAnswer = m_nextSeq - 1;
            m_bytes += bytesOf(*it);
            // The answer can push the total over the byte limit and this very entry may be
            // dropped, so `it` must not be used after this call.
            trim();
            return;
        }
    }
}

void Journal::trim()
{
    while (m_entries.size() > 1 && (m_entries.size() > m_limit || m_bytes > m_byteLimit)) {
        m_bytes -= bytesOf(m_entries.front());
        m_entries.pop_front();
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
    // Zero counts as one, since trim() never drops the last entry.
    m_limit = entries > 0 ? entries : 1;
    trim();
}

void Journal::setByteLimit(size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_byteLimit = bytes;
    trim();
}

size_t Journal::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void Journal::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    // m_nextSeq stays as it is, so a number a reader remembers from before still works with
    // entries() and waitFor().
    m_bytes = 0;
}

qint64 Journal::lastSeq() const
{
    std::lock_guard lock(m_mutex);
    return m_nextSeq - 1;
}

std::map<QString, qint64> Journal::arrivals() const
{
    std::lock_guard lock(m_mutex);
    return m_arrivals;
}

bool Journal::waitFor(qint64 afterSeq, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Looks at the numbering, not the queue: with afterSeq 5 and 6 already handed out it returns
    // true at once, even if entry 6 has been cleared since.
    return m_changed.wait_for(lock, timeout, [&] { return m_nextSeq - 1 > afterSeq; });
}

} // namespace tallosim
