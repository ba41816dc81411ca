/*
 * Windows backend of the console helpers: arguments are read as UTF-16 from the process's own
 * command line, ignoring argv, and text goes to a real console as UTF-16 or to a file or pipe as
 * UTF-8. Without a standard handle, the process attaches once to its parent's console and opens
 * that console's output.
 */
#include "app/Console.h"

#include <algorithm>

#include <windows.h>

#include <shellapi.h>

namespace app {
namespace {

// A windowed program started from a console has no standard handles of its own; it borrows the
// console of whoever started it. A redirected handle is inherited and used as it is.
HANDLE standardHandle(ConsoleStream stream)
{
    const DWORD which = stream == ConsoleStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        // Static, so attaching is tried at most once per process; after a failure every later call
        // returns null at once.
        static const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
        if (!attached)
            return nullptr;
        handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return nullptr;
        // Stored as the standard handle, so later calls find it directly through GetStdHandle.
        SetStdHandle(which, handle);
    }
    return handle;
}

bool writeAll(HANDLE handle, const char* data, qsizetype size)
{
    while (size > 0) {
        DWORD written = 0;
        // Chunks of at most 1 MiB keep the length within a DWORD; zero bytes written counts as
        // failure, so the loop cannot spin.
        if (!WriteFile(handle, data, DWORD(std::min<qsizetype>(size, 1 << 20)), &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

QStringList programArguments(int, char**)
{
    QStringList arguments;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr)
        return arguments;
    // Entry 0 is the program itself and is skipped, matching the Linux backend's start at argv[1].
    for (int i = 1; i < count; ++i)
        arguments << QString::fromWCharArray(argv[i]);
    LocalFree(argv);
    return arguments;
}

bool writeConsole(ConsoleStream stream, QStringView text)
{
    HANDLE handle = standardHandle(stream);
    if (handle == nullptr)
        return false;
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which picks WriteConsoleW over the UTF-8
    // byte path.
    if (GetConsoleMode(handle, &mode)) {
        const auto* data = reinterpret_cast<const wchar_t*>(text.utf16());
        for (qsizetype left = text.size(); left > 0;) {
            DWORD written = 0;
            if (!WriteConsoleW(handle, data, DWORD(std::min<qsizetype>(left, 8192)), &written, nullptr) || written == 0)
                return false;
            data += written;
            left -= written;
        }
        return true;
    }
    const QByteArray bytes = text.toUtf8();
    return writeAll(handle, bytes.constData(), bytes.size());
}

void releaseOwnConsole()
{
    DWORD processes[2] = {};
    // Room for two entries is enough: a list of exactly one process means the console belongs to
    // this process alone.
    if (GetConsoleWindow() != nullptr && GetConsoleProcessList(processes, 2) == 1)
        FreeConsole();
}

UsagePlatform usagePlatform()
{
    return {QStringLiteral("%LOCALAPPDATA%\\Telvarix\\TelvarixReportSend"),
            QStringLiteral("the system's ANSI code page, windows-1251 where it lacks Cyrillic"),
            QStringLiteral("Description: README.md beside the program")};
}

} // namespace app
