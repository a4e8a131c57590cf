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
        std::lock_guard lock(mutex_);
        seq = nextSeq_++;
        entry.seq = seq;
        entries_.push_back(std::move(entry));
        if (entries_.size() > limit_)
            entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - limit_));
    }
    changed_.notify_all();
    return seq;
}

void Journal::complete(qint64 seq, int status, const QByteArray& answer, const QString& fault)
{
    std::lock_guard lock(mutex_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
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
    std::lock_guard lock(mutex_);
    std::vector<JournalEntry> out;
    for (const auto& e : entries_) {
        if (e.seq > sinceSeq)
            out.push_back(e);
    }
    return out;
}

std::vector<JournalEntry> Journal::byEndpoint(const QString& endpoint) const
{
    std::lock_guard lock(mutex_);
    std::vector<JournalEntry> out;
    for (const auto& e : entries_) {
        if (e.endpoint == endpoint)
            out.push_back(e);
    }
    return out;
}

void Journal::setLimit(size_t entries)
{
    std::lock_guard lock(mutex_);
    limit_ = entries > 0 ? entries : 1;
}

void Journal::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

qint64 Journal::lastSeq() const
{
    std::lock_guard lock(mutex_);
    return nextSeq_ - 1;
}

bool Journal::waitFor(qint64 afterSeq, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return nextSeq_ - 1 > afterSeq; });
}

} // namespace tallosim
