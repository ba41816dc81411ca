/*
 * Supplies the Unix versions of the report file helpers: the POSIX name rule, the shared file
 * mode, and native path encoding for libzip.
 */
#include "reports/ReportFiles.h"

#include <sys/stat.h>

#include <QFile>

namespace reports {

FileNameRule nativeFileNameRule()
{
    return FileNameRule::Posix;
}

void applySharedFileMode(const QString& path)
{
    // umask can only be read by setting it, so it is set to 0 and restored at once; with a mask of
    // 022 the file gets 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::chmod(QFile::encodeName(path).constData(), 0666 & ~mask);
}

QByteArray zipFileName(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace reports
