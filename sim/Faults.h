#pragma once

#include <QString>
#include <QStringList>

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
    BadGzip,   // Content-Encoding gzip on bytes that are not a gzip stream
};

QString faultKindName(FaultKind kind);
std::optional<FaultKind> faultKindFromName(const QString& name);

struct Fault {
    QString listener; // host setting name; empty matches every listener
    QString endpoint; // "guest.serviceGuest", "/check" …; empty matches every endpoint
    FaultKind kind = FaultKind::Status500;
    int seconds = 0; // Silence
    QString member;  // WrongType, e.g. "result.gcredit"; empty: "errno", or "error" when there is no "errno"
    int times = -1;  // requests it still applies to; -1: until cleared
};

class Faults {
public:
    void add(const Fault& fault);
    void clear();
    std::vector<Fault> list() const;
    // The faults that apply to this request; each one's count goes down, spent ones are dropped.
    // Without a listed fault, a game command (an endpoint not starting with "/") on a listener of the
    // random mode draws one of its kinds at its rate.
    std::vector<Fault> take(const QString& listener, const QString& endpoint);

    // Random faults: each game command on one of `listeners` gets, with probability `rate`, one fault
    // of a kind drawn evenly from `kinds` (Silence holds the answer back `silenceSeconds`). A rate of
    // 0 ends the random mode. The same seed gives the same draws for the same requests.
    void setRandom(double rate, std::vector<FaultKind> kinds, QStringList listeners, int silenceSeconds, quint64 seed);

private:
    mutable std::mutex m_mutex;
    std::vector<Fault> m_faults;
    double m_randomRate = 0;
    std::vector<FaultKind> m_randomKinds;
    QStringList m_randomListeners;
    int m_randomSilence = 0;
    quint64 m_randomState = 0;
};

} // namespace tallosim
