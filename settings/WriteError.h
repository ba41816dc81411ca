#pragma once

#include <stdexcept>

#include <QString>

namespace settings {

// A file of the program (settings, log) could not be written: "Unable to write to <path>".
class WriteError : public std::runtime_error
{
public:
    // reason: the file system's own words, when known; the message stays the fixed text.
    explicit WriteError(const QString& path, const QString& reason = QString())
        : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString())
        , m_path(path)
        , m_reason(reason)
    {
    }
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

} // namespace settings
