#include "reports/TemplateRunLock.h"

#include <windows.h>

#include <QDir>

namespace reports::lockfile {

// LockFileEx: the system drops the lock when the process ends, however it ends; a second handle in
// this same process is refused too.
Result lock(const QString& path, std::intptr_t& file)
{
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE h =
        CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Result::NoFile;
    file = reinterpret_cast<std::intptr_t>(h);
    OVERLAPPED at = {};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return Result::Held;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(h, nullptr, nullptr, &now); // when this run started, for oldestRunInProgress
    return Result::Taken;
}

Result probe(const QString& path)
{
    // Read access only and OPEN_EXISTING; a shared lock is refused while a run holds its exclusive one.
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Result::NoFile;
    OVERLAPPED at = {};
    const bool taken = LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    CloseHandle(h);
    return taken ? Result::Taken : Result::Held;
}

void close(std::intptr_t file)
{
    CloseHandle(reinterpret_cast<HANDLE>(file));
}

} // namespace reports::lockfile
