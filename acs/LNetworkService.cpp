/*
 * Implements the SOAP clients for the data and configuration contracts. Each operation builds a
 * request element named after itself and passes it to invoke. invoke renews and queues the
 * security header, calls the connection with the action ns + contract + operation name, and gives
 * the operation's result child to a reader. The readers turn soap::Node trees into the record
 * structs, noting which fields were present and treating nullptr or nil as empty. Both services
 * hold one HttpConnection and one SecurityHeaderSlot by reference, and the binding functions set
 * the connection's address before a service object exists.
 */
#include "acs/LNetworkService.h"

#include "acs/BuiltInServiceNamespace.h"
#include "soap/Errors.h"
#include "soap/HttpConnection.h"

namespace acs {
namespace {

using soap::Node;
using soap::OutElement;

// Path piece placed between the service namespace and the operation name to form the SOAP action,
// e.g. ns + "/ILDataService/" + "GetReports".
const QString DataContract = QStringLiteral("/ILDataService/");
const QString ConfigurationContract = QStringLiteral("/ILNetworkConfigurationService/");

// Renews the header, sends, and hands the operation's result element (nullptr when absent or nil)
// to read while the answer is alive.
template <typename Read>
auto invoke(soap::HttpConnection& rio, SecurityHeaderSlot& header, const QString& ns, const QString& contract,
            const OutElement& request, Read read)
{
    // Refreshing here gives every request new Created and Expires times. refreshAndAttach throws
    // std::logic_error when the slot is empty, so nothing is sent then.
    refreshAndAttach(header, rio);
    const soap::Answer answer = rio.call(ns + contract + request.name, request);
    const Node& wrapper = answer.responseWrapper(ns, request.name);
    // The result element is the operation name plus "Result", e.g. GetReportsResult. What read
    // returns must not point into answer, because answer is a local that is destroyed when invoke
    // returns.
    return read(soap::presentChild(&wrapper, ns, QString(request.name + QStringLiteral("Result"))));
}

// Builds an array element in the caller's namespace whose items are guid children in the Arrays
// namespace, one per id, in the given order.
OutElement guidList(const QString& ns, const QString& name, const QStringList& ids)
{
    OutElement list{ns, name};
    for (const QString& id : ids)
        list.addText(ArraysNs.toString(), QStringLiteral("guid"), id);
    return list;
}

// Request parameters are written as text, so booleans go out as the lower-case XML Schema
// literals.
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Records the name of each non-nil direct child, so an element sent empty but not nil counts as
// present while a nil one does not. node must not be null; every caller checks that first.
void notePresent(Record& r, const Node* node)
{
    for (const Node& c : node->children)
        if (!c.nil)
            r.present.insert(c.name);
}

// Takes the ReportSaveData base so that readReportSlimInfo can fill the inherited fields before
// adding Id.
void readSaveData(ReportSaveData& r, const Node* n)
{
    const QStringView ns = ReportNs;
    r.AdditionalField1 = soap::textOf(n, ns, u"AdditionalField1");
    r.AdditionalField2 = soap::textOf(n, ns, u"AdditionalField2");
    r.AdditionalField3 = soap::textOf(n, ns, u"AdditionalField3");
    r.Company = soap::textOf(n, ns, u"Company");
    r.Department = soap::textOf(n, ns, u"Department");
    r.Description = soap::textOf(n, ns, u"Description");
    r.Filter = soap::intOf(n, ns, u"Filter");
    r.Identity = soap::textOf(n, ns, u"Identity");
    r.IsShowAllDevices = soap::boolOf(n, ns, u"IsShowAllDevices");
    r.IsShowAllEmployees = soap::boolOf(n, ns, u"IsShowAllEmployees");
    r.IsShowAllEvents = soap::boolOf(n, ns, u"IsShowAllEvents");
    r.IsShowAllVehicle = soap::boolOf(n, ns, u"IsShowAllVehicle");
    r.IsShowAllVehicleTypes = soap::boolOf(n, ns, u"IsShowAllVehicleTypes");
    r.IsShowAllWorkZones = soap::boolOf(n, ns, u"IsShowAllWorkZones");
    r.IsShowEventsWithRelatedData = soap::boolOf(n, ns, u"IsShowEventsWithRelatedData");
    r.IsShowRemovedEmployees = soap::boolOf(n, ns, u"IsShowRemovedEmployees");
    r.Name = soap::textOf(n, ns, u"Name");
}

} // namespace

QString builtInServiceNamespace()
{
    // Converts the embedded UTF-8 constant to a new QString on each call.
    return QString::fromUtf8(BuiltInServiceNamespace);
}

// ---------------------------------------------------------------------------------------------
// Records

VariableInfo readVariableInfo(const Node* n)
{
    VariableInfo r;
    // A null or nil element returns a default record with an empty present set, so isPresent is
    // false for every field.
    if (!n || n->nil)
        return r;
    notePresent(r, n);
    r.Name = soap::textOf(n, EntityNs, u"Name");
    r.Value = soap::textOf(n, EntityNs, u"Value");
    return r;
}

ReportingServicesData readReportingServicesData(const Node* n)
{
    ReportingServicesData r;
    if (!n || n->nil)
        return r;
    notePresent(r, n);
    r.Login = soap::textOf(n, EntityNs, u"Login");
    r.Password = soap::textOf(n, EntityNs, u"Password");
    r.Url = soap::textOf(n, EntityNs, u"Url");
    return r;
}

ReportSlimInfo readReportSlimInfo(const Node* n)
{
    ReportSlimInfo r;
    if (!n || n->nil)
        return r;
    notePresent(r, n);
    readSaveData(r, n);
    // Id and the other guid-like fields are trimmed, so whitespace around a guid in the XML does
    // not reach comparisons. Plain text fields keep it.
    r.Id = soap::textOf(n, ReportNs, u"Id").trimmed();
    return r;
}

AcsEmployeeGroup readAcsEmployeeGroup(const Node* n)
{
    AcsEmployeeGroup r;
    if (!n || n->nil)
        return r;
    notePresent(r, n);
    const QStringView ns = EmployeesNs;
    r.Comment = soap::textOf(n, ns, u"Comment");
    r.CreationDateTime = soap::textOf(n, ns, u"CreationDateTime");
    // Sub-groups are read recursively through readArrayOfAcsEmployeeGroup, so the nesting depth
    // follows the answer. A missing or nil EmployeeGroups element yields an empty vector.
    r.EmployeeGroups = readArrayOfAcsEmployeeGroup(soap::presentChild(n, ns, u"EmployeeGroups"));
    r.FavoriteName = soap::textOf(n, ns, u"FavoriteName");
    r.FavoritePath = soap::textOf(n, ns, u"FavoritePath");
    r.GroupCode = soap::textOf(n, ns, u"GroupCode");
    r.GroupType = soap::textOf(n, ns, u"GroupType").trimmed();
    r.ID = soap::textOf(n, ns, u"ID").trimmed();
    r.IsGuestGroup = soap::boolOf(n, ns, u"IsGuestGroup");
    r.IsRemoved = soap::boolOf(n, ns, u"IsRemoved");
    r.ModificationDateTime = soap::textOf(n, ns, u"ModificationDateTime");
    r.Name = soap::textOf(n, ns, u"Name");
    return r;
}

// Nil items of record arrays carry no record and are left out.
QList<ReportSlimInfo> readArrayOfReportSlimInfo(const Node* n)
{
    QList<ReportSlimInfo> list;
    if (!n || n->nil)
        return list;
    // Only children with this name in the Report namespace are taken, in document order. Other
    // children are skipped silently.
    for (const Node* item : n->childrenNamed(ReportNs, u"ReportSlimInfo"))
        if (!item->nil)
            list.append(readReportSlimInfo(item));
    return list;
}

std::vector<AcsEmployeeGroup> readArrayOfAcsEmployeeGroup(const Node* n)
{
    std::vector<AcsEmployeeGroup> list;
    if (!n || n->nil)
        return list;
    for (const Node* item : n->childrenNamed(EmployeesNs, u"AcsEmployeeGroup"))
        if (!item->nil)
            list.push_back(readAcsEmployeeGroup(item));
    return list;
}

QStringList readArrayOfguid(const Node* n)
{
    QStringList list;
    if (!n || n->nil)
        return list;
    for (const Node* item : n->childrenNamed(ArraysNs, u"guid"))
        if (!item->nil)
            list.append(item->text.trimmed());
    return list;
}

QList<LogMsgSubType> readArrayOfLogMsgSubType(const Node* n)
{
    QList<LogMsgSubType> list;
    if (!n || n->nil)
        return list;
    for (const Node* item : n->childrenNamed(LogNs, u"LogMsgSubType"))
        if (!item->nil)
            list.append(LogMsgSubType{item->text.trimmed()});
    return list;
}

// ---------------------------------------------------------------------------------------------
// Operations

std::optional<VariableInfo> ILNetworkService::GetVariable(const QString& name)
{
    OutElement request{m_ns, QStringLiteral("GetVariable")};
    request.addText(m_ns, QStringLiteral("name"), name);
    return invoke(m_rio, m_header, m_ns, DataContract, request, [](const Node* result) -> std::optional<VariableInfo> {
        // A missing result maps to nullopt, so callers can tell "no variable" apart from a
        // variable whose fields are all empty.
        if (!result)
            return std::nullopt;
        return readVariableInfo(result);
    });
}

QList<ReportSlimInfo> ILNetworkService::GetReports(const QString& reportIdentity)
{
    OutElement request{m_ns, QStringLiteral("GetReports")};
    request.addText(m_ns, QStringLiteral("reportIdentity"), reportIdentity);
    // A plain function pointer works as the reader; invoke's deduced return type follows it, here
    // QList<ReportSlimInfo>.
    return invoke(m_rio, m_header, m_ns, DataContract, request, &readArrayOfReportSlimInfo);
}

QStringList ILNetworkService::GetEmployeesOfReportParameters(const QString& reportId, bool isShowRemoved)
{
    OutElement request{m_ns, QStringLiteral("GetEmployeesOfReportParameters")};
    request.addText(m_ns, QStringLiteral("reportId"), reportId);
    request.addText(m_ns, QStringLiteral("isShowRemoved"), boolText(isShowRemoved));
    return invoke(m_rio, m_header, m_ns, DataContract, request, &readArrayOfguid);
}

QStringList ILNetworkService::GetEmployeeGroupsOfReportParameters(const QString& reportId, bool isShowRemoved)
{
    OutElement request{m_ns, QStringLiteral("GetEmployeeGroupsOfReportParameters")};
    request.addText(m_ns, QStringLiteral("reportId"), reportId);
    request.addText(m_ns, QStringLiteral("isShowRemoved"), boolText(isShowRemoved));
    return invoke(m_rio, m_header, m_ns, DataContract, request, &readArrayOfguid);
}

QStringList ILNetworkService::GetWorkZonesOfReportParameters(const QString& reportId)
{
    OutElement request{m_ns, QStringLiteral("GetWorkZonesOfReportParameters")};
    request.addText(m_ns, QStringLiteral("reportId"), reportId);
    return invoke(m_rio, m_header, m_ns, DataContract, request, &readArrayOfguid);
}

QStringList ILNetworkService::GetDriversOfReportParameters(const QString& reportId)
{
    OutElement request{m_ns, QStringLiteral("GetDriversOfReportParameters")};
    request.addText(m_ns, QStringLiteral("reportId"), reportId);
    return invoke(m_rio, m_header, m_ns, DataContract, request, &readArrayOfguid);
}

QList<LogMsgSubType> ILNetworkService::GetLogMessageSubtypesOfReportParameters(const QString& id)
{
    OutElement request{m_ns, QStringLiteral("GetLogMessageSubtypesOfReportParameters")};
    request.addText(m_ns, QStringLiteral("id"), id);
    return invoke(m_rio, m_header, m_ns, DataContract, request, &readArrayOfLogMsgSubType);
}

std::vector<AcsEmployeeGroup> ILNetworkService::GetAcsEmployeeGroupsFull(bool includeRemoved)
{
    OutElement request{m_ns, QStringLiteral("GetAcsEmployeeGroupsFull")};
    request.addText(m_ns, QStringLiteral("includeRemoved"), boolText(includeRemoved));
    return invoke(m_rio, m_header, m_ns, DataContract, request, &readArrayOfAcsEmployeeGroup);
}

QStringList ILNetworkService::GetAcsEmployeesGuidsByGroups(const QStringList& groupIds, bool isShowRemoved)
{
    OutElement request{m_ns, QStringLiteral("GetAcsEmployeesGuidsByGroups")};
    // An empty list goes out as the element without items (a valid, empty ArrayOfguid).
    request.add(guidList(m_ns, QStringLiteral("groupIds"), groupIds));
    request.addText(m_ns, QStringLiteral("isShowRemoved"), boolText(isShowRemoved));
    return invoke(m_rio, m_header, m_ns, DataContract, request, &readArrayOfguid);
}

std::optional<ReportingServicesData> ILNetworkConfigurationService::GetReportingServicesUrl()
{
    // The operation takes no parameters, so the request is the bare operation element sent under
    // the configuration contract's action path.
    const OutElement request{m_ns, QStringLiteral("GetReportingServicesUrl")};
    return invoke(m_rio, m_header, m_ns, ConfigurationContract, request,
                  [](const Node* result) -> std::optional<ReportingServicesData> {
                      if (!result)
                          return std::nullopt;
                      return readReportingServicesData(result);
                  });
}

// ---------------------------------------------------------------------------------------------
// Binding

QString serviceAddress(const QString& serverAddress)
{
    // serverAddress is inserted unchanged between the https scheme and the fixed service path.
    // Nothing is stripped from it, so it is expected to hold only a host and an optional port.
    return QStringLiteral("https://") + serverAddress + QStringLiteral("/LNetworkServer/LNetworkService.svc");
}

std::unique_ptr<ILNetworkService> GetILNetworkService(const QString& address, soap::HttpConnection& rio,
                                                      const QString& serviceNamespace, SecurityHeaderSlot& header)
{
    // setUrl changes the shared connection. If a second service is bound with another address, the
    // first one is redirected too, because both use whichever address was set last.
    rio.setUrl(address);
    return std::make_unique<ILNetworkService>(rio, serviceNamespace, header);
}

std::unique_ptr<ILNetworkConfigurationService> GetILNetworkConfigurationService(const QString& address, soap::HttpConnection& rio,
                                                                                const QString& serviceNamespace,
                                                                                SecurityHeaderSlot& header)
{
    rio.setUrl(address);
    return std::make_unique<ILNetworkConfigurationService>(rio, serviceNamespace, header);
}

} // namespace acs
