#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "acs/LogMsgSubType.h"
#include "acs/SoapSecurity.h"

namespace soap {
class HttpConnection;
struct Node;
} // namespace soap

namespace acs {

// Data-contract namespaces of the records.
inline constexpr QStringView EntityNs = u"http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity";
inline constexpr QStringView ReportNs =
    u"http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity.Report";
inline constexpr QStringView LogNs = u"http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity.Log";
inline constexpr QStringView EmployeesNs =
    u"http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity.ACS.Employees";
inline constexpr QStringView SerializationNs = u"http://schemas.microsoft.com/2003/10/Serialization/";
inline constexpr QStringView ArraysNs = u"http://schemas.microsoft.com/2003/10/Serialization/Arrays";

// The namespace built into the program (from data/ServiceNamespace.txt); a setting may replace it.
QString builtInServiceNamespace();

// Every record remembers which of its field elements were present (absent and nil are not).
struct Record
{
    QSet<QString> present;
    bool isPresent(const QString& field) const { return present.contains(field); }
};

struct VariableInfo : Record
{
    QString Name;
    QString Value;
};

struct ReportingServicesData : Record
{
    QString Login;
    QString Password;
    QString Url;
};

struct ReportSaveData : Record
{
    QString AdditionalField1;
    QString AdditionalField2;
    QString AdditionalField3;
    QString Company;
    QString Department;
    QString Description;
    int Filter = 0;
    QString Identity;
    bool IsShowAllDevices = false;
    bool IsShowAllEmployees = false;
    bool IsShowAllEvents = false;
    bool IsShowAllVehicle = false;
    bool IsShowAllVehicleTypes = false;
    bool IsShowAllWorkZones = false;
    bool IsShowEventsWithRelatedData = false;
    bool IsShowRemovedEmployees = false;
    QString Name;
};

struct ReportSlimInfo : ReportSaveData
{
    QString Id; // guid text as received
};

struct AcsEmployeeGroup : Record
{
    QString Comment;
    QString CreationDateTime;
    std::vector<AcsEmployeeGroup> EmployeeGroups; // sub-groups, in order
    QString FavoriteName;
    QString FavoritePath;
    QString GroupCode;
    QString GroupType; // EmployeeGroupType name: "None", "GuestGroup", "Violators"
    QString ID;        // guid text as received
    bool IsGuestGroup = false;
    bool IsRemoved = false;
    QString ModificationDateTime;
    QString Name;
};

// Readers of the records from their elements (nullptr or nil: an empty record).
VariableInfo readVariableInfo(const soap::Node* node);
ReportingServicesData readReportingServicesData(const soap::Node* node);
ReportSlimInfo readReportSlimInfo(const soap::Node* node);
AcsEmployeeGroup readAcsEmployeeGroup(const soap::Node* node);
QList<ReportSlimInfo> readArrayOfReportSlimInfo(const soap::Node* node);
std::vector<AcsEmployeeGroup> readArrayOfAcsEmployeeGroup(const soap::Node* node);
QStringList readArrayOfguid(const soap::Node* node);
QList<LogMsgSubType> readArrayOfLogMsgSubType(const soap::Node* node);

// The data contract, bound to a connection. Each call renews and attaches the security header
// right before the request.
class ILNetworkService
{
public:
    ILNetworkService(soap::HttpConnection& rio, QString serviceNamespace, SecurityHeaderSlot& header)
        : m_rio(rio)
        , m_ns(std::move(serviceNamespace))
        , m_header(header)
    {
    }

    std::optional<VariableInfo> GetVariable(const QString& name);
    QList<ReportSlimInfo> GetReports(const QString& reportIdentity);
    QStringList GetEmployeesOfReportParameters(const QString& reportId, bool isShowRemoved);
    QStringList GetEmployeeGroupsOfReportParameters(const QString& reportId, bool isShowRemoved);
    QStringList GetWorkZonesOfReportParameters(const QString& reportId);
    QStringList GetDriversOfReportParameters(const QString& reportId);
    QList<LogMsgSubType> GetLogMessageSubtypesOfReportParameters(const QString& id);
    std::vector<AcsEmployeeGroup> GetAcsEmployeeGroupsFull(bool includeRemoved);
    QStringList GetAcsEmployeesGuidsByGroups(const QStringList& groupIds, bool isShowRemoved);

    soap::HttpConnection& rio() const { return m_rio; }

private:
    struct Call;
    soap::HttpConnection& m_rio;
    QString m_ns;
    SecurityHeaderSlot& m_header;
};

// The configuration contract, at the same address.
class ILNetworkConfigurationService
{
public:
    ILNetworkConfigurationService(soap::HttpConnection& rio, QString serviceNamespace, SecurityHeaderSlot& header)
        : m_rio(rio)
        , m_ns(std::move(serviceNamespace))
        , m_header(header)
    {
    }

    std::optional<ReportingServicesData> GetReportingServicesUrl();

    soap::HttpConnection& rio() const { return m_rio; }

private:
    soap::HttpConnection& m_rio;
    QString m_ns;
    SecurityHeaderSlot& m_header;
};

// The address of both contracts on a server.
QString serviceAddress(const QString& serverAddress);

// Binding: the connection's address is set and a handle on it is given.
std::unique_ptr<ILNetworkService> GetILNetworkService(const QString& address, soap::HttpConnection& rio,
                                                      const QString& serviceNamespace, SecurityHeaderSlot& header);
std::unique_ptr<ILNetworkConfigurationService> GetILNetworkConfigurationService(const QString& address, soap::HttpConnection& rio,
                                                                                const QString& serviceNamespace,
                                                                                SecurityHeaderSlot& header);

} // namespace acs
