/*
 * Parses the text the Linux backend reads back: its own keys from a unit file, the per-unit blocks
 * of "systemctl show", and a timestamp into a LocalTime. Each function splits its input on '\n'
 * and works line by line, and none of them keeps state between calls.
 */
#include "scheduler/SystemdUnitText.h"

#include <QByteArray>
#include <QList>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>

namespace scheduler {

UnitKeys parseUnitKeys(QByteArrayView bytes)
{
    UnitKeys keys;
    for (const QByteArray& raw : bytes.toByteArray().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // isNull, not isEmpty, marks a key as unseen, so a key's first line wins. ExecStart keeps
        // its value untrimmed after the '='. The description turns "%%" back into "%", the escape
        // unit text uses for a literal percent sign.
        if (line.startsWith(UnitNameKey) && keys.name.isNull())
            keys.name = line.mid(UnitNameKey.size()).trimmed();
        else if (line.startsWith(UnitExecStartKey) && keys.execStart.isNull())
            keys.execStart = line.mid(UnitExecStartKey.size());
        else if (line.startsWith(UnitDescriptionKey) && keys.description.isNull())
            keys.description = line.mid(UnitDescriptionKey.size()).trimmed().replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return keys;
}

std::map<QString, UnitProperties> parseShowOutput(QByteArrayView out)
{
    std::map<QString, UnitProperties> byUnit;
    UnitProperties current;
    // Ends one block, which is stored under its Id only if it has one, so a repeated Id overwrites
    // the earlier block. Clearing here makes the next block start empty.
    const auto flush = [&] {
        if (current.count(QStringLiteral("Id")))
            byUnit[current[QStringLiteral("Id")]] = current;
        current.clear();
    };
    for (const QByteArray& raw : out.toByteArray().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.trimmed().isEmpty()) {
            flush();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // eq > 0 drops lines without '=' or starting with it. The value is everything after the
        // first '=', so "ExecStart=a=b" gives the value "a=b".
        if (eq > 0)
            current[line.left(eq)] = line.mid(eq + 1);
    }
    // The last block has no blank line after it, so it is stored here.
    flush();
    return byUnit;
}

LocalTime parseLocalTime(const QString& value)
{
    QDateTime dt;
    if (value.startsWith(u'@')) {
        bool ok = false;
        // For "@1765872000" secs is 1765872000, read as local time. A value that is not a number,
        // or is 0, leaves dt invalid, which yields a null LocalTime.
        const qint64 secs = value.mid(1).toLongLong(&ok);
        if (ok && secs > 0)
            dt = QDateTime::fromSecsSinceEpoch(secs);
    } else {
        // "Wed 2026-12-16 08:00:00 UTC": the manager formats in the user's own zone.
        const QStringList parts = value.split(u' ', Qt::SkipEmptyParts);
        // Weekday and zone words are skipped, since parts[1] and parts[2] are the date and the
        // clock. "n/a" has one part and stays invalid.
        if (parts.size() >= 3)
            dt = QDateTime::fromString(parts[1] + u' ' + parts[2], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (!dt.isValid())
        return {};
    const QDate d = dt.date();
    const QTime t = dt.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

} // namespace scheduler
