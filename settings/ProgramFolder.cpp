/*
 * Picks the program folder in the order TELVARIX_HOME, then the program's own folder for a copy
 * not installed, then the per-user data folder, and returns it absolute with a trailing '/'.
 * programFolder also creates it owner-only; programFolderPath does not.
 */
#include "settings/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace settings {
namespace {

// A packaged build counts as installed without asking the platform.
bool installedProgram()
{
#ifdef TELVARIX_PACKAGED
    return true;
#else
    return platformInstalledCopy();
#endif
}

} // namespace

QString programFolder()
{
    const QString dir = programFolderPath();
    makeOwnerOnlyPath(dir);
    return dir;
}

QString programFolderPath()
{
    QString dir = qEnvironmentVariable("TELVARIX_HOME");
    if (dir.isEmpty() && !installedProgram()) {
        const QString own = QCoreApplication::applicationDirPath();
        if (!own.isEmpty() && QFileInfo(own).isDir() && platformAcceptsFiles(own))
            dir = own;
    }
    // ~/.local/share/Telvarix/TelvarixReportSend, %LOCALAPPDATA%\Telvarix\TelvarixReportSend: named here
    // rather than from the application's names, which /check and the tests do not set.
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
              QStringLiteral("/Telvarix/TelvarixReportSend");
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

bool makeOwnerOnlyPath(const QString& path)
{
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    // Walks up from target to the nearest existing ancestor, collecting the missing folders
    // outermost first. At a root the parent equals itself, and the walk stops there.
    for (QString at = target; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    // Outermost first, so each mkdir finds its parent already made.
    for (const QString& folder : std::as_const(missing))
        QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(target).isDir();
}

bool ownFolderUsed()
{
    return !installedProgram();
}

QString settingsFilePath()
{
    return programFolder() + QStringLiteral("TelvarixReportSend.ini");
}

} // namespace settings
