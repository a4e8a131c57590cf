/*
 * Appends log lines to one file per day and deletes files that have grown too old. append opens a
 * file when the day changes or none is open, and each successful opening runs the removal. A
 * failure leaves its text in m_error and the file closed, which makes the next append try again.
 */
#include "store/KeptLog.h"

#include <QDir>
#include <QRegularExpression>

KeptLog::KeptLog(QString folder) : m_folder(std::move(folder)) {}

QString KeptLog::fileFor(const QDate& day) const
{
    return m_folder + QStringLiteral("/tallo-") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

bool KeptLog::append(const QDate& day, const QString& line)
{
    if ((m_day != day || !m_file.isOpen()) && !openFor(day))
        return false;
    const QByteArray bytes = line.toUtf8() + '\n';
    // A short write counts as a failure too. The message is built before close(), which resets the
    // file's error string.
    if (m_file.write(bytes) != bytes.size()) {
        m_error = QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString());
        m_file.close();
        return false;
    }
    return true;
}

bool KeptLog::openFor(const QDate& day)
{
    m_file.close();
    m_day = day;
    if (!QDir().mkpath(m_folder)) {
        m_error = QStringLiteral("%1: cannot create the folder").arg(m_folder);
        return false;
    }
    m_file.setFileName(fileFor(day));
    // Unbuffered: each write is one system call, so a line is on disk (and visible to a reader)
    // before the next is written, and an ended program loses nothing that was logged.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_error = QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString());
        return false;
    }
    removeOlderThan(day);
    return true;
}

void KeptLog::removeOlderThan(const QDate& day)
{
    static const QRegularExpression name(QStringLiteral("^tallo-(\\d{4}-\\d{2}-\\d{2})\\.log$"));
    // The current day counts as one of the kept days: were KeepDays 3, opening the 10th would keep
    // the 8th, 9th and 10th.
    const QDate oldestKept = day.addDays(-(KeepDays - 1));
    QDir dir(m_folder);
    for (const QString& file : dir.entryList({QStringLiteral("tallo-*.log")}, QDir::Files)) {
        const QRegularExpressionMatch m = name.match(file);
        if (!m.hasMatch())
            continue;
        const QDate fileDay = QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd"));
        // The pattern checks only digits, so a month 13 gets this far; an invalid QDate sorts
        // before valid ones and would be deleted without the isValid() test.
        if (fileDay.isValid() && fileDay < oldestKept)
            dir.remove(file);
    }
}
