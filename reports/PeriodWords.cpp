/*
 * Turns the period codes a report is run with into the span of days it covers, both ends included,
 * and turns that span into Russian words for a letter. reportSpan picks which code to read from
 * the report's builder kind, and the helpers then compute the dates from today. periodWords tests
 * the span's shape from narrowest to widest, so a single day, a whole calendar month and a
 * Monday-to-Sunday week each get their own phrase. Any other span is written as a plain range.
 */
#include "reports/PeriodWords.h"

#include "reports/ReportNames.h"

namespace reports {
namespace {

PeriodSpan monthSpan(const QDate& day)
{
    // Runs from day 1 to daysInMonth of the given day's month; any day of a February in a non-leap
    // year gives the 1st to the 28th.
    return {QDate(day.year(), day.month(), 1), QDate(day.year(), day.month(), day.daysInMonth())};
}

// Code 0 is the current month and code 1 the previous one; any other code gives a null span.
PeriodSpan monthPeriodSpan(const QString& monthCode, const QDate& today)
{
    if (monthCode == u"0")
        return monthSpan(today);
    if (monthCode == u"1")
        return monthSpan(today.addMonths(-1));
    return {};
}

PeriodSpan eventPeriodSpan(const QString& eventCode, const QDate& today)
{
    const int weekDay = today.dayOfWeek(); // Monday = 1
    if (eventCode == u"0")
        return {today, today};
    if (eventCode == u"1")
        return {today.addDays(-1), today.addDays(-1)};
    if (eventCode == u"2")
        return {QDate(today.year(), today.month(), 1), today};
    if (eventCode == u"3")
        return monthSpan(today.addMonths(-1));
    // With Monday = 1, this steps back weekDay + 6 days to last week's Monday and weekDay days to
    // its Sunday. On a Wednesday (3) that is 9 and 3 days back.
    if (eventCode == u"4")
        return {today.addDays(-(weekDay + 6)), today.addDays(-weekDay)};
    // Runs from this week's Monday up to today; on a Monday it is the single day today.
    if (eventCode == u"5")
        return {today.addDays(-(weekDay - 1)), today};
    return {};
}

QString monthName(int month)
{
    static const QString names[] = {QStringLiteral("январь"),  QStringLiteral("февраль"), QStringLiteral("март"),
                                    QStringLiteral("апрель"),  QStringLiteral("май"),     QStringLiteral("июнь"),
                                    QStringLiteral("июль"),    QStringLiteral("август"),  QStringLiteral("сентябрь"),
                                    QStringLiteral("октябрь"), QStringLiteral("ноябрь"),  QStringLiteral("декабрь")};
    // month must be 1 to 12, which a valid QDate always gives.
    return names[month - 1];
}

} // namespace

PeriodSpan reportSpan(const QString& reportName, const QString& monthCode, const QString& eventCode, const QDate& today)
{
    switch (builderFor(reportName)) {
    case BuilderKind::SystemEvents:
        return eventPeriodSpan(eventCode, today);
    // Within this kind only the extended work-time report reads the event code; the rest read the
    // month code.
    case BuilderKind::Attendance:
        // The extended report sends both pairs and reads the dates.
        return reportName == ExtendedWorkTimeReport ? eventPeriodSpan(eventCode, today) : monthPeriodSpan(monthCode, today);
    // These kinds take no period and fall through to the null span.
    case BuilderKind::Evacuation:
    case BuilderKind::None:
        break;
    }
    return {};
}

QString letterDate(const QDate& day)
{
    return day.toString(QStringLiteral("dd.MM.yyyy"));
}

QString periodWords(const PeriodSpan& span)
{
    if (span.isNull())
        return QString();
    const QDate& first = span.first;
    const QDate& last = span.last;
    if (first == last)
        return QStringLiteral("за ") + letterDate(first);
    // A whole month starts on the 1st and ends on the last day of the same month and year, so a
    // span of the 1st to the 31st of March gives the month name and the year.
    if (first.day() == 1 && first.year() == last.year() && first.month() == last.month() && last.day() == last.daysInMonth())
        return QStringLiteral("за ") + monthName(first.month()) + u' ' + QString::number(first.year());
    const QString range = letterDate(first) + u'\u2013' + letterDate(last);
    // The span must start on a Monday and end six days later, on a Sunday; any other span of
    // several days falls to the plain range.
    if (first.dayOfWeek() == 1 && first.daysTo(last) == 6)
        return QStringLiteral("за неделю ") + range;
    return QStringLiteral("за ") + range;
}

} // namespace reports
