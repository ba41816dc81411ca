#pragma once

#include <QString>

namespace settings {

// Where the settings file, the log files and "Reports" live, with a trailing '/'.
// TELVARIX_HOME wins; else the program's own folder when writable; else the per-user data folder.
QString programFolder();
// The same folder, not created when it is missing: for readers that write nothing ("/status").
QString programFolderPath();

// Creates path and its missing parents readable by their owner only: the reports and the history
// hold employees' personal data. A folder that exists keeps its mode (it may be shared on purpose).
// False when path is not a folder afterwards.
bool makeOwnerOnlyPath(const QString& path);

// False for an installed program (the Debian package's build, a copy the Windows installer put in
// place), which never keeps its files beside the program file.
bool ownFolderUsed();

// The settings file inside the program folder.
QString settingsFilePath();

// Whether a file can really be created in folder; one backend per platform.
bool platformAcceptsFiles(const QString& folder);
// Whether the running program file was put in place by an installer; one backend per platform.
// Asked before the application object exists (--help), so it finds the program file by itself.
bool platformInstalledCopy();

} // namespace settings
