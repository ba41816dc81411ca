#pragma once

#include <QStringList>
#include <QStringView>

namespace app {

// The arguments as typed. Windows hands a program its command line in UTF-16; read through the ANSI
// code page, a template name in another script would lose its letters. One backend per platform.
QStringList programArguments(int argc, char** argv);

enum class ConsoleStream { Out, Err };

// Writes text to standard output or error and flushes it. Linux: the locale's encoding. Windows: a
// console gets UTF-16 (WriteConsoleW), so every letter shows whatever its code page; a file or pipe
// gets UTF-8. False when it could not be written.
bool writeConsole(ConsoleStream stream, QStringView text);

// Lets go of a console that was made for this process alone (a start from the Start menu or by a task
// on Windows), so no empty console window stays beside the program's own. One started from a console
// keeps it. Nothing to do elsewhere.
void releaseOwnConsole();

// What --help says differently on each platform.
struct UsagePlatform
{
    QString dataFolder;      // the per-user data folder
    QString codePageDefault; // the code page of the files when TELVARIX_CODEPAGE is not set
    QString manual;          // where the whole description is
};
UsagePlatform usagePlatform();

} // namespace app
