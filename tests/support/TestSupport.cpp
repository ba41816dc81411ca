#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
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
    return env.isEmpty() ? QStringLiteral(TELVARIX_SOURCE_DIR) : env;
}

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
