#pragma once

#include <stdexcept>

#include <QString>

namespace settings {

// A file of the program exists but could not be read (a folder in its place, no permission, an I/O
// error). Its message is the log line "Ошибка чтения файла настроек: <path>".
class ReadError : public std::runtime_error
{
public:
    explicit ReadError(const QString& path)
        : std::runtime_error(message(path).toStdString())
        , m_path(path)
    {
    }
    const QString& path() const { return m_path; }
    static QString message(const QString& path) { return QStringLiteral("Ошибка чтения файла настроек: ") + path; }

private:
    QString m_path;
};

} // namespace settings
