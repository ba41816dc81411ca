#include "settings/CodePage.h"

#include <windows.h>

namespace settings {

QString platformCodePageName()
{
    return QStringLiteral("windows-%1").arg(GetACP());
}

} // namespace settings
