#pragma once

#include <QString>
#include <QStringList>

namespace settings {

// Entries of a "name=value" list such as the template list of the "Subscribes" section:
// the name runs to the first "=", names compare ignoring letter case as the file's keys do.
QString entryName(const QString& entry);
QString entryValue(const QString& entry);
// Index of the entry named name; -1 if none.
qsizetype indexOfName(const QStringList& entries, const QString& name);

} // namespace settings
