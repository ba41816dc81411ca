/*
 * Gives the list order: a case-insensitive Russian collator decides first and an exact comparison
 * breaks its ties. sorted and insertPosition both use lessThan, so they agree.
 */
#include "templates/SortOrder.h"

#include <algorithm>

#include <QCollator>
#include <QLocale>

namespace templates {

namespace {

const QCollator& russianCollator()
{
    // Built once on first use, and every comparison shares it.
    static const QCollator collator = [] {
        QCollator c(QLocale(QLocale::Russian, QLocale::Russia));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

} // namespace

bool lessThan(const QString& a, const QString& b)
{
    const int order = russianCollator().compare(a, b);
    if (order != 0)
        return order < 0;
    // Texts equal to the collator still get one fixed order, so a sort is reproducible.
    return a.compare(b, Qt::CaseSensitive) < 0;
}

QStringList sorted(QStringList items)
{
    std::stable_sort(items.begin(), items.end(), lessThan);
    return items;
}

qsizetype insertPosition(const QStringList& sortedItems, const QString& item)
{
    // upper_bound puts the item after any equal ones; for ["a", "c"] and "b" it gives 1.
    return std::upper_bound(sortedItems.begin(), sortedItems.end(), item, lessThan) - sortedItems.begin();
}

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool containsText(const QStringList& items, const QString& item)
{
    return std::any_of(items.begin(), items.end(), [&](const QString& s) { return sameText(s, item); });
}

} // namespace templates
