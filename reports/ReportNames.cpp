/*
 * Holds the list of reports the program handles and maps a report name to the builder that
 * parameterises it.
 */
#include "reports/ReportNames.h"

namespace reports {

const QStringList& SupportedReports()
{
    // Built once on first use and shared by every later call.
    static const QStringList names = {
        QStringLiteral("Опоздания за месяц"),
        QStringLiteral("Отработанное время за месяц"),
        ExtendedWorkTimeReport.toString(),
        QStringLiteral("Рабочий график"),
        SystemEventsReport.toString(),
        QStringLiteral("Табель Т-13"),
        QStringLiteral("Уход раньше времени за месяц"),
        EvacuationReport.toString(),
    };
    return names;
}

bool isSupportedReport(const QString& name)
{
    return SupportedReports().contains(name, Qt::CaseInsensitive);
}

BuilderKind builderFor(const QString& reportName)
{
    if (reportName == SystemEventsReport)
        return BuilderKind::SystemEvents;
    if (reportName == EvacuationReport)
        return BuilderKind::Evacuation;
    // Exact names only: a name that differs from the list in letter case passes isSupportedReport
    // but gets None here, and so reportSpan gives it a null span.
    if (SupportedReports().contains(reportName, Qt::CaseSensitive))
        return BuilderKind::Attendance;
    return BuilderKind::None;
}

} // namespace reports
