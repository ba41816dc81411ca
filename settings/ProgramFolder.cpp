#include "settings/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace settings {
namespace {

// Windows reports a folder under Program Files as writable when only its read-only attribute is
// off; a file really created there is the only answer that holds on every system.
bool acceptsFiles(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(folder + QStringLiteral("/.telvarix-probe-XXXXXX"));
    return probe.open();
}

} // namespace

QString programFolder()
{
    QString dir = qEnvironmentVariable("TELVARIX_HOME");
#ifndef TELVARIX_PACKAGED
    if (dir.isEmpty()) {
        const QString own = QCoreApplication::applicationDirPath();
        if (!own.isEmpty() && acceptsFiles(own))
            dir = own;
    }
#endif
    // ~/.local/share/Telvarix/TelvarixReportSend, %LOCALAPPDATA%\Telvarix\TelvarixReportSend: named here
    // rather than from the application's names, which /check and the tests do not set.
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
              QStringLiteral("/Telvarix/TelvarixReportSend");
    makeOwnerOnlyPath(dir);
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

bool makeOwnerOnlyPath(const QString& path)
{
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    for (QString at = target; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& folder : std::as_const(missing))
        QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(target).isDir();
}

bool ownFolderUsed()
{
#ifdef TELVARIX_PACKAGED
    return false;
#else
    return true;
#endif
}

QString settingsFilePath()
{
    return programFolder() + QStringLiteral("TelvarixReportSend.ini");
}

} // namespace settings
