#pragma once

#include <QString>

#include <mutex>
#include <optional>
#include <vector>

namespace tallosim {

enum class FaultKind {
    Silence,   // hold the answer back for `seconds` (the connection stays open, nothing is sent)
    Status500, // answer with status 500 and a short HTML body
    HtmlPage,  // status 200, but an HTML error page instead of the answer
    CutJson,   // the answer's text cut off half-way
    WrongType, // the member named by `member` (dotted path) turned into another JSON type
    Gzip,      // the answer sent with Content-Encoding gzip
    Deflate,   // the answer sent with Content-Encoding deflate (zlib stream)
};

QString faultKindName(FaultKind kind);
std::optional<FaultKind> faultKindFromName(const QString& name);

struct Fault {
    QString listener; // host setting name; empty matches every listener
    QString endpoint; // "guest.serviceGuest", "/check" …; empty matches every endpoint
    FaultKind kind = FaultKind::Status500;
    int seconds = 0; // Silence
    QString member;  // WrongType, e.g. "result.gcredit"
    int times = -1;  // requests it still applies to; -1: until cleared
};

class Faults {
public:
    void add(const Fault& fault);
    void clear();
    std::vector<Fault> list() const;
    // The faults that apply to this request; each one's count goes down, spent ones are dropped.
    std::vector<Fault> take(const QString& listener, const QString& endpoint);

private:
    mutable std::mutex m_mutex;
    std::vector<Fault> m_faults;
};

} // namespace tallosim
