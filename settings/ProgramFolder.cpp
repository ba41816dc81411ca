#include "settings/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace settings {
namespace {

// Windows reports a folder under Program Files as writable when only its read-only attribute is
// off; there a file really created is the only answer that holds. Elsewhere the modes tell, and a
// command that must write nothing (/check, /status) creates nothing to find out.
bool acceptsFiles(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable())
        return false;
#ifdef Q_OS_WIN
    QTemporaryFile probe(folder + QStringLiteral("/.telvarix-probe-XXXXXX"));
    return probe.open();
#else
    return true;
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
