#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace reports {

inline constexpr QStringView SystemEventsReport = u"Системные события";
inline constexpr QStringView ExtendedWorkTimeReport = u"Отработанное время расширенный";
inline constexpr QStringView EvacuationReport = u"Эвакуационный отчет";

// The reports the program knows how to parameterise, in the order the catalogue knows them.
const QStringList& SupportedReports();
// Membership ignores letter case.
bool isSupportedReport(const QString& name);

enum class BuilderKind { None, SystemEvents, Attendance, Evacuation };
// Which builder a report takes: exact names only, so a report listed in other letters has none.
BuilderKind builderFor(const QString& reportName);

} // namespace reports
