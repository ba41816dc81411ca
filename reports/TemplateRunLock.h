#pragma once

#include <cstdint>
#include <memory>

#include <QDateTime>
#include <QString>

namespace reports {

// One run of a template at a time per program folder, across processes: a catch-up run at boot
// and the regular one, or a run started by hand at night, would otherwise both send the letter.
// The lock is the operating system's own on a file, so a process that dies leaves none behind.
class TemplateRunLock
{
public:
    // Takes the lock of the template; null when another run holds it. The lock files live in a
    // folder of their own inside programFolder. Names differing only in letter case are one template.
    static std::unique_ptr<TemplateRunLock> tryLock(const QString& programFolder, const QString& templateName);
    ~TemplateRunLock();
    TemplateRunLock(const TemplateRunLock&) = delete;
    TemplateRunLock& operator=(const TemplateRunLock&) = delete;

    const QString& templateName() const { return m_templateName; }

    // Null when another run holds the lock at path. Taking it marks the file with the time.
    static std::unique_ptr<TemplateRunLock> tryLockPath(const QString& path, const QString& templateName);

private:
    struct Handle;
    TemplateRunLock(QString templateName, std::unique_ptr<Handle> handle);
    QString m_templateName;
    std::unique_ptr<Handle> m_handle;
};

// The platform's backend: the lock file at path opened (file: a descriptor or a HANDLE) and locked.
namespace lockfile {
enum class Result { Taken, Held, NoFile };
Result lock(const QString& path, std::intptr_t& file);
void close(std::intptr_t file);
// Whether a run holds the lock at path, asked without creating the file or changing its times:
// Held, or Taken when nobody does (the question's own lock is gone again), or NoFile.
Result probe(const QString& path);
} // namespace lockfile

// True while a run of the template holds its lock in programFolder (this process's own included).
// Creates and touches no file.
bool isTemplateRunning(const QString& programFolder, const QString& templateName);

// When the oldest run in progress in programFolder started (this process's own included); invalid
// when none is.
QDateTime oldestRunInProgress(const QString& programFolder);

// The file whose lock stands for the template.
QString templateLockPath(const QString& programFolder, const QString& templateName);

} // namespace reports
