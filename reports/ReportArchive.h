#pragma once

#include <stdexcept>

#include <QList>
#include <QString>

namespace reports {

// An archive could not be written; the message names the file and libzip's reason.
class ArchiveError : public std::runtime_error
{
public:
    explicit ArchiveError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// One member of an archive: a file read from disk and deflated, or the single member of an
// archive made earlier, taken over as it is compressed (so no file is deflated twice).
struct ArchiveMember
{
    QString name; // the member's name, stored as UTF-8 with the ZIP UTF-8 flag
    QString file;
    QString fromArchive;
};

// Writes a ZIP archive at target (replacing it) and gives its size. The members are streamed from
// their files when the archive is closed, so memory does not grow with their size. Throws
// ArchiveError; nothing is left at target then.
qint64 writeArchive(const QString& target, const QList<ArchiveMember>& members);

} // namespace reports
