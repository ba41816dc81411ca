#include "reports/TemplateRunLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "settings/ProgramFolder.h"

namespace reports {

struct TemplateRunLock::Handle
{
    std::intptr_t file = -1;
    ~Handle()
    {
        if (file != -1)
            lockfile::close(file);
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
    switch (lockfile::lock(path, handle->file)) {
    case lockfile::Result::Held:
        return nullptr;
    case lockfile::Result::NoFile:
        // A folder where no lock file can be made cannot hold two runs' files either: the run goes ahead.
        handle.reset();
        break;
    case lockfile::Result::Taken:
        break;
    }
    return std::unique_ptr<TemplateRunLock>(new TemplateRunLock(templateName, std::move(handle)));
}

namespace {

QString lockFolder(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral(".runs"));
}

} // namespace

std::unique_ptr<TemplateRunLock> TemplateRunLock::tryLock(const QString& programFolder, const QString& templateName)
{
    settings::makeOwnerOnlyPath(lockFolder(programFolder));
    const QString path = templateLockPath(programFolder, templateName);
    // A question (isTemplateRunning, oldestRunInProgress) holds the lock for a moment: that is no run.
    for (int attempt = 1;; ++attempt) {
        if (std::unique_ptr<TemplateRunLock> lock = tryLockPath(path, templateName))
            return lock;
        if (attempt == 5)
            return nullptr;
        QThread::msleep(20);
    }
}

QString templateLockPath(const QString& programFolder, const QString& templateName)
{
    // Template names may hold any character a file name may not; the hash is as unique and always safe.
    const QByteArray key = QCryptographicHash::hash(templateName.toCaseFolded().toUtf8(), QCryptographicHash::Sha256);
    return QDir(lockFolder(programFolder)).filePath(QString::fromLatin1(key.toHex().left(32)) + QStringLiteral(".lock"));
}

bool isTemplateRunning(const QString& programFolder, const QString& templateName)
{
    return lockfile::probe(templateLockPath(programFolder, templateName)) == lockfile::Result::Held;
}

QDateTime oldestRunInProgress(const QString& programFolder)
{
    QDateTime oldest;
    const QFileInfoList locks = QDir(lockFolder(programFolder)).entryInfoList({QStringLiteral("*.lock")}, QDir::Files);
    for (const QFileInfo& lock : locks) {
        if (lockfile::probe(lock.filePath()) != lockfile::Result::Held)
            continue; // nobody runs that template
        // The holder marked the file when it took the lock.
        if (!oldest.isValid() || lock.lastModified() < oldest)
            oldest = lock.lastModified();
    }
    return oldest;
}

} // namespace reports
