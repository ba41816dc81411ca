#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace reports {

struct RunRecord;

// Keeps Reports and the dated logs from filling the disk. Only what the program itself wrote is
// ever removed; anything else in the folder, and every copy in the destination folder, stays.

// A report file a run wrote, as the history records it: its name in Reports, its size then, and
// when that run ended.
struct WrittenReport
{
    QString name;
    qint64 size = -1;
    QDateTime runEnd;
};
QList<WrittenReport> writtenReports(const QList<RunRecord>& runs);

// Report files in reportsDir last written more than days before now that a run wrote and nobody
// changed since: same name, same size, not written after that run ended. A file of the same name
// placed by hand, or a report of another installation, stays. days <= 0 keeps everything. Gives
// how many were removed.
int removeOldReports(const QString& reportsDir, int days, const QList<WrittenReport>& written, const QDateTime& now);

// The dated log files ("dd_MM_yyyy_Log.txt") in folder, last written more than days before now.
int removeOldLogs(const QString& folder, int days, const QDateTime& now);

// The temporary folders of packed letters (".letters-XXXXXX") in reportsDir that a killed or
// crashed run left behind: those last changed before the oldest run still in progress started
// (all of them when none is; runsSince invalid). They hold copies of the reports.
int removeStaleLetterFolders(const QString& reportsDir, const QDateTime& runsSince);

// The log lines of a sweep that removed something.
QString removedReportsLine(int count);
QString removedLogsLine(int count);

} // namespace reports
