#pragma once

#include <QString>
#include <QStringList>

#include "settings/NameValueList.h"

namespace templates {

// A new template identifier: a GUID as 38 characters, braces included, hex digits in upper case.
QString newTemplateId();

// Entries of the template list ("name=value"), names compared ignoring letter case.
using settings::entryName;
using settings::entryValue;
using settings::indexOfName;

// Why the settings file cannot hold name as a key (a message for the user), or empty when it can.
QString nameProblem(const QString& name);

} // namespace templates
