#include "reports/TemplateRunLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace reports {

// flock, not fcntl: its lock belongs to the open file, so a second open in this same process is
// refused too, and closing it does not drop the first.
struct TemplateRunLock::Handle
{
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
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
    handle->fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A folder where no lock file can be made cannot hold two runs' files either: the run goes ahead.
    if (handle->fd < 0)
        return std::unique_ptr<TemplateRunLock>(new TemplateRunLock(templateName, nullptr));
    int rc = 0;
    while ((rc = ::flock(handle->fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0)
        return nullptr;
    ::futimens(handle->fd, nullptr); // when this run started, for oldestRunInProgress
    return std::unique_ptr<TemplateRunLock>(new TemplateRunLock(templateName, std::move(handle)));
}

} // namespace reports
