/*
 * Wraps the 8-bit PCRE2 library for searches over byte arrays. The constructor compiles the
 * expression, search runs it once and copies the groups out, and searchAll repeats search from a
 * moving offset. Each search creates its own match data and only reads the compiled code.
 */
#include "game/Pattern.h"

// Must stand before the include: it makes the plain pcre2_ names mean the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>

struct Pattern::Code {
    pcre2_code* code = nullptr;
};

Pattern::Pattern(const char* expression, int options) : m_code(new Code)
{
    uint32_t flags = 0;
    if (options & DotMatchesNewline)
        flags |= PCRE2_DOTALL;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    m_code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression), PCRE2_ZERO_TERMINATED, flags, &errorCode,
                                 &errorOffset, nullptr);
    if (!m_code->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof message);
        // The destructor does not run when a constructor throws, so the holder is freed here.
        delete m_code;
        throw std::invalid_argument(std::string("pattern ") + expression + ": " +
                                    reinterpret_cast<const char*>(message));
    }
}

Pattern::~Pattern()
{
    pcre2_code_free(m_code->code);
    delete m_code;
}

std::optional<Pattern::Match> Pattern::search(const QByteArray& subject, qsizetype from) const
{
    // from may equal the size, because an empty match can stand at the very end.
    if (from < 0 || from > subject.size())
        return std::nullopt;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(m_code->code, nullptr), &pcre2_match_data_free);
    if (!data)
        throw std::bad_alloc();
    // The whole subject is passed with an offset instead of being cut at from, so match positions
    // count from its start and "^" does not match in the middle.
    const int rc =
        pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(subject.constData()),
                    static_cast<PCRE2_SIZE>(subject.size()), static_cast<PCRE2_SIZE>(from), 0, data.get(), nullptr);
    if (rc < 0)
        return std::nullopt; // no match, or a limit hit: both read as "not found"
    uint32_t groupCount = 0;
    pcre2_pattern_info(m_code->code, PCRE2_INFO_CAPTURECOUNT, &groupCount);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    Match match;
    match.start = static_cast<qsizetype>(ovector[0]);
    match.end = static_cast<qsizetype>(ovector[1]);
    for (uint32_t i = 0; i <= groupCount; ++i) {
        const PCRE2_SIZE begin = ovector[2 * i];
        const PCRE2_SIZE end = ovector[2 * i + 1];
        // rc is the highest group that took part, plus one. Example: (a)|(b) on "a" gives rc 2, so
        // group 2 lies beyond it; on "b" rc is 3 and group 1 is unset. Both become empty entries,
        // which keeps the group numbers in place.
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
        // Example: x* on "axb" matches empty at 0, "x" at 1 to 2, then empty at 2 and at 3; from
        // becomes 4 and the loop ends.
        from = m->end > m->start ? m->end : m->end + 1;
        matches.push_back(std::move(*m));
    }
    return matches;
}
