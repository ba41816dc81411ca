#pragma once

#include <QDateTime>
#include <QString>

namespace reports {

// The period of one report, as texts the report parameters take. One per run: fields a report does
// not assign keep what the previous report of the run left in them.
struct TRepDate
{
    QString Month;        // "1" to "12"
    QString Yars;         // four digits
    QString StartTime;    // "dd.MM.yyyy 0:00:00"
    QString EndTime;      // "dd.MM.yyyy 0:00:00" or "dd.MM.yyyy 23:59:59"
    quint8 RepFormat = 0; // 0: Month and Yars; 1: StartTime and EndTime
};

// Assigns the fields the report uses from the month-period code ("0" current, "1" previous month)
// and the event-period code ("0".."5"), relative to now (local time). Codes are compared as texts.
void ComputeReportPeriod(TRepDate& period, const QString& reportName, const QString& monthCode, const QString& eventCode,
                         const QDateTime& now);

// What a report entry would cover if run at now, for the template editor: "Период: <from> – <to>",
// "Месяц: MM.yyyy", or "Без периода" for reports that send none.
QString periodPreview(const QString& reportName, const QString& monthCode, const QString& eventCode, const QDateTime& now);

} // namespace reports
