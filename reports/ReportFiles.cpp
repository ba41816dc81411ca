#include "reports/ReportFiles.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace reports {
namespace {

bool isDeviceName(const QString& name)
{
    QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL")
        return true;
    if (stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT")))
        return stem.at(3) >= u'1' && stem.at(3) <= u'9';
    return false;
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
    if (name.isEmpty() || name == u"." || name == u"..")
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
    QFile source(FileName);
    if (!source.open(QIODevice::ReadOnly))
        return failed(source.errorString());
    QSaveFile target(QDir(DirName).filePath(QFileInfo(FileName).fileName()));
    if (!target.open(QIODevice::WriteOnly))
        return failed(target.errorString());
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(block.data(), block.size());
        if (n < 0)
            return failed(source.errorString()); // QSaveFile drops its temporary file
        if (n == 0)
            break;
        if (target.write(block.constData(), n) != n)
            return failed(target.errorString());
    }
    if (!target.commit())
        return failed(target.errorString());
    return true;
}

} // namespace reports
