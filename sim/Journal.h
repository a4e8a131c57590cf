#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tallosim {

struct JournalEntry {
    qint64 seq = 0;   // 1, 2, 3 … in order of arrival
    QString listener; // host setting name, e.g. "QzoneGameHost", or "Admin"
    QString method;   // "GET", "POST" …
    QString version;  // "HTTP/1.0" or "HTTP/1.1"
    QString target;   // path and query exactly as sent
    QString endpoint; // "guest.serviceGuest" for game commands, otherwise the path
    // Header lines in the order they crossed the wire, duplicates and empty values kept; values
    // without the blanks around them.
    std::vector<std::pair<QString, QString>> headers;
    QByteArray body;
    qint64 worldTime = 0; // world clock when the request arrived
    int status = 0;       // status of the answer (0 when no answer was written)
    QByteArray answer;    // answer body before any content encoding
    QString fault;        // the fault applied, empty for none
    // The seq of the newest request when this one was answered: above its own, later requests arrived
    // while it was still open (a client with two calls in flight at once).
    qint64 newestAtAnswer = 0;

    QString header(const QString& name) const; // first value, name compared without letter case
};

// Every request that reaches a listener, readable while the world runs.
class Journal {
public:
    // Recorded on arrival, so a request that is held silent is already visible; complete() adds the answer.
    qint64 add(JournalEntry entry);
    void complete(qint64 seq, int status, const QByteArray& answer, const QString& fault);
    std::vector<JournalEntry> entries(qint64 sinceSeq = 0) const;
    std::vector<JournalEntry> byEndpoint(const QString& endpoint) const;
    void clear();
    qint64 lastSeq() const;
    // Requests that arrived at each listener since the world began, whatever the limits dropped and
    // clear() took away: a long run's count of calls, without keeping the calls.
    std::map<QString, qint64> arrivals() const;
    // A world left running (the demo) keeps only the newest entries, at most this many and this many
    // bytes of text, bodies and answers (an entry larger than the whole limit is still kept, alone);
    // sequence numbers go on.
    void setLimit(size_t entries);
    void setByteLimit(size_t bytes);
    size_t bytes() const;
    // Blocks until an entry with seq > afterSeq exists or the timeout passes; true when one arrived.
    bool waitFor(qint64 afterSeq, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    void trim(); // with the mutex held

    std::deque<JournalEntry> m_entries;
    std::map<QString, qint64> m_arrivals;
    qint64 m_nextSeq = 1;
    size_t m_limit = 20000;
    size_t m_byteLimit = 32 * 1024 * 1024;
    size_t m_bytes = 0;
};

} // namespace tallosim
