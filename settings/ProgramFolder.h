#pragma once

#include <QString>

namespace settings {

// Where the settings file, the log files and "Reports" live, with a trailing '/'.
// TELVARIX_HOME wins; else the program's own folder when writable; else the per-user data folder.
QString programFolder();

// The settings file inside the program folder.
QString settingsFilePath();

} // namespace settings
