#include "automatic/OperationLog.h"

#include <QFile>

#include "settings/CodePage.h"
#include "settings/WriteError.h"

namespace automatic {
namespace {

// Drops the time-zone field ("t", "tt", ...) and the blanks before it; quoted literals stay.
QString withoutTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't') {
            while (!out.isEmpty() && out.back() == u' ')
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

} // namespace

QString separatorLine(const QDateTime& when, const QLocale& locale)
{
    QString stamp = locale.toString(when.date(), locale.dateFormat(QLocale::ShortFormat));
    if (when.time() != QTime(0, 0))
        stamp += u' ' + locale.toString(when.time(), withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
    return QStringLiteral("---------- ") + stamp + QStringLiteral(" -------------");
}

namespace {

QByteArray logBytes(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += settings::toAnsi(line);
        bytes += "\r\n";
    }
    return bytes;
}

// False with the reason when the bytes could not all be written. An existing file keeps its mode.
bool appendToLog(const QString& path, const QByteArray& bytes, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

} // namespace

void writeLogFile(const QString& path, const QStringList& lines)
{
    QString reason;
    if (!appendToLog(path, logBytes(lines), &reason))
        throw settings::WriteError(path, reason);
}

void LastWords::prepare(const QString& path, const QStringList& lines)
{
    const QByteArray bytes = logBytes(lines);
    const std::lock_guard lock(m_mutex);
    m_path = path;
    m_bytes = bytes;
}

void LastWords::forget()
{
    const std::lock_guard lock(m_mutex);
    m_bytes.clear();
}

void LastWords::write()
{
    const std::lock_guard lock(m_mutex);
    if (m_bytes.isEmpty())
        return;
    QString reason;
    appendToLog(m_path, m_bytes, &reason); // the process ends next: nobody is left to tell
    m_bytes.clear();
}

} // namespace automatic
