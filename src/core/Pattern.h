#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <stdexcept>
#include <vector>

// A search that gave up at the engine's bounds (steps per attempt, backtracking depth, memory). It
// is the failure of the step that searched, never "not found": a game call's handler lets it
// through to the call's failure line.
class PatternLimit : public std::runtime_error {
public:
    explicit PatternLimit(const std::string& what) : std::runtime_error(what) {}
};

// A Perl-style pattern, compiled once and searched (never anchored) over bytes. Compiled without
// UTF mode on purpose: the patterns are ASCII, and a subject holding GBK or broken UTF-8 bytes must
// still be searched instead of being refused as a whole. A line end is "\n" alone, whatever the
// library's build default. Every search is bounded (see Pattern.cpp): one that reaches a bound
// throws PatternLimit. The bounds hold per start position, so a pattern run on remote text must
// also be shaped so that it cannot retry a long stretch from many starts (see TextScans.h).
// Safe to share between threads.
class Pattern {
public:
    enum Option {
        NoOption = 0,
        DotMatchesNewline = 1, // "the dot also matches line ends"
    };

    // A pattern that does not compile is a programming error: it throws std::invalid_argument.
    explicit Pattern(const char* expression, int options = NoOption);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    struct Match {
        qsizetype start = 0;
        qsizetype end = 0;
        QList<QByteArray> groups; // groups[0] is the whole match; a group that took no part is empty

        QByteArray group(int i) const { return i >= 0 && i < groups.size() ? groups[i] : QByteArray(); }
    };

    // The leftmost match at or after `from`; nothing when there is none. Throws PatternLimit when the
    // search reaches a bound.
    std::optional<Match> search(const QByteArray& subject, qsizetype from = 0) const;
    // Every match in order; an empty match moves the search on by one byte so it cannot stall.
    std::vector<Match> searchAll(const QByteArray& subject) const;
    bool contains(const QByteArray& subject) const { return search(subject).has_value(); }

private:
    struct Code;
    Code* m_code;
};
