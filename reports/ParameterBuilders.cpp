/*
 * Builds the parameter lists sent to the report server for three kinds of report: system events,
 * attendance and evacuation. Each Build method clears ReportParameterValues, reads the preset at
 * index, and asks the access-control service for whatever the preset selects: employees, groups,
 * devices, zones or event subtypes. It calls answered after every reply, appends name/value pairs
 * through add, addNull and addIds, and ends with finish, which copies the list into request. The
 * clock reading and locale are fixed at construction, so every date of one entry comes from the
 * same moment. All three methods return 0.
 */
#include "reports/ParameterBuilders.h"

#include <utility>

namespace reports {
namespace {

// A missing text field of a preset still goes out as an empty value, never as no value.
QString text(const QString& field)
{
    // A null QString becomes an empty non-null one, so only addNull puts a null value into the
    // list.
    return field.isNull() ? QStringLiteral("") : field;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Filters 0 to 4 have names; any other number gives a null string, which BuildAttendanceParameters
// sends as a null Filter.
QString attendanceFilter(int filter)
{
    switch (filter) {
    case 0:
        return QStringLiteral("All");
    case 1:
        return QStringLiteral("LateComer");
    case 2:
        return QStringLiteral("LeaveEarlier");
    case 3:
        return QStringLiteral("LateComerAndLeaveEarlier");
    case 4:
        return QStringLiteral("Presence");
    default:
        return QString();
    }
}

// Only 0 and 1 have names; any other filter gives a null string, sent as a null IsInside.
QString evacuationFilter(int filter)
{
    switch (filter) {
    case 0:
        return QStringLiteral("Insided");
    case 1:
        return QStringLiteral("NotInsided");
    default:
        return QString();
    }
}

} // namespace

// Each level grows the list by its own count before writing, so a recursive call makes room for
// its children. Example: groups A (child A1) and B from position 0: resize to 2, [0]=A, recurse
// resizes to 3, [1]=A1, returns 2, then [2]=B, returns 3.
int CollectGroupIds(QStringList& groupIds, const std::vector<acs::AcsEmployeeGroup>& groups, int position)
{
    groupIds.resize(groupIds.size() + qsizetype(groups.size()));
    for (const acs::AcsEmployeeGroup& group : groups) {
        groupIds[position++] = group.ID;
        if (!group.EmployeeGroups.empty())
            position = CollectGroupIds(groupIds, group.EmployeeGroups, position);
    }
    return position;
}

// Scans the short time format, skipping text inside single quotes, and returns the first character
// after the hour letters. "HH:mm" gives ":" and "h.mm AP" gives "."; a format with nothing after
// its hours falls through to ":".
QString timeSeparator(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    bool quoted = false;
    bool afterHours = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == u'h' || c == u'H') {
            afterHours = true;
        } else if (afterHours) {
            return QString(c);
        }
    }
    return QStringLiteral(":");
}

ParameterBuilder::ParameterBuilder(acs::ILNetworkService& service, std::function<void()> letEventsRun, QDateTime now,
                                   QLocale locale)
    : m_service(service)
    , m_letEventsRun(std::move(letEventsRun))
    , m_now(std::move(now))
    , m_locale(std::move(locale))
{
}

// An empty std::function is skipped, so a builder made without a callback still works.
void ParameterBuilder::answered()
{
    if (m_letEventsRun)
        m_letEventsRun();
}

void ParameterBuilder::add(const QString& name, const QString& value)
{
    ReportParameterValues.append({name, text(value), QString()});
}

void ParameterBuilder::addNull(const QString& name)
{
    ReportParameterValues.append({name, QString(), QString()});
}

// An empty list still sends the parameter once, as the nil GUID.
void ParameterBuilder::addIds(const QString& name, const QStringList& ids)
{
    if (ids.isEmpty()) {
        add(name, NilGuid.toString());
        return;
    }
    for (const QString& id : ids)
        add(name, id);
}

void ParameterBuilder::finish()
{
    // The request always carries the "ru-RU" language, whatever locale the builder was given.
    request = ExecutionParametersRequest{ReportParameterValues, QStringLiteral("ru-RU")};
}

QStringList ParameterBuilder::presetEmployees(const acs::ReportSlimInfo& preset, GroupsWithoutSelection emptyGroups)
{
    const bool removed = preset.IsShowRemovedEmployees;
    // Showing all employees flattens the full group tree and asks for the employees of every
    // group, ignoring the preset's own selection.
    if (preset.IsShowAllEmployees) {
        const std::vector<acs::AcsEmployeeGroup> tree = m_service.GetAcsEmployeeGroupsFull(removed);
        answered();
        QStringList groupIds;
        CollectGroupIds(groupIds, tree, 0);
        QStringList employees = m_service.GetAcsEmployeesGuidsByGroups(groupIds, removed);
        answered();
        return employees;
    }
    const QStringList groups = m_service.GetEmployeeGroupsOfReportParameters(preset.Id, removed);
    answered();
    QStringList employees;
    // With Skip and no selected groups the group query is not made, so only individually chosen
    // employees remain; Ask sends the empty group list anyway.
    if (!groups.isEmpty() || emptyGroups == GroupsWithoutSelection::Ask) {
        employees = m_service.GetAcsEmployeesGuidsByGroups(groups, removed);
        answered();
    }
    const QStringList chosen = m_service.GetEmployeesOfReportParameters(preset.Id, removed);
    answered();
    // Ids are compared ignoring case, so one differing only in letter case from an employee
    // already found is not added twice.
    for (const QString& id : chosen) {
        if (!employees.contains(id, Qt::CaseInsensitive))
            employees.append(id);
    }
    return employees;
}

int ParameterBuilder::BuildAttendanceParameters(const QList<acs::ReportSlimInfo>& infos, int index, int filter,
                                                const TRepDate& period)
{
    ReportParameterValues.clear();
    const acs::ReportSlimInfo& preset = infos.at(index);
    const QStringList employees = presetEmployees(preset, GroupsWithoutSelection::Skip);
    add(QStringLiteral("Company"), preset.Company);
    add(QStringLiteral("Department"), preset.Department);
    // RepFormat 0 sends month and year, 1 sends the date range and Filter; any other value sends
    // neither, and Filter only goes with a range.
    if (period.RepFormat == 0) {
        add(QStringLiteral("Month"), period.Month);
        add(QStringLiteral("Year"), period.Yars);
    }
    if (period.RepFormat == 1) {
        add(QStringLiteral("FromDate"), period.StartTime);
        add(QStringLiteral("ToDate"), period.EndTime);
        const QString value = attendanceFilter(filter);
        if (value.isNull())
            addNull(QStringLiteral("Filter"));
        else
            add(QStringLiteral("Filter"), value);
    }
    addIds(QStringLiteral("Employees"), employees);
    // The date comes from the builder's single clock reading, as two-digit day, two-digit month
    // and four-digit year.
    add(QStringLiteral("CreationDate"), m_now.date().toString(QStringLiteral("dd.MM.yyyy")));
    finish();
    return 0;
}

int ParameterBuilder::BuildEvacuationParameters(const QList<acs::ReportSlimInfo>& infos, int index, int filter)
{
    ReportParameterValues.clear();
    const acs::ReportSlimInfo& preset = infos.at(index);
    const QStringList employees = presetEmployees(preset, GroupsWithoutSelection::Ask);
    const QStringList zones = m_service.GetWorkZonesOfReportParameters(preset.Id);
    answered();
    addIds(QStringLiteral("Employees"), employees);
    addIds(QStringLiteral("WorkZones"), zones);
    const QString inside = evacuationFilter(filter);
    if (inside.isNull())
        addNull(QStringLiteral("IsInside"));
    else
        add(QStringLiteral("IsInside"), inside);
    const QString sep = timeSeparator(m_locale);
    // The separator is quoted into the format so it stays literal even if it is a format letter;
    // with "." the format becomes dd.MM.yyyy HH'.'mm'.'ss.
    add(QStringLiteral("TimeStamp"),
        m_now.toString(QStringLiteral("dd.MM.yyyy HH'") + sep + QStringLiteral("'mm'") + sep + QStringLiteral("'ss")));
    finish();
    return 0;
}

int ParameterBuilder::BuildSystemEventsParameters(const QList<acs::ReportSlimInfo>& infos, int index, const TRepDate& period)
{
    ReportParameterValues.clear();
    const acs::ReportSlimInfo& preset = infos.at(index);
    QStringList groups;
    QStringList employees;
    QStringList devices;
    QList<acs::LogMsgSubType> subtypes;
    // With all employees shown, groups and employees stay empty and addIds sends a nil GUID for
    // each, beside IsAllEmployees True.
    if (!preset.IsShowAllEmployees) {
        groups = m_service.GetEmployeeGroupsOfReportParameters(preset.Id, preset.IsShowRemovedEmployees);
        answered();
        employees = m_service.GetEmployeesOfReportParameters(preset.Id, preset.IsShowRemovedEmployees);
        answered();
    }
    if (!preset.IsShowAllDevices) {
        devices = m_service.GetDriversOfReportParameters(preset.Id);
        answered();
    }
    if (!preset.IsShowAllEvents) {
        subtypes = m_service.GetLogMessageSubtypesOfReportParameters(preset.Id);
        answered();
    }

    add(QStringLiteral("StartDateTime"), period.StartTime);
    add(QStringLiteral("EndDateTime"), period.EndTime);
    // No subtypes sends one ShowSubTypes whose value is empty text, not null, because add turns
    // null into empty.
    if (subtypes.isEmpty()) {
        add(QStringLiteral("ShowSubTypes"), QString());
    } else {
        for (const acs::LogMsgSubType& subtype : std::as_const(subtypes))
            add(QStringLiteral("ShowSubTypes"), acs::subTypeNumber(acs::LogMsgSubTypeName(subtype)));
    }
    addIds(QStringLiteral("Drivers"), devices);
    addIds(QStringLiteral("Employees"), employees);
    addIds(QStringLiteral("Groups"), groups);
    // Vehicles is always the nil GUID, paired with IsAllVehicles True below.
    add(QStringLiteral("Vehicles"), NilGuid.toString());
    add(QStringLiteral("IsAllEmployees"), boolText(preset.IsShowAllEmployees));
    add(QStringLiteral("IsAllEvents"), boolText(preset.IsShowAllEvents));
    add(QStringLiteral("IsAllDevices"), boolText(preset.IsShowAllDevices));
    add(QStringLiteral("IsAllVehicles"), boolText(true));
    // These four filters always go out as null values.
    for (const char16_t* name : {u"FaceFilter", u"AlcoFilter", u"AlcoThreshold", u"TemperatureFilter"})
        addNull(QString::fromUtf16(name));
    finish();
    return 0;
}

} // namespace reports
