#pragma once

#include <QIcon>
#include <QStringView>

namespace app {

// An icon drawn from the program's own resources (":/actions/<name>.svg"), so no icon theme is searched.
QIcon ownIcon(QStringView name);

// Registers the resource file; the resources live in a static library, so nothing else pulls them in.
void initOwnResources();

} // namespace app
