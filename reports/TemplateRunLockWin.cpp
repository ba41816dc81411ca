#include "reports/TemplateRunLock.h"

#include <windows.h>

namespace reports {

// LockFileEx: the system drops the lock when the process ends, however it ends; a second handle in
// this same process is refused too.
struct TemplateRunLock::Handle
{
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
};

TemplateRunLock::TemplateRunLock(QString templateName, std::unique_ptr<Handle> handle)
    : m_templateName(std::move(templateName))
    , m_handle(std::move(handle))
{
}

TemplateRunLock::~TemplateRunLock() = default;

std::unique_ptr<TemplateRunLock> TemplateRunLock::tryLockPath(const QString& path, const QString& templateName)
{
    auto handle = std::make_unique<Handle>();
    handle->file =
        CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A folder where no lock file can be made cannot hold two runs' files either: the run goes ahead.
    if (handle->file == INVALID_HANDLE_VALUE)
        return std::unique_ptr<TemplateRunLock>(new TemplateRunLock(templateName, nullptr));
    OVERLAPPED at = {};
    if (!LockFileEx(handle->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return nullptr;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(handle->file, nullptr, nullptr, &now); // when this run started, for oldestRunInProgress
    return std::unique_ptr<TemplateRunLock>(new TemplateRunLock(templateName, std::move(handle)));
}

} // namespace reports
