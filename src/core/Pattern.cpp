#include "core/Pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The bounds of one search. PCRE2 counts steps afresh at each start position, so these bound one
// attempt, not the whole search: a runaway attempt (nested repeats, deep backtracking) ends at once
// instead of running for minutes. The program's patterns need a few dozen steps per attempt and
// hardly any depth; the defaults (ten million steps, a depth of ten million, 20 GB) bound nothing a
// user would wait for.
constexpr uint32_t MatchLimit = 1'000'000; // steps per start position
constexpr uint32_t DepthLimit = 10'000;    // nested backtracking points
constexpr uint32_t HeapLimitKiB = 8 * 1024;

std::string errorText(int code)
{
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(code, message, sizeof message);
    return reinterpret_cast<const char*>(message);
}

} // namespace

struct Pattern::Code {
    pcre2_code* code = nullptr;
    pcre2_match_context* limits = nullptr; // read-only while searching, so shared by every thread
    uint32_t groupCount = 0;
};

Pattern::Pattern(const char* expression, int options) : m_code(new Code)
{
    uint32_t flags = 0;
    if (options & DotMatchesNewline)
        flags |= PCRE2_DOTALL;
    // A line end is LF alone, whatever the library was built with: the scans of TextScans.cpp count
    // lines the same way.
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> compileContext(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    m_code->limits = pcre2_match_context_create(nullptr);
    if (!compileContext || !m_code->limits) {
        pcre2_match_context_free(m_code->limits);
        delete m_code;
        throw std::bad_alloc();
    }
    pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_LF);
    pcre2_set_match_limit(m_code->limits, MatchLimit);
    pcre2_set_depth_limit(m_code->limits, DepthLimit);
    pcre2_set_heap_limit(m_code->limits, HeapLimitKiB);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    m_code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression), PCRE2_ZERO_TERMINATED, flags, &errorCode,
                                 &errorOffset, compileContext.get());
    if (!m_code->code) {
        pcre2_match_context_free(m_code->limits);
        delete m_code;
        throw std::invalid_argument(std::string("pattern ") + expression + ": " + errorText(errorCode));
    }
    pcre2_pattern_info(m_code->code, PCRE2_INFO_CAPTURECOUNT, &m_code->groupCount);
}

Pattern::~Pattern()
{
    pcre2_match_context_free(m_code->limits);
    pcre2_code_free(m_code->code);
    delete m_code;
}

std::optional<Pattern::Match> Pattern::search(const QByteArray& subject, qsizetype from) const
{
    if (from < 0 || from > subject.size())
        return std::nullopt;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(m_code->code, nullptr), &pcre2_match_data_free);
    if (!data)
        throw std::bad_alloc();
    const int rc = pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(subject.constData()),
                               static_cast<PCRE2_SIZE>(subject.size()), static_cast<PCRE2_SIZE>(from), 0, data.get(),
                               m_code->limits);
    if (rc == PCRE2_ERROR_NOMATCH)
        return std::nullopt;
    if (rc == PCRE2_ERROR_NOMEMORY)
        throw std::bad_alloc();
    if (rc < 0) // a bound reached, or the engine refused the search: the caller's step fails
        throw PatternLimit("pattern search gave up: " + errorText(rc));
    const uint32_t groupCount = m_code->groupCount;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    Match match;
    match.start = static_cast<qsizetype>(ovector[0]);
    match.end = static_cast<qsizetype>(ovector[1]);
    for (uint32_t i = 0; i <= groupCount; ++i) {
        const PCRE2_SIZE begin = ovector[2 * i];
        const PCRE2_SIZE end = ovector[2 * i + 1];
        if (i < static_cast<uint32_t>(rc) && begin != PCRE2_UNSET && end >= begin)
            match.groups.append(subject.mid(static_cast<qsizetype>(begin), static_cast<qsizetype>(end - begin)));
        else
            match.groups.append(QByteArray());
    }
    return match;
}

std::vector<Pattern::Match> Pattern::searchAll(const QByteArray& subject) const
{
    std::vector<Match> matches;
    qsizetype from = 0;
    while (from <= subject.size()) {
        std::optional<Match> m = search(subject, from);
        if (!m)
            break;
        from = m->end > m->start ? m->end : m->end + 1;
        matches.push_back(std::move(*m));
    }
    return matches;
}
