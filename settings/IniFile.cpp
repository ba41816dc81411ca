#include "settings/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>

#include "settings/ReadError.h"
#include "settings/WriteError.h"

namespace settings {

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

IniDocument IniFile::read() const
{
    // Only a file that is not there reads as empty (the first start); one that is there but cannot
    // be read must not pass for an empty one, or a later write would replace it with defaults.
    if (!QFileInfo::exists(m_path))
        return {};
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReadError(m_path);
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw ReadError(m_path);
    return IniDocument::fromBytes(bytes);
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def, int maxLength) const
{
    return read().readString(section, key, def, maxLength);
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    return read().readInteger(section, key, def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    return read().readBool(section, key, def);
}

bool IniFile::sectionExists(const QString& section) const
{
    return read().sectionExists(section);
}

QStringList IniFile::readSection(const QString& section) const
{
    return read().readSection(section);
}

QStringList IniFile::readSectionKeys(const QString& section) const
{
    return read().readSectionKeys(section);
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    update([&](IniDocument& doc) { doc.writeString(section, key, value); });
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    update([&](IniDocument& doc) { doc.writeInteger(section, key, value); });
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    update([&](IniDocument& doc) { doc.writeBool(section, key, value); });
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    update([&](IniDocument& doc) { doc.deleteKey(section, key); });
}

void IniFile::eraseSection(const QString& section)
{
    update([&](IniDocument& doc) { doc.eraseSection(section); });
}

void IniFile::update(const std::function<void(IniDocument&)>& change)
{
    QLockFile lock(m_path + QStringLiteral(".lock"));
    // A folder where no lock can be created cannot take the file either; that is only an error
    // once there is something to write, so a read-only installation still closes cleanly.
    const bool locked = lock.tryLock(LockTimeoutMs);
    if (!locked && lock.error() != QLockFile::PermissionError)
        throw WriteError(m_path);

    QFile current(m_path);
    const bool existed = current.exists();
    QByteArray before;
    if (existed) {
        if (!current.open(QIODevice::ReadOnly))
            throw WriteError(m_path, current.errorString());
        before = current.readAll();
        current.close();
    }
    IniDocument doc = IniDocument::fromBytes(before);
    change(doc);
    const QByteArray after = doc.toBytes();
    if (after == before && (existed || after.isEmpty()))
        return;
    if (!locked)
        throw WriteError(m_path);

    // The file holds passwords: a new one is its owner's alone (an existing one keeps its mode).
    const QFileDevice::Permissions mode =
        existed ? QFileInfo(m_path).permissions() : (QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Windows refuses to replace a file while anyone reads it; readers take no lock and hold it for
    // moments, so the replacement is tried again for a while.
    QElapsedTimer refused;
    refused.start();
    for (;;) {
        QSaveFile out(m_path);
        if (!out.open(QIODevice::WriteOnly))
            throw WriteError(m_path, out.errorString());
        out.setPermissions(mode);
        if (out.write(after) != after.size())
            throw WriteError(m_path, out.errorString());
        if (out.commit())
            return;
        if (!existed || refused.elapsed() > 2000)
            throw WriteError(m_path, out.errorString());
        QThread::msleep(10);
    }
}

} // namespace settings
