/*
 * Splits "name=value" entries at the first '=' and finds one by name ignoring case; an entry with
 * no '=' is all name, with a null value.
 */
#include "settings/NameValueList.h"

namespace settings {

QString entryName(const QString& entry)
{
    const qsizetype eq = entry.indexOf(u'=');
    return eq < 0 ? entry : entry.left(eq);
}

QString entryValue(const QString& entry)
{
    const qsizetype eq = entry.indexOf(u'=');
    return eq < 0 ? QString() : entry.mid(eq + 1);
}

qsizetype indexOfName(const QStringList& entries, const QString& name)
{
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entryName(entries.at(i)).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace settings
