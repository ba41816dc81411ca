#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace reports {

// Keeps Reports and the dated logs from filling the disk. Only names the program itself makes are
// ever removed; anything else in the folder, and every copy in the destination folder, stays.

// Report files in reportsDir last written more than days before now: time-stamped names
// ("dd.MM.yyyy HH.mm.ss_<report>_<preset>.<ext>") and the plain names of the given entries
// ("<report>/<preset>" gives "<report>_<preset>.<ext>"). days <= 0 keeps everything. Gives how
// many were removed.
int removeOldReports(const QString& reportsDir, int days, const QStringList& entries, const QDateTime& now);

// The dated log files ("dd_MM_yyyy_Log.txt") in folder, by the same rule.
int removeOldLogs(const QString& folder, int days, const QDateTime& now);

// The log line of a sweep that removed something.
QString removedLine(int count);

} // namespace reports
