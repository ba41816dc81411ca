#pragma once

#include <QString>
#include <QStringList>

namespace templates {

// The one order of the template list, the recipients and the report entries: Russian collation,
// letter case ignored. Used for what the window shows and for the stored list values alike.
bool lessThan(const QString& a, const QString& b);
QStringList sorted(QStringList items);
// Where item goes in a list already in this order (after equal items).
qsizetype insertPosition(const QStringList& sortedItems, const QString& item);

// Letter case ignored (Unicode case folding, so Cyrillic too).
bool sameText(const QString& a, const QString& b);
bool containsText(const QStringList& items, const QString& item);

} // namespace templates
