#include "settings/ProgramFolder.h"

#include <QFileInfo>

namespace settings {

// The modes tell, and a command that must write nothing (/check, /status) creates nothing to find out.
bool platformAcceptsFiles(const QString& folder)
{
    return QFileInfo(folder).isWritable();
}

// The Debian package is a build of its own (TELVARIX_PACKAGED); a copy elsewhere is a portable one.
bool platformInstalledCopy()
{
    return false;
}

} // namespace settings
