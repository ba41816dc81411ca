#include "app/OwnIcons.h"

#include <QString>

// Q_INIT_RESOURCE declares its function where it stands, so it must not stand inside a namespace.
static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace app {

void initOwnResources()
{
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered);
}

QIcon ownIcon(QStringView name)
{
    initOwnResources();
    return QIcon(QStringLiteral(":/actions/%1.svg").arg(name));
}

} // namespace app
