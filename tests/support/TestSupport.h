#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A fresh program folder for one test: TELVARIX_HOME points at it while the object lives.
class ProgramFolder
{
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    QString path() const; // with a trailing '/'
    QString file(const QString& name) const { return path() + name; }
    QByteArray read(const QString& name) const;
    void write(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousHome;
    bool m_hadHome = false;
};

// The repository's root folder.
QString sourceDir();

// Helpers the tests start are Linux programs; a test built for Windows runs under wine and starts them
// there. A folder both sides share is made on wine's drive for the Linux root, and named to the helper
// by its Linux path. (On Linux: a plain temporary folder, its path unchanged.)
QString sharedFolderTemplate(const QString& name);
QString linuxPath(const QString& path);

// Whether this Windows program runs under wine, for the few checks wine cannot serve (named where used).
bool underWine();

// A file's SHA-256 in hex; empty when it cannot be read.
QByteArray sha256(const QString& path);

} // namespace testsupport
