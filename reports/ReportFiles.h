#pragma once

#include <QByteArray>
#include <QString>

namespace reports {

// How long a file name may be: 255 UTF-8 bytes on Linux, 255 UTF-16 units on Windows (NTFS).
enum class FileNameRule { Posix, Windows };
// The rule of the platform the program runs on.
FileNameRule nativeFileNameRule();

// True when name can be one file's name in the reports folder: no path separator, none of
// :*?"<>| or a control character, not made of dots and blanks only, no device name (CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9) before the first dot (on every platform, as reports
// travel), and not longer than the rule's file systems take.
bool isSafeFileName(const QString& name, FileNameRule rule = nativeFileNameRule());

// True when both name the same folder, however spelt (trailing separator, "..", symbolic links).
bool sameDirectory(const QString& a, const QString& b);

// Copies a file into a folder, keeping its name, creating the folder and its parents when missing
// and replacing a file of that name. The copy goes to a temporary file first, so a failed copy
// leaves an existing target whole. False on any failure.
bool CopyReportFile(const QString& FileName, const QString& DirName, QString* cause = nullptr);

// Gives a finished report file the mode a newly created file gets (the user's umask), as report
// files are meant to be shared; the temporary file it was written as is owner-only.
void applySharedFileMode(const QString& path);

// A path as libzip takes it: UTF-8 on Windows (whatever the ANSI code page), the file system's
// encoding elsewhere.
QByteArray zipFileName(const QString& path);

// Names compare ignoring letter case where the file system does (Windows).
bool sameFileName(const QString& a, const QString& b);

} // namespace reports
