#include "state/KeptLog.h"

#include <QDir>

namespace {

// The day a kept log's file name ("tallo-YYYY-MM-DD.log") stands for; invalid for any other name. Read by
// hand, and the folder listed without a name filter: a filter or a pattern would start Qt's regular
// expression engine, which the program without a window needs for nothing else.
QDate dayOfFile(const QString& name)
{
    static const QString prefix = QStringLiteral("tallo-");
    static const QString suffix = QStringLiteral(".log");
    constexpr qsizetype DayLength = 10;
    if (name.size() != prefix.size() + DayLength + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return {};
    const QStringView day = QStringView(name).mid(prefix.size(), DayLength);
    for (qsizetype i = 0; i < day.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? day[i] != u'-' : (day[i] < u'0' || day[i] > u'9'))
            return {};
    }
    return QDate::fromString(day.toString(), QStringLiteral("yyyy-MM-dd"));
}

} // namespace

KeptLog::KeptLog(QString folder) : m_folder(std::move(folder)) {}

QString KeptLog::fileIn(const QString& folder, const QDate& day)
{
    return folder + QStringLiteral("/tallo-") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

bool KeptLog::append(const QDate& day, const QString& line)
{
    if ((m_day != day || !m_file.isOpen()) && !openFor(day))
        return false;
    const QByteArray bytes = line.toUtf8() + '\n';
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
    const QDate oldestKept = day.addDays(-(KeepDays - 1));
    QDir dir(m_folder);
    for (const QString& file : dir.entryList(QDir::Files)) {
        const QDate fileDay = dayOfFile(file);
        if (fileDay.isValid() && fileDay < oldestKept)
            dir.remove(file);
    }
}
