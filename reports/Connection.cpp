/*
 * Connects the program to the access-control server and then to the reporting server, in two
 * stages with their own try blocks, and parses the database version text. Connect clears the
 * previous outcome, builds the security header, checks the typed address and login, and binds the
 * two access-control services on HTTPRIO1 and HTTPRIO2. It reads the database version and the
 * reporting server's address and logon, hands that logon to HTTPRIO3 and HTTPRIO4, then binds the
 * reporting services on them and reads the reports version. A failed stage clears the version
 * fields, releases handles, records whether waiting may help and shows a box unless the transfer
 * was cancelled; fail keeps the result and cause for lastResult and lastError.
 */
#include "reports/Connection.h"

#include <exception>

#include <QRegularExpression>

#include "reports/Causes.h"
#include "soap/Errors.h"

namespace reports {
namespace {

// Passed as each of SetRioTimeOut's three timeout arguments on every connection during connecting.
constexpr int ConnectionTimeoutMs = 60000;
constexpr int PostSize = 100000;

// Only a TransportError of kind Cancelled counts; every other exception type, a SOAP fault
// included, gives false.
bool isCancel(const std::exception& e)
{
    const auto* t = dynamic_cast<const soap::TransportError*>(&e);
    return t && t->kind() == soap::TransportError::Kind::Cancelled;
}

// whole is the full version text, so the VersionError names what the server sent, not the one
// part. The pattern turns away blanks, letters and empty parts such as the middle of "3..5";
// toInt's ok flag then catches digits beyond int's range.
int versionPart(const QString& part, const QString& whole)
{
    // Decimal digits only (an optional sign, as the server's own parser takes it).
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(part).hasMatch())
        throw VersionError(whole);
    bool ok = false;
    const int value = part.toInt(&ok);
    if (!ok)
        throw VersionError(whole);
    return value;
}

} // namespace

VersionError::VersionError(const QString& text)
    : std::runtime_error(QStringLiteral("Неверная версия БД: «%1»").arg(text).toStdString())
{
}

DbVersion parseDbVersion(const QString& text)
{
    DbVersion v;
    const qsizetype firstDot = text.indexOf(u'.');
    if (firstDot < 0)
        throw VersionError(text);
    v.major = versionPart(text.left(firstDot), text);
    const QString rest = text.mid(firstDot + 1);
    const qsizetype secondDot = rest.indexOf(u'.');
    if (secondDot < 0) {
        v.minor = versionPart(rest, text);
        v.build = 0;
    } else {
        v.minor = versionPart(rest.left(secondDot), text);
        v.build = versionPart(rest.mid(secondDot + 1), text);
    }
    return v;
}

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::releaseAccessControl()
{
    networkService.reset();
    configurationService.reset();
}

void Connection::releaseReporting()
{
    reportingService.reset();
    executionService.reset();
}

void Connection::Disconect()
{
    releaseAccessControl();
    releaseReporting();
    // The kept transfer handles and their connections go too.
    for (soap::HttpConnection* rio : {&HTTPRIO1, &HTTPRIO2, &HTTPRIO3, &HTTPRIO4})
        rio->release();
}

// Always returns false, so each failing path can return fail(...) directly.
bool Connection::fail(ConnectResult result, const QString& error)
{
    m_lastResult = result;
    m_lastError = error;
    return false;
}

bool Connection::Connect(const ConnectInput& input, ConnectView& view)
{
    // Cleared first, so a failure before any server call (an empty address) leaves lastError empty
    // and lastFailureWorthWaiting false.
    m_lastError.clear();
    m_lastWorthWaiting = false;
    view.setDbVersionText(QString());
    view.setReportsVersionText(QString());
    SecurityHeader = acs::Security::build(input.login, input.password, clock);

    // The test is on the text as typed: blanks count as text.
    if (input.address.isEmpty()) {
        view.showInfo(QStringLiteral("Адрес сервера TLX не может быть пустым"));
        return fail(ConnectResult::EmptyAddress, QString());
    }
    if (input.login.isEmpty()) {
        view.showInfo(QStringLiteral("Логин пользователя TLX не может быть пустым"));
        return fail(ConnectResult::EmptyLogin, QString());
    }

    // An empty namespace setting falls back to the built-in one.
    const QString serviceNamespace = input.serviceNamespace.isEmpty() ? acs::builtInServiceNamespace() : input.serviceNamespace;
    QString version;
    try {
        // Timeouts and the CA file go on all four connections before any service is bound, so the
        // reporting connections carry them too.
        for (soap::HttpConnection* rio : {&HTTPRIO1, &HTTPRIO2, &HTTPRIO3, &HTTPRIO4}) {
            soap::SetRioTimeOut(*rio, ConnectionTimeoutMs, ConnectionTimeoutMs, ConnectionTimeoutMs, PostSize);
            rio->setCaCertFile(input.caCertFile);
        }
        releaseAccessControl();
        // Trimmed only here: an address of blanks passes the emptiness test above and reaches
        // serviceAddress as empty text.
        const QString address = acs::serviceAddress(input.address.trimmed());
        networkService = acs::GetILNetworkService(address, HTTPRIO1, serviceNamespace, SecurityHeader);
        configurationService = acs::GetILNetworkConfigurationService(address, HTTPRIO2, serviceNamespace, SecurityHeader);

        // A missing answer becomes a TransportError of kind InvalidResponse, so the catch below
        // treats it like any transport failure, box and cause included.
        const std::optional<acs::VariableInfo> variable = networkService->GetVariable(QStringLiteral("Version"));
        if (!variable)
            throw soap::TransportError(soap::TransportError::Kind::InvalidResponse,
                                       QStringLiteral("Сервер TLX не вернул версию БД"));
        version = variable->Value;
        view.setDbVersionText(QStringLiteral("Версия БД ") + version);
        view.letEventsRun();

        const std::optional<acs::ReportingServicesData> data = configurationService->GetReportingServicesUrl();
        if (!data)
            throw soap::TransportError(soap::TransportError::Kind::InvalidResponse,
                                       QStringLiteral("Сервер TLX не вернул данные сервера отчетов"));
        view.letEventsRun();
        ReportingServerUrl = data->Url;
        ReportingServerLogin = data->Login;
        ReportingServerPassword = data->Password;
        // Both reporting connections get the logon the access-control server returned before the
        // second stage binds services on them.
        HTTPRIO3.setCredentials(data->Login, data->Password);
        HTTPRIO4.setCredentials(data->Login, data->Password);
    } catch (const std::exception& e) {
        view.setDbVersionText(QString());
        view.setReportsVersionText(QString());
        // A first-stage failure drops every handle, including reporting handles left from an
        // earlier connection.
        Disconect();
        // Recorded before the cancel test, so it is set for a cancelled connection as well.
        m_lastWorthWaiting = isWorthWaiting(e);
        // A transfer stopped because the window is closing: the close takes over, no box.
        if (isCancel(e))
            return fail(ConnectResult::Cancelled, causeOf(e));
        view.showFailure(QStringLiteral("Ошибка подключения к серверу TLX"), causeOf(e));
        return fail(ConnectResult::AccessControlFailed, causeOf(e));
    }

    try {
        releaseReporting();
        reportingService = GetReportingService2010Soap(ReportingServerUrl + QStringLiteral("/ReportService2010.asmx"), HTTPRIO3);
        executionService =
            GetReportExecutionServiceSoap(ReportingServerUrl + QStringLiteral("/ReportExecution2005.asmx"), HTTPRIO4);
        soap::SetRioTimeOut(HTTPRIO3, ConnectionTimeoutMs, ConnectionTimeoutMs, ConnectionTimeoutMs, PostSize);
        soap::SetRioTimeOut(HTTPRIO4, ConnectionTimeoutMs, ConnectionTimeoutMs, ConnectionTimeoutMs, PostSize);

        // Asks for the Version property of /Telvarix; an empty answer leaves the reports version
        // blank without failing.
        const QList<Property> values =
            reportingService->GetProperties(QStringLiteral("/Telvarix"), {{QStringLiteral("Version"), QString()}});
        if (!values.isEmpty())
            view.setReportsVersionText(QStringLiteral("Версия отчетов ") + values.first().Value);
        view.letEventsRun();

        // Parsed last, inside the reporting stage: a malformed database version fails as
        // ReportingFailed, and the catch releases the reporting handles bound just above.
        dbVersion = parseDbVersion(version);
    } catch (const std::exception& e) {
        view.setReportsVersionText(QString());
        // Only the reporting handles go; the access-control services stay bound after a
        // ReportingFailed.
        releaseReporting();
        m_lastWorthWaiting = isWorthWaiting(e);
        if (isCancel(e))
            return fail(ConnectResult::Cancelled, causeOf(e));
        view.showFailure(QStringLiteral("Ошибка подключения к серверу RS"), causeOf(e));
        return fail(ConnectResult::ReportingFailed, causeOf(e));
    }
    // m_lastError stays as cleared at the start, so it is empty after success.
    m_lastResult = ConnectResult::Connected;
    return true;
}

} // namespace reports
