/*
 * Gives each test a temporary program folder that the program-home environment variable names
 * while a ProgramFolder lives, and puts back the variable's earlier state afterwards. Also
 * provides helpers for the source root, folders shared with Linux helpers, Wine detection and file
 * hashes. The folder helpers are chosen per platform at compile time.
 */
#include "tests/support/TestSupport.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace testsupport {

ProgramFolder::ProgramFolder()
    : m_previousHome(qgetenv("TELVARIX_HOME"))
    , m_hadHome(qEnvironmentVariableIsSet("TELVARIX_HOME"))
{
    qputenv("TELVARIX_HOME", m_dir.path().toUtf8());
}

ProgramFolder::~ProgramFolder()
{
    // An unset variable is removed again rather than set to empty, since an empty value still
    // counts as set.
    if (m_hadHome)
        qputenv("TELVARIX_HOME", m_previousHome);
    else
        qunsetenv("TELVARIX_HOME");
}

QString ProgramFolder::path() const
{
    return m_dir.path() + u'/';
}

QByteArray ProgramFolder::read(const QString& name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ProgramFolder::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QString sourceDir()
{
    const QString env = qEnvironmentVariable("TELVARIX_SOURCE_DIR");
    // The environment variable, when non-empty, overrides the path compiled in.
    return env.isEmpty() ? QStringLiteral(TELVARIX_SOURCE_DIR) : env;
}

#ifdef Q_OS_WIN
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

QString sharedFolderTemplate(const QString& name)
{
    return QStringLiteral("Z:/tmp/") + name + QStringLiteral("-XXXXXX");
}

QString linuxPath(const QString& path)
{
    // Drops the drive letter: Z:/tmp/x-ab12cd becomes /tmp/x-ab12cd.
    return path.startsWith(u"Z:", Qt::CaseInsensitive) ? path.mid(2) : path;
}
#else
bool underWine()
{
    return false;
}

QString sharedFolderTemplate(const QString& name)
{
    return QDir::tempPath() + u'/' + name + QStringLiteral("-XXXXXX");
}

QString linuxPath(const QString& path)
{
    return path;
}
#endif

QByteArray sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

} // namespace testsupport
