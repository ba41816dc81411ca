#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "settings/IniDocument.h"

namespace settings {

// The settings file, opened for each read or write and released at once (no cache), so every
// reader sees what any process wrote last. A write re-reads the file under an inter-process lock
// (a QLockFile beside it), changes it and replaces it atomically: a crash or a full disk leaves
// the old file, never half a file. A file created here is readable by its owner only.
class IniFile
{
public:
    explicit IniFile(QString path);
    const QString& path() const { return m_path; }

    static constexpr int SettingsValueLimit = settings::SettingsValueLimit;

    // The file as it is now; a missing file reads as empty. Throws ReadError when the file is there
    // but cannot be read; so do the read* functions below.
    IniDocument read() const;

    QString readString(const QString& section, const QString& key, const QString& def, int maxLength = SettingsValueLimit) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;
    bool sectionExists(const QString& section) const;
    QStringList readSection(const QString& section) const;
    QStringList readSectionKeys(const QString& section) const;

    // Each throws WriteError when the file cannot be written.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

    // Several changes in one locked read-modify-write (one atomic replacement of the file).
    // Nothing is written when the change leaves the file as it was.
    void update(const std::function<void(IniDocument&)>& change);

    // How long a write waits for another process's lock before it gives up.
    static constexpr int LockTimeoutMs = 10000;

private:
    QString m_path;
};

} // namespace settings
