/*
 * Turns a report's month and event period codes into the texts of a TRepDate, all computed from
 * the calendar date of the given moment, and renders a one-line preview of that period.
 * ComputeReportPeriod picks which fields to fill by the kind builderFor gives for the report name.
 * periodPreview runs it on a fresh TRepDate and reads back the fields that kind uses, so an empty
 * field there means an unknown code.
 */
#include "reports/ReportPeriod.h"

#include "reports/ReportNames.h"

namespace reports {
namespace {

QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("dd.MM.yyyy"));
}

QString startOf(const QDate& day)
{
    return dayText(day) + QStringLiteral(" 0:00:00");
}

// Codes other than "0" and "1" return before assigning, so Month and Yars keep what they held. The
// year comes from the shifted date: in January, code "1" gives Month "12" and the previous year.
void monthPeriod(TRepDate& period, const QString& monthCode, const QDate& today)
{
    QDate month = today;
    if (monthCode == u"1")
        month = today.addMonths(-1);
    else if (monthCode != u"0")
        return;
    period.Month = QString::number(month.month());
    period.Yars = month.toString(QStringLiteral("yyyy"));
}

// Yesterday and tomorrow are calendar days: moving by 24 hours lands on the wrong date across a
// daylight-saving change.
void eventPeriod(TRepDate& period, const QString& eventCode, const QDate& today, bool dayEnd)
{
    const QDate tomorrow = today.addDays(1);
    const QDate previousMonth = today.addMonths(-1);
    const int weekDay = today.dayOfWeek(); // Monday = 1
    // "0" is today, "1" yesterday to today, "2" month start to tomorrow, "3" the previous month
    // from its first day to the start of its last, "4" the previous week, "5" this week from
    // Monday. Any other code leaves StartTime and EndTime untouched.
    if (eventCode == u"0") {
        period.StartTime = startOf(today);
        period.EndTime = dayEnd ? dayText(today) + QStringLiteral(" 23:59:59") : startOf(tomorrow);
    } else if (eventCode == u"1") {
        period.StartTime = startOf(today.addDays(-1));
        period.EndTime = startOf(today);
    } else if (eventCode == u"2") {
        period.StartTime = startOf(QDate(today.year(), today.month(), 1));
        period.EndTime = startOf(tomorrow);
    } else if (eventCode == u"3") {
        period.StartTime = startOf(QDate(previousMonth.year(), previousMonth.month(), 1));
        period.EndTime = startOf(QDate(previousMonth.year(), previousMonth.month(), previousMonth.daysInMonth()));
    } else if (eventCode == u"4") {
        // On a Wednesday (weekDay 3) this starts 9 days back, at the previous week's Monday, and
        // ends 3 days back, at the start of the previous Sunday.
        period.StartTime = startOf(today.addDays(-(weekDay + 6)));
        period.EndTime = startOf(today.addDays(-weekDay));
    } else if (eventCode == u"5") {
        period.StartTime = startOf(today.addDays(-(weekDay - 1)));
        period.EndTime = startOf(tomorrow);
    }
}

} // namespace

void ComputeReportPeriod(TRepDate& period, const QString& reportName, const QString& monthCode, const QString& eventCode,
                         const QDateTime& now)
{
    const QDate today = now.date();
    switch (builderFor(reportName)) {
    case BuilderKind::SystemEvents:
        eventPeriod(period, eventCode, today, false);
        break;
    case BuilderKind::Attendance:
        monthPeriod(period, monthCode, today);
        // This report alone also gets a start and end, with the day-end form for code "0", and
        // RepFormat 1 marks that; other attendance reports use Month and Yars only.
        if (reportName == ExtendedWorkTimeReport) {
            eventPeriod(period, eventCode, today, true);
            period.RepFormat = 1;
        } else {
            period.RepFormat = 0;
        }
        break;
    case BuilderKind::Evacuation:
    case BuilderKind::None:
        break;
    }
}

QString periodPreview(const QString& reportName, const QString& monthCode, const QString& eventCode, const QDateTime& now)
{
    TRepDate period;
    ComputeReportPeriod(period, reportName, monthCode, eventCode, now);
    const BuilderKind kind = builderFor(reportName);
    if (kind == BuilderKind::SystemEvents || (kind == BuilderKind::Attendance && period.RepFormat == 1)) {
        if (period.StartTime.isEmpty())
            return QStringLiteral("Без периода");
        return QStringLiteral("Период: ") + period.StartTime + QStringLiteral(" – ") + period.EndTime;
    }
    if (kind == BuilderKind::Attendance && !period.Month.isEmpty())
        return QStringLiteral("Месяц: ") + period.Month.rightJustified(2, u'0') + u'.' + period.Yars;
    return QStringLiteral("Без периода");
}

} // namespace reports
