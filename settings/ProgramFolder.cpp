#include "settings/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace settings {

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
        const QFileInfo info(own);
        if (!own.isEmpty() && info.isDir() && info.isWritable())
            dir = own;
        else
            dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
#endif
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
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
