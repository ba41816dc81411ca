#include "settings/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace settings {

QString programFolder()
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
    QDir().mkpath(dir);
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString settingsFilePath()
{
    return programFolder() + QStringLiteral("TelvarixReportSend.ini");
}

} // namespace settings
