#pragma once

#include "RawHttpServer.h"

#include <QByteArray>

#include <map>
#include <mutex>
#include <utility>

// What a test server answers, chosen by the request's "target body": the answer set for the longest
// prefix of it (one floor's answer before the answer to every floor), else the fallback. The test sets
// answers while the server's thread reads them.
class PrefixAnswers {
public:
    explicit PrefixAnswers(QByteArray fallback) : m_fallback(std::move(fallback)) {}

    void set(const QByteArray& prefix, const QByteArray& raw)
    {
        std::lock_guard lock(m_mutex);
        m_answers[prefix] = raw;
    }

    QByteArray answerFor(const RawHttpServer::Request& r) const
    {
        std::lock_guard lock(m_mutex);
        const QByteArray key = r.target + ' ' + r.body;
        const QByteArray* best = nullptr;
        qsizetype length = -1;
        for (const auto& [prefix, raw] : m_answers) {
            if (key.startsWith(prefix) && prefix.size() > length) {
                best = &raw;
                length = prefix.size();
            }
        }
        return best ? *best : m_fallback;
    }

private:
    mutable std::mutex m_mutex;
    std::map<QByteArray, QByteArray> m_answers;
    QByteArray m_fallback;
};
