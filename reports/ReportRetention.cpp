/*
 * Sweeps old program output from disk: report files matched against the run history, dated log
 * files, and leftover letter folders. removeOld holds the shared age rule and hands each file old
 * enough to a predicate that decides whether the program wrote it. writtenReports flattens the
 * history's runs into the name, size and end time that removeOldReports matches files against.
 */
#include "reports/ReportRetention.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "reports/ReportFiles.h"
#include "reports/RunHistory.h"

namespace reports {
namespace {

bool isDatedLog(const QString& fileName)
{
    static const QRegularExpression log(QStringLiteral("^(\\d\\d_\\d\\d_\\d{4})_Log\\.txt$"));
    const QRegularExpressionMatch m = log.match(fileName);
    // A name that fits the pattern but names no real day, such as 31 February, stays.
    return m.hasMatch() && QDate::fromString(m.captured(1), QStringLiteral("dd_MM_yyyy")).isValid();
}

template <typename Qualifies> int removeOld(const QString& dir, int days, const QDateTime& now, Qualifies qualifies)
{
    if (days <= 0)
        return 0;
    const QDateTime limit = now.addDays(-days);
    int removed = 0;
    // Subfolders and symbolic links are never listed, so a sweep touches only plain files directly
    // in dir, hidden ones included.
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& info : files) {
        // A file that cannot be removed is skipped silently and not counted.
        if (info.lastModified() < limit && qualifies(info) && QFile::remove(info.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace

QList<WrittenReport> writtenReports(const QList<RunRecord>& runs)
{
    QList<WrittenReport> written;
    for (const RunRecord& run : runs)
        for (const MadeFile& file : run.files)
            if (file.size >= 0 && run.end.isValid())
                written.append({file.name, file.size, run.end});
    return written;
}

int removeOldReports(const QString& reportsDir, int days, const QList<WrittenReport>& written, const QDateTime& now)
{
    return removeOld(reportsDir, days, now, [&written](const QFileInfo& info) {
        // The history keeps whole seconds; the file may have been closed within the run's last one.
        return std::any_of(written.cbegin(), written.cend(), [&](const WrittenReport& w) {
            return sameFileName(w.name, info.fileName()) && w.size == info.size() && info.lastModified() < w.runEnd.addSecs(1);
        });
    });
}

int removeOldLogs(const QString& folder, int days, const QDateTime& now)
{
    return removeOld(folder, days, now, [](const QFileInfo& info) { return isDatedLog(info.fileName()); });
}

int removeStaleLetterFolders(const QString& reportsDir, const QDateTime& runsSince)
{
    int removed = 0;
    const QFileInfoList folders =
        QDir(reportsDir)
            .entryInfoList({QStringLiteral(".letters-*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : folders) {
        // With runsSince invalid, every letter folder goes, whatever its age.
        if (runsSince.isValid() && info.lastModified() >= runsSince)
            continue; // a letter of a run in progress may be in the making
        if (QDir(info.filePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

QString removedReportsLine(int count)
{
    return QStringLiteral("Удалены старые отчеты: ") + QString::number(count);
}

QString removedLogsLine(int count)
{
    return QStringLiteral("Удалены старые журналы: ") + QString::number(count);
}

} // namespace reports
