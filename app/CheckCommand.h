#pragma once

#include <QStringList>

namespace app {

// First token, trimmed, is exactly "check".
bool isCheckMode(const QStringList& tokens);

// "/check [/Name]": every check written to standard output, one line each, and a summary line; no
// window, no display, no log file. Gives 0, or 11 when a check failed.
int runCheckCommand(int& argc, char** argv, const QStringList& tokens);

} // namespace app
