#pragma once

#include <QString>
#include <QStringList>

namespace templates {

// A new template identifier: a GUID as 38 characters, braces included, hex digits in upper case.
QString newTemplateId();

// Index of the "name=value" entry whose name equals name, letter case ignored; -1 if none.
qsizetype indexOfName(const QStringList& entries, const QString& name);
QString entryName(const QString& entry);
QString entryValue(const QString& entry);

// Why the settings file cannot hold name as a key (a message for the user), or empty when it can.
QString nameProblem(const QString& name);

} // namespace templates
