#pragma once

#include <functional>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "acs/LNetworkService.h"
#include "reports/ReportExecution2005.h"
#include "reports/ReportPeriod.h"

namespace reports {

inline constexpr QStringView NilGuid = u"00000000-0000-0000-0000-000000000000";

// What SetExecutionParameters2 is sent for one report.
struct ExecutionParametersRequest
{
    QList<ParameterValue> Parameters;
    QString ParameterLanguage = QStringLiteral("ru-RU");
};

// Appends, from position on, the ID of each group followed by its sub-groups' ids, depth first; gives
// the position after the last id written.
int CollectGroupIds(QStringList& groupIds, const std::vector<acs::AcsEmployeeGroup>& groups, int position);

// Turns one preset and the run's period into the report's parameter list, asking the access-control
// server for what the preset selects. Errors of those calls leave the builder unhandled.
class ParameterBuilder
{
public:
    // letEventsRun runs after every access-control answer; now is the entry's one clock reading.
    ParameterBuilder(acs::ILNetworkService& service, std::function<void()> letEventsRun, QDateTime now,
                     QLocale locale = QLocale());

    int BuildSystemEventsParameters(const QList<acs::ReportSlimInfo>& infos, int index, const TRepDate& period);
    int BuildAttendanceParameters(const QList<acs::ReportSlimInfo>& infos, int index, int filter, const TRepDate& period);
    int BuildEvacuationParameters(const QList<acs::ReportSlimInfo>& infos, int index, int filter);

    QList<ParameterValue> ReportParameterValues;
    ExecutionParametersRequest request;

private:
    enum class GroupsWithoutSelection { Skip, Ask };
    QStringList presetEmployees(const acs::ReportSlimInfo& preset, GroupsWithoutSelection emptyGroups);
    void add(const QString& name, const QString& value);
    void addNull(const QString& name);
    // One entry per id, or one nil GUID entry for none.
    void addIds(const QString& name, const QStringList& ids);
    void finish();
    void answered();

    acs::ILNetworkService& m_service;
    std::function<void()> m_letEventsRun;
    QDateTime m_now;
    QLocale m_locale;
};

// The separator between hours and minutes in the locale's time format (":" when it has none).
QString timeSeparator(const QLocale& locale);

} // namespace reports
