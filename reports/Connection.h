#pragma once

#include <memory>

#include <QString>

#include "acs/LNetworkService.h"
#include "acs/SoapSecurity.h"
#include "reports/ReportExecution2005.h"
#include "reports/ReportService2010.h"
#include "soap/HttpConnection.h"

namespace reports {

// Major, minor and build of the database version.
struct DbVersion
{
    int major = 0;
    int minor = 0;
    int build = 0;
    bool operator==(const DbVersion&) const = default;
};

// Parses "3.5" or "3.5.12"; anything else throws VersionError.
DbVersion parseDbVersion(const QString& text);

class VersionError : public std::runtime_error
{
public:
    explicit VersionError(const QString& text);
};

// What Connect shows in the window: the two version fields, its message boxes, and the points
// where the window's events may run.
class ConnectView
{
public:
    virtual ~ConnectView() = default;
    virtual void setDbVersionText(const QString& text) = 0;      // Edit4
    virtual void setReportsVersionText(const QString& text) = 0; // Edit5
    virtual void showInfo(const QString& text) = 0;
    // A failed stage: its box's text and why it failed.
    virtual void showFailure(const QString& text, const QString& cause)
    {
        (void)cause;
        showInfo(text);
    }
    virtual void letEventsRun() = 0;
};

// The fields Connect reads from the window and the settings it uses.
struct ConnectInput
{
    QString address;          // Edit1 as typed
    QString login;            // Edit2 as typed
    QString password;         // AdvEdit2 as typed
    QString serviceNamespace; // empty: the built-in one
    QString caCertFile;       // empty: the system's trust store only
};

enum class ConnectResult { Connected, EmptyAddress, EmptyLogin, AccessControlFailed, ReportingFailed, Cancelled };

// The program's link to both servers: the four connections, the four service handles bound on them,
// the security header, the reporting server's logon and the database version.
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    soap::HttpConnection HTTPRIO1; // ILNetworkService
    soap::HttpConnection HTTPRIO2; // ILNetworkConfigurationService
    soap::HttpConnection HTTPRIO3; // ReportingService2010Soap
    soap::HttpConnection HTTPRIO4; // ReportExecutionServiceSoap

    std::unique_ptr<acs::ILNetworkService> networkService;
    std::unique_ptr<acs::ILNetworkConfigurationService> configurationService;
    std::unique_ptr<ReportingService2010Soap> reportingService;
    std::unique_ptr<ReportExecutionServiceSoap> executionService;

    acs::SecurityHeaderSlot SecurityHeader;
    QString ReportingServerUrl;
    QString ReportingServerLogin;
    QString ReportingServerPassword;
    DbVersion dbVersion;
    // The presets of the last GetReports answer.
    QList<acs::ReportSlimInfo> CurrentReportInfos;

    // Local time for the security header; tests give another.
    acs::Clock clock;

    // Both stages; true only when both completed. Every failure has shown its box already.
    bool Connect(const ConnectInput& input, ConnectView& view);
    ConnectResult lastResult() const { return m_lastResult; }
    // Why the last failed stage ended (empty after success).
    QString lastError() const { return m_lastError; }
    // The last failed stage failed because a server was down for a while (see isWorthWaiting).
    bool lastFailureWorthWaiting() const { return m_lastWorthWaiting; }

    // Releases the four handles.
    void Disconect();
    void releaseAccessControl();
    void releaseReporting();

private:
    bool fail(ConnectResult result, const QString& error);

    ConnectResult m_lastResult = ConnectResult::Connected;
    QString m_lastError;
    bool m_lastWorthWaiting = false;
};

} // namespace reports
