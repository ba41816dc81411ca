/*
 * Builds the dated separator line and appends lines to a log file. separatorLine formats the date
 * in the locale's short format and, unless the time is exactly midnight, adds the long time format
 * with its time-zone field removed. writeLogFile encodes each line to the ANSI code page, ends it
 * with CR LF, and appends the whole batch in one write.
 */
#include "app/OperationLog.h"

#include <QFile>

#include "settings/CodePage.h"
#include "settings/WriteError.h"

namespace app {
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
        // Each unquoted t is dropped together with the blanks before it, so "HH:mm:ss t" becomes
        // "HH:mm:ss".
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

void writeLogFile(const QString& path, const QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw settings::WriteError(path, file.errorString());
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += settings::toAnsi(line);
        bytes += "\r\n";
    }
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw settings::WriteError(path, file.errorString());
}

} // namespace app
