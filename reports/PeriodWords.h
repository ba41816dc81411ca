#pragma once

#include <QDate>
#include <QString>

namespace reports {

// The days a report entry covers, both included; null for a report that takes no period.
struct PeriodSpan
{
    QDate first;
    QDate last;
    bool isNull() const { return !first.isValid(); }
    bool operator==(const PeriodSpan&) const = default;
};

// The days the period rules give the report on that day. An end at 0:00 of the next day is the
// day before; the previous month is meant whole, though its end moment is that month's last day at 0:00.
PeriodSpan reportSpan(const QString& reportName, const QString& monthCode, const QString& eventCode, const QDate& today);

// The span in Russian words: "за 16.12.2026", "за ноябрь 2026", "за неделю 07.12.2026–13.12.2026"
// (Monday to Sunday), "за 01.12.2026–17.12.2026"; empty for a null span.
QString periodWords(const PeriodSpan& span);

// dd.MM.yyyy, the form every date of a letter takes.
QString letterDate(const QDate& day);

} // namespace reports
