#include "reports/ReportFiles.h"

#include <cerrno>

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "settings/FileErrorReason.h"

namespace reports {
namespace {

// Windows opens a device for these whatever follows the first dot, in any letter case, with or
// without trailing blanks; the superscript digits count as digits there.
bool isDeviceName(const QString& name)
{
    QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL" || stem == u"CONIN$" || stem == u"CONOUT$")
        return true;
    if (stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT")))
        return QStringView(u"0123456789\u00B9\u00B2\u00B3").contains(stem.at(3));
    return false;
}

// Windows drops trailing dots and blanks of a name, so ". ." or ".. " would name the folder itself
// or its parent there.
bool isOnlyDotsAndBlanks(const QString& name)
{
    for (const QChar c : name)
        if (c != u'.' && c != u' ')
            return false;
    return true;
}

QString canonicalDirectory(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

bool isSafeFileName(const QString& name, FileNameRule rule)
{
    if (name.isEmpty() || isOnlyDotsAndBlanks(name))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"/\\:*?\"<>|").contains(c))
            return false;
    }
    if (isDeviceName(name))
        return false;
    constexpr qsizetype MaxLength = 255;
    return rule == FileNameRule::Windows ? name.size() <= MaxLength : name.toUtf8().size() <= MaxLength;
}

bool sameFileName(const QString& a, const QString& b)
{
#ifdef Q_OS_WIN
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

bool sameDirectory(const QString& a, const QString& b)
{
    return sameFileName(canonicalDirectory(a), canonicalDirectory(b));
}

bool CopyReportFile(const QString& FileName, const QString& DirName, QString* cause)
{
    const auto failed = [cause](const QString& why) {
        if (cause)
            *cause = why;
        return false;
    };
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(DirName.toStdU16String()), made);
    if (made)
        return failed(QString::fromLocal8Bit(made.message()));
    // errno is read at once after each failed call: Qt's own text is often only "Unknown error".
    const auto why = [](const QFileDevice& file) { return settings::fileErrorReason(file, errno); };
    QFile source(FileName);
    errno = 0;
    if (!source.open(QIODevice::ReadOnly))
        return failed(why(source));
    QSaveFile target(QDir(DirName).filePath(QFileInfo(FileName).fileName()));
    errno = 0;
    if (!target.open(QIODevice::WriteOnly))
        return failed(why(target));
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        errno = 0;
        const qint64 n = source.read(block.data(), block.size());
        if (n < 0)
            return failed(why(source)); // QSaveFile drops its temporary file
        if (n == 0)
            break;
        // A short write is no error yet: writing the rest brings the system's reason (a full disk).
        for (qint64 done = 0; done < n;) {
            errno = 0;
            const qint64 written = target.write(block.constData() + done, n - done);
            if (written <= 0)
                return failed(why(target));
            done += written;
        }
    }
    errno = 0;
    if (!target.commit())
        return failed(why(target));
    return true;
}

} // namespace reports
