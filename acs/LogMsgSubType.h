#pragma once

#include <QString>
#include <QStringList>

namespace acs {

// The subtype of a logged event, as the server names it. Held by name so that a name this program
// does not know (a newer server) is carried along instead of failing the answer.
struct LogMsgSubType
{
    QString name;

    // Position in the server's enumeration, or -1 for a name outside it.
    int position() const;
    bool operator==(const LogMsgSubType&) const = default;
};

// Number of names in the enumeration.
inline constexpr int LogMsgSubTypeCount = 269;

// The enumeration name of a value.
QString LogMsgSubTypeName(const LogMsgSubType& value);
// The value at a position of the enumeration (0 .. LogMsgSubTypeCount - 1).
LogMsgSubType logMsgSubTypeAt(int position);

// The fixed table of "name=number" lines, in enumeration order: 261 lines, the last eight names
// have none. Built once.
const QStringList& SubTypeNumbers();
// The number of a subtype name (compared ignoring letter case), or empty text when the table has
// no line for it.
QString subTypeNumber(const QString& name);

} // namespace acs
