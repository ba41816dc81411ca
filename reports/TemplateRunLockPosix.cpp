#include "reports/TemplateRunLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace reports::lockfile {

// flock, not fcntl: its lock belongs to the open file, so a second open in this same process is
// refused too, and closing it does not drop the first. The system drops it when the process ends.
Result lock(const QString& path, std::intptr_t& file)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::NoFile;
    file = fd;
    int rc = 0;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0)
        return Result::Held;
    ::futimens(fd, nullptr); // when this run started, for oldestRunInProgress
    return Result::Taken;
}

Result probe(const QString& path)
{
    // Read-only and without O_CREAT; a shared lock is refused while a run holds its exclusive one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Result::NoFile;
    int rc = 0;
    while ((rc = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const bool held = rc != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held ? Result::Held : Result::Taken;
}

void close(std::intptr_t file)
{
    ::close(int(file));
}

} // namespace reports::lockfile
