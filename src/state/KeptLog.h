#pragma once

#include <QDate>
#include <QFile>
#include <QString>

// The log lines kept on disk, one file per day (logs/tallo-YYYY-MM-DD.log in the data folder), so
// what the program did stays readable after the window's log is cleared or the program ends.
//
// Unlike every other file of the program this one is appended to, not saved whole: it grows for a
// day, and a reader (tail -f) must see each line as soon as it is written. Each line goes out in
// one write, so a reader or a crash never sees half of one.
class KeptLog {
public:
    static constexpr int KeepDays = 30;

    explicit KeptLog(QString folder);

    // Appends one line to the file of its day. At the first line of a day the files older than
    // KeepDays before it are removed. False, with the reason in error(), when it cannot be written.
    bool append(const QDate& day, const QString& line);

    QString fileFor(const QDate& day) const { return fileIn(m_folder, day); }
    // The file of a day in a folder of kept logs, for whoever reads them.
    static QString fileIn(const QString& folder, const QDate& day);
    const QString& folder() const { return m_folder; }
    const QString& error() const { return m_error; }

private:
    bool openFor(const QDate& day);
    void removeOlderThan(const QDate& day);

    QString m_folder;
    QFile m_file;
    QDate m_day;
    QString m_error;
};
