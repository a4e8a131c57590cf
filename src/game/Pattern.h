#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <vector>

// A Perl-style pattern, compiled once and searched (never anchored) over bytes. Compiled without
// UTF mode on purpose: the patterns are ASCII, and a subject holding GBK or broken UTF-8 bytes must
// still be searched instead of being refused as a whole. Safe to share between threads.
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

    std::optional<Match> search(const QByteArray& subject, qsizetype from = 0) const;
    // Every match in order; an empty match moves the search on by one byte so it cannot stall.
    std::vector<Match> searchAll(const QByteArray& subject) const;
    bool contains(const QByteArray& subject) const { return search(subject).has_value(); }

private:
    struct Code;
    Code* m_code;
};
