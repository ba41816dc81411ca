#include "reports/ReportFiles.h"

namespace reports {

FileNameRule nativeFileNameRule()
{
    return FileNameRule::Windows;
}

// Files inherit the folder's access list on Windows; nothing to widen.
void applySharedFileMode(const QString&) {}

QByteArray zipFileName(const QString& path)
{
    return path.toUtf8();
}

} // namespace reports
