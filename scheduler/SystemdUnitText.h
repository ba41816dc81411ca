#pragma once

#include <map>

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include "scheduler/TaskService.h"

namespace scheduler {

// Lines of the unit file that carry the task's name and description (written and read back).
inline constexpr QStringView UnitNameKey = u"X-TelvarixTaskName=";
inline constexpr QStringView UnitDescriptionKey = u"Description=";
inline constexpr QStringView UnitExecStartKey = u"ExecStart=";

// The program's own keys of a unit file: the task's name and its description, and the command
// the service runs.
struct UnitKeys
{
    QString name;
    QString description;
    QString execStart;
};

// The keys from a unit file's bytes; a key's first line wins, other lines are ignored.
UnitKeys parseUnitKeys(QByteArrayView bytes);

using UnitProperties = std::map<QString, QString>;

// "systemctl show" prints one block of Key=value lines per unit, blank lines between; blocks
// without an Id are dropped, a later block of the same Id replaces an earlier one.
std::map<QString, UnitProperties> parseShowOutput(QByteArrayView out);

// A timestamp as "systemctl show --timestamp=unix" gives it ("@1765872000"), or in the manager's
// own form ("Wed 2026-12-16 08:00:00 UTC"); null for "n/a", empty or anything else.
LocalTime parseLocalTime(const QString& value);

} // namespace scheduler
