/*
 * Builds a ZIP file through libzip from files on disk and from members of ZIP archives made
 * earlier; libzip reads the members' data only when the archive is closed. openZip wraps each
 * libzip handle in a Zip owner whose deleter discards it unwritten, so an exception from
 * writeArchive abandons the new archive before it is written. Only a successful zip_close frees
 * the handle, and the owner then lets it go. Every failing step becomes an ArchiveError that names
 * the file.
 */
#include "reports/ReportArchive.h"
#include "reports/ReportFiles.h"

#include <memory>
#include <vector>

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "soap/OnDemandLibrary.h"

namespace reports {
namespace {

struct ZipCloser
{
    // zip_discard frees the handle without writing pending changes; writeArchive releases a closed
    // handle from its owner first, so this never runs on one.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

QString zipReason(zip_t* archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

Zip openZip(const QString& path, int flags)
{
    int code = 0;
    zip_t* archive = nullptr;
    try {
        archive = zip_open(zipFileName(path).constData(), flags, &code);
    } catch (const soap::LibraryError& e) {
        // The first call loads libzip (and every entry point with it): a missing one fails only the archive.
        throw ArchiveError(QDir::toNativeSeparators(path) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    if (!archive) {
        zip_error_t error;
        // zip_open reports a failure only as an error code, so the code is turned into text
        // through a temporary zip_error_t.
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw ArchiveError(QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason);
    }
    return Zip(archive);
}

} // namespace

qint64 writeArchive(const QString& target, const QList<ArchiveMember>& members)
{
    // ZIP_EXCL below refuses a file that already exists, so the old archive is removed first.
    QFile::remove(target);
    const QString shown = QDir::toNativeSeparators(target);
    // Archives read from stay open until this one is written, and are closed after it.
    std::vector<Zip> sources;
    // The archive is declared after sources, so on an exception it is destroyed first, while the
    // archives its members read from are still open.
    Zip archive = openZip(target, ZIP_CREATE | ZIP_EXCL);
    for (const ArchiveMember& member : members) {
        zip_source_t* source = nullptr;
        bool deflate = true;
        if (!member.fromArchive.isEmpty()) {
            sources.push_back(openZip(member.fromArchive, ZIP_RDONLY));
            // Takes member 0 of the source archive whole: start 0, length -1.
            source = zip_source_zip(archive.get(), sources.back().get(), 0, 0, 0, -1);
            deflate = false; // keeps the member's own (deflated) data
        } else {
            source = zip_source_file(archive.get(), zipFileName(member.file).constData(), 0, -1);
        }
        if (!source)
            throw ArchiveError(shown + QStringLiteral(": ") + zipReason(archive.get()));
        const QByteArray name = member.name.toUtf8();
        const zip_int64_t index = zip_file_add(archive.get(), name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // A failed zip_file_add leaves the source with the caller, so it is freed here; after
            // a success the archive owns it.
            zip_source_free(source);
            throw ArchiveError(shown + QStringLiteral(": ") + zipReason(archive.get()));
        }
        if (deflate && zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 0) < 0)
            throw ArchiveError(shown + QStringLiteral(": ") + zipReason(archive.get()));
    }
    // When zip_close fails, the handle stays open, so the owner still discards it as the error
    // leaves.
    if (zip_close(archive.get()) < 0) {
        const QString reason = zipReason(archive.get());
        QFile::remove(target);
        throw ArchiveError(shown + QStringLiteral(": ") + reason);
    }
    archive.release(); // zip_close freed it
    // libzip writes no file for an archive without members, so an empty members list ends here
    // with an error.
    const QFileInfo written(target);
    if (!written.exists())
        throw ArchiveError(shown + QStringLiteral(": the archive was not written"));
    return written.size();
}

} // namespace reports
