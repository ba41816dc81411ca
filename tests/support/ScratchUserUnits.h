#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <utility>

namespace testsupport {

// Scratch XDG folders for code that reads or writes the task backend's user units: nothing lands in
// the real account and no user manager is reached. The old variables come back on destruction.
class ScratchUserUnits
{
public:
    ScratchUserUnits()
    {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
            m_saved.append({name, qgetenv(name)});
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        const QString run = m_dir.path() + QStringLiteral("/run");
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/data")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
    }
    ~ScratchUserUnits()
    {
        for (const auto& [name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
    }
    ScratchUserUnits(const ScratchUserUnits&) = delete;
    ScratchUserUnits& operator=(const ScratchUserUnits&) = delete;

private:
    QTemporaryDir m_dir;
    QList<std::pair<QByteArray, QByteArray>> m_saved;
};

} // namespace testsupport
