#include "reports/ReportRetention.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "reports/ReportFiles.h"

namespace reports {
namespace {

// The extensions of the rendering formats the program saves.
const QStringList Extensions = {QStringLiteral("pdf"),   QStringLiteral("xml"), QStringLiteral("csv"),  QStringLiteral("html"),
                                QStringLiteral("mhtml"), QStringLiteral("xls"), QStringLiteral("tiff"), QStringLiteral("doc")};

// A report name as the run makes it: the name, perhaps " (n)" when two entries of one run met, and
// a known extension. Gives the name without them, or empty text.
QString stemOf(const QString& fileName)
{
    static const QRegularExpression shape(QStringLiteral("^(.+?)(?: \\(\\d+\\))?\\.([A-Za-z]+)$"));
    const QRegularExpressionMatch m = shape.match(fileName);
    if (!m.hasMatch() || !Extensions.contains(m.captured(2), Qt::CaseInsensitive))
        return QString();
    return m.captured(1);
}

bool isTimeStamped(const QString& stem)
{
    static const QRegularExpression stamp(QStringLiteral("^(\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d\\.\\d\\d\\.\\d\\d)_.+_.*$"));
    const QRegularExpressionMatch m = stamp.match(stem);
    return m.hasMatch() && QDateTime::fromString(m.captured(1), QStringLiteral("dd.MM.yyyy HH.mm.ss")).isValid();
}

bool isDatedLog(const QString& fileName)
{
    static const QRegularExpression log(QStringLiteral("^(\\d\\d_\\d\\d_\\d{4})_Log\\.txt$"));
    const QRegularExpressionMatch m = log.match(fileName);
    return m.hasMatch() && QDate::fromString(m.captured(1), QStringLiteral("dd_MM_yyyy")).isValid();
}

template <typename Qualifies> int removeOld(const QString& dir, int days, const QDateTime& now, Qualifies qualifies)
{
    if (days <= 0)
        return 0;
    const QDateTime limit = now.addDays(-days);
    int removed = 0;
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& info : files) {
        if (info.lastModified() < limit && qualifies(info.fileName()) && QFile::remove(info.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace

int removeOldReports(const QString& reportsDir, int days, const QStringList& entries, const QDateTime& now)
{
    QStringList plain;
    for (const QString& entry : entries) {
        const qsizetype slash = entry.indexOf(u'/');
        if (slash > 0)
            plain.append(entry.left(slash) + u'_' + entry.mid(slash + 1));
    }
    return removeOld(reportsDir, days, now, [&plain](const QString& fileName) {
        const QString stem = stemOf(fileName);
        if (stem.isEmpty())
            return false;
        // A preset may itself end in " (n)": the name before the extension counts as well.
        const QString base = fileName.left(fileName.lastIndexOf(u'.'));
        return isTimeStamped(stem) || std::any_of(plain.cbegin(), plain.cend(), [&](const QString& name) {
                   return sameFileName(name, stem) || sameFileName(name, base);
               });
    });
}

int removeOldLogs(const QString& folder, int days, const QDateTime& now)
{
    return removeOld(folder, days, now, isDatedLog);
}

QString removedLine(int count)
{
    return QStringLiteral("Удалены старые файлы: ") + QString::number(count);
}

} // namespace reports
