#pragma once

#include <stdexcept>

#include <QString>

namespace settings {

// A file of the program (settings, log) could not be written: "Unable to write to <path>".
class WriteError : public std::runtime_error
{
public:
    explicit WriteError(const QString& path)
        : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString())
        , m_path(path)
    {
    }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace settings
