#include "settings/ProgramFolder.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <iterator>

#include <windows.h>

namespace settings {

// Windows reports a folder under Program Files as writable when only its read-only attribute is
// off; there a file really created is the only answer that holds.
bool platformAcceptsFiles(const QString& folder)
{
    if (!QFileInfo(folder).isWritable())
        return false;
    QTemporaryFile probe(folder + QStringLiteral("/.telvarix-probe-XXXXXX"));
    return probe.open();
}

// The installer leaves this file beside the program and the uninstaller takes it away; the zip has
// the same program without it. An administrator's installation may well be writable (or the user
// an administrator), so writability alone would scatter each user's files into Program Files.
bool platformInstalledCopy()
{
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    if (length == 0 || length >= std::size(path))
        return false;
    const QString programDir = QFileInfo(QString::fromWCharArray(path, int(length))).absolutePath();
    return QFileInfo::exists(programDir + QStringLiteral("/" TELVARIX_INSTALLED_MARKER));
}

} // namespace settings
