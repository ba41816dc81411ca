#include "settings/CodePage.h"

namespace settings {

QString platformCodePageName()
{
    return QStringLiteral("windows-1251");
}

} // namespace settings
