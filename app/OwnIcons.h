#pragma once

#include <QIcon>
#include <QImage>
#include <QStringView>

namespace app {

// The sizes each of the program's icons is drawn in, from its SVG, by app/resources/tools/render_icons.
inline constexpr int OwnIconSizes[] = {16, 32, 64};

// An icon from the program's own resources (":/<folder>/<name>-<size>.png"), so no icon theme is
// searched and no SVG is parsed at start. Null when the resources have no such icon.
QIcon ownIcon(QStringView name, QStringView folder = u"actions");

// An SVG icon drawn at one size, as stored in the resources.
QImage drawnIcon(const QIcon& svg, int size);

// Registers the resource file; the resources live in a static library, so nothing else pulls them in.
void initOwnResources();

} // namespace app
