// The ten access-control operations against the simulator: each request as the server's journal
// records it, each answer as read into the records.
#include <QtTest>

#include "acs/LNetworkService.h"
#include "soap/Errors.h"
#include "soap/HttpConnection.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

namespace {

// Every journal entry lists the request's parameters in order as [name, value] arrays, which pair
// builds for comparison.
QJsonArray params(const QJsonObject& entry)
{
    return entry.value(u"params").toArray();
}

QJsonArray pair(const QString& name, const QJsonValue& value)
{
    return QJsonArray{name, value};
}

// The default fixture, to compare answers with what the server holds.
QJsonObject fixture()
{
    // Read from disk on every call. An unreadable or missing file gives an empty object, so
    // comparisons then run against empty values.
    QFile f(testsupport::sourceDir() + QStringLiteral("/sim/fixtures/default.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Searches the presets of every report and returns the first with that Name, or an empty object
// when none matches.
QJsonObject presetNamed(const QString& name)
{
    for (const QJsonValue& r : fixture().value(u"reports").toArray())
        for (const QJsonValue& p : r.toObject().value(u"presets").toArray())
            if (p.toObject().value(u"Name").toString() == name)
                return p.toObject();
    return {};
}

// Non-string elements turn into empty strings, and a value that is not an array gives an empty
// list.
QStringList strings(const QJsonValue& array)
{
    QStringList out;
    for (const QJsonValue& v : array.toArray())
        out << v.toString();
    return out;
}

} // namespace

// Drives both services against one simulator started once for the whole case. init clears the
// server and rebuilds the header before each slot, so slots may leave faults, settings or a
// spoiled header behind.
class TestAcsService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void versionAndReportingServer();
    void freshHeaderOnEveryCall();
    void noCallWithoutHeader();
    void reports();
    void presetSelections();
    void groupTree();
    void employeesByGroups();
    void nilAndAbsentResults();
    void wcfSecurityHeaderInAnswers();
    void faults();
    void otherNamespace();

private:
    QJsonObject lastEntry(const QString& operation) const;

    testsupport::Simulator m_sim;
    soap::HttpConnection m_rio1;
    soap::HttpConnection m_rio2;
    // Both services read this one slot at each call, so assigning a new header, or resetting it,
    // changes what the next call of either sends.
    acs::SecurityHeaderSlot m_header;
    // Members are destroyed in reverse order, so the services go before the connections and header
    // slot they were built with, and the simulator stops last.
    std::unique_ptr<acs::ILNetworkService> m_data;
    std::unique_ptr<acs::ILNetworkConfigurationService> m_config;
    QString m_ns;
};

void TestAcsService::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
    m_ns = acs::builtInServiceNamespace();
    QCOMPARE(m_sim.serviceNamespace(), m_ns);
    // Both connections trust the simulator's CA certificate. The derived service address must
    // match the URL the simulator reports, and the namespace must match the built-in one.
    const QString address = acs::serviceAddress(m_sim.acsAddress());
    QCOMPARE(address, m_sim.acsUrl());
    for (soap::HttpConnection* rio : {&m_rio1, &m_rio2})
        rio->setCaCertFile(m_sim.caCert());
    m_data = acs::GetILNetworkService(address, m_rio1, m_ns, m_header);
    m_config = acs::GetILNetworkConfigurationService(address, m_rio2, m_ns, m_header);
    // Creating the service sets the connection's URL to the service address.
    QCOMPARE(m_rio1.url(), address);
}

void TestAcsService::init()
{
    // reset undoes the faults and settings of the previous slot. The header is rebuilt because
    // noCallWithoutHeader empties it and faults replaces the password.
    QVERIFY(m_sim.control({{QStringLiteral("reset"), true}}));
    m_header = acs::Security::build(m_sim.acsLogin(), m_sim.acsPassword());
}

QJsonObject TestAcsService::lastEntry(const QString& operation) const
{
    const QList<QJsonObject> entries = m_sim.journal(QStringLiteral("acs"), operation);
    return entries.isEmpty() ? QJsonObject() : entries.last();
}

void TestAcsService::versionAndReportingServer()
{
    const std::optional<acs::VariableInfo> v = m_data->GetVariable(QStringLiteral("Version"));
    QVERIFY(v);
    QCOMPARE(v->Value, fixture().value(u"version").toString());
    QCOMPARE(v->Name, QStringLiteral("Version"));
    QJsonObject e = lastEntry(QStringLiteral("GetVariable"));
    // The SOAP action is the quoted namespace plus the data interface name and the operation.
    QCOMPARE(e.value(u"soapaction").toString(), u'"' + m_ns + QStringLiteral("/ILDataService/GetVariable") + u'"');
    QCOMPARE(e.value(u"content_type").toString(), QStringLiteral("text/xml; charset=utf-8"));
    QCOMPARE(params(e), QJsonArray{pair(QStringLiteral("name"), QStringLiteral("Version"))});
    QCOMPARE(e.value(u"http_status").toInt(), 200);
    const QJsonObject security = e.value(u"security").toObject();
    QCOMPARE(security.value(u"username").toString(), m_sim.acsLogin());
    QVERIFY(security.value(u"password_present").toBool());
    const int gap = security.value(u"expires_minus_created_ms").toInt();
    // The server measures Expires minus Created: 65 minutes is 3 900 000 ms, allowed up to one
    // second more.
    QVERIFY2(gap >= 3900000 && gap < 3901000, qPrintable(QString::number(gap)));

    const std::optional<acs::ReportingServicesData> d = m_config->GetReportingServicesUrl();
    QVERIFY(d);
    QCOMPARE(d->Url, m_sim.rsUrl());
    QCOMPARE(d->Login, m_sim.rsLogin());
    QCOMPARE(d->Password, m_sim.rsPassword());
    e = lastEntry(QStringLiteral("GetReportingServicesUrl"));
    // The configuration service uses its own interface name in the action and sends no parameters.
    QCOMPARE(e.value(u"soapaction").toString(),
             u'"' + m_ns + QStringLiteral("/ILNetworkConfigurationService/GetReportingServicesUrl") + u'"');
    QCOMPARE(params(e), QJsonArray());
}

void TestAcsService::freshHeaderOnEveryCall()
{
    m_data->GetVariable(QStringLiteral("Version"));
    // The pause makes the second call's Created differ, showing the header is rebuilt for each
    // request rather than reused.
    QTest::qWait(20);
    m_data->GetVariable(QStringLiteral("Version"));
    QList<QJsonObject> entries = m_sim.journal(QStringLiteral("acs"), QStringLiteral("GetVariable"));
    QVERIFY(entries.size() >= 2);
    entries = entries.last(2);
    const QString first = entries[0].value(u"security").toObject().value(u"created").toString();
    const QString second = entries[1].value(u"security").toObject().value(u"created").toString();
    QVERIFY(!first.isEmpty());
    QVERIFY2(first != second, qPrintable(first));
    // Nothing stays queued after a call: the header went with that request only.
    QVERIFY(!m_rio1.hasQueuedHeaders());
}

void TestAcsService::noCallWithoutHeader()
{
    // With the slot empty the call throws logic_error before anything goes out; the unchanged
    // journal length proves no request reached the server.
    m_header.reset();
    const qsizetype before = m_sim.journal().size();
    QVERIFY_THROWS_EXCEPTION(std::logic_error, m_data->GetVariable(QStringLiteral("Version")));
    QCOMPARE(m_sim.journal().size(), before);
}

void TestAcsService::reports()
{
    const QString report = QStringLiteral("/Telvarix/Опоздания за месяц");
    const QList<acs::ReportSlimInfo> presets = m_data->GetReports(report);
    QCOMPARE(params(lastEntry(QStringLiteral("GetReports"))), QJsonArray{pair(QStringLiteral("reportIdentity"), report)});
    QStringList names;
    for (const acs::ReportSlimInfo& p : presets)
        names << p.Name;
    // The presets come back in the server's order.
    QCOMPARE(names, (QStringList{QStringLiteral("Все сотрудники"), QStringLiteral("Бухгалтерия"), QStringLiteral("Пустой")}));
    for (const acs::ReportSlimInfo& p : presets) {
        const QJsonObject f = presetNamed(p.Name);
        QCOMPARE(p.Id, f.value(u"Id").toString());
        QCOMPARE(p.Filter, f.value(u"Filter").toInt());
        QCOMPARE(p.IsShowRemovedEmployees, f.value(u"IsShowRemovedEmployees").toBool());
        QCOMPARE(p.Company, f.value(u"Company").toString()); // absent in "Пустой": empty text
        // A Company that is absent or null in the fixture must read as not present.
        QCOMPARE(p.isPresent(QStringLiteral("Company")), f.contains(u"Company") && !f.value(u"Company").isNull());
    }
    // An unknown report gives an empty list, not a fault.
    QVERIFY(m_data->GetReports(QStringLiteral("/Telvarix/Нет такого")).isEmpty());
}

void TestAcsService::presetSelections()
{
    const QJsonObject chosen = presetNamed(QStringLiteral("Выборочно"));
    const QString id = chosen.value(u"Id").toString();

    // Fixture keys starting with an underscore hold the lists the server returns for that preset.
    QCOMPARE(m_data->GetEmployeesOfReportParameters(id, true), strings(chosen.value(u"_employees")));
    QCOMPARE(params(lastEntry(QStringLiteral("GetEmployeesOfReportParameters"))),
             (QJsonArray{pair(QStringLiteral("reportId"), id), pair(QStringLiteral("isShowRemoved"), true)}));
    QCOMPARE(m_data->GetEmployeeGroupsOfReportParameters(id, false), strings(chosen.value(u"_groups")));
    QCOMPARE(params(lastEntry(QStringLiteral("GetEmployeeGroupsOfReportParameters"))),
             (QJsonArray{pair(QStringLiteral("reportId"), id), pair(QStringLiteral("isShowRemoved"), false)}));
    QCOMPARE(m_data->GetDriversOfReportParameters(id), strings(chosen.value(u"_drivers")));
    QCOMPARE(params(lastEntry(QStringLiteral("GetDriversOfReportParameters"))), QJsonArray{pair(QStringLiteral("reportId"), id)});

    // Names arrive as the server spells them, one unknown to the number table among them.
    QStringList subtypes;
    for (const acs::LogMsgSubType& s : m_data->GetLogMessageSubtypesOfReportParameters(id))
        subtypes << acs::LogMsgSubTypeName(s);
    QCOMPARE(subtypes, strings(chosen.value(u"_subtypes")));
    // This operation names its parameter id, where the others use reportId.
    QCOMPARE(params(lastEntry(QStringLiteral("GetLogMessageSubtypesOfReportParameters"))),
             QJsonArray{pair(QStringLiteral("id"), id)});

    const QJsonObject inside = presetNamed(QStringLiteral("Внутри"));
    QCOMPARE(m_data->GetWorkZonesOfReportParameters(inside.value(u"Id").toString()), strings(inside.value(u"_work_zones")));

    // Ids are kept exactly as received, letter case included.
    const QJsonObject accounting = presetNamed(QStringLiteral("Бухгалтерия"));
    const QStringList employees = m_data->GetEmployeesOfReportParameters(accounting.value(u"Id").toString(), true);
    QCOMPARE(employees, strings(accounting.value(u"_employees")));
    QVERIFY(employees.contains(QStringLiteral("D61B64B6-95E6-5D0D-A882-5CD67685C8C1")));

    const QString empty = presetNamed(QStringLiteral("Пустые списки")).value(u"Id").toString();
    // Empty lists in the answer give empty results.
    QVERIFY(m_data->GetLogMessageSubtypesOfReportParameters(empty).isEmpty());
    QVERIFY(m_data->GetDriversOfReportParameters(empty).isEmpty());
}

void TestAcsService::groupTree()
{
    // Without removed groups there are three top-level groups, the first with two children, one of
    // them nested further. With removed groups there are four, the third of them removed.
    const std::vector<acs::AcsEmployeeGroup> groups = m_data->GetAcsEmployeeGroupsFull(false);
    QCOMPARE(params(lastEntry(QStringLiteral("GetAcsEmployeeGroupsFull"))),
             QJsonArray{pair(QStringLiteral("includeRemoved"), false)});
    QStringList top;
    for (const acs::AcsEmployeeGroup& g : groups)
        top << g.Name;
    QCOMPARE(top, (QStringList{QStringLiteral("Администрация"), QStringLiteral("Производство"), QStringLiteral("Гости")}));
    const acs::AcsEmployeeGroup& admin = groups[0];
    QCOMPARE(admin.ID, QStringLiteral("2c8ae332-7a38-5fee-99ba-f2d139929977"));
    QCOMPARE(admin.EmployeeGroups.size(), size_t(2));
    QCOMPARE(admin.EmployeeGroups[0].Name, QStringLiteral("Бухгалтерия"));
    QCOMPARE(admin.EmployeeGroups[0].EmployeeGroups.size(), size_t(1));
    QCOMPARE(admin.EmployeeGroups[0].EmployeeGroups[0].Name, QStringLiteral("Расчетный стол"));
    QVERIFY(admin.EmployeeGroups[1].EmployeeGroups.empty()); // nil element
    QVERIFY(groups[2].EmployeeGroups.empty());               // no element

    const std::vector<acs::AcsEmployeeGroup> all = m_data->GetAcsEmployeeGroupsFull(true);
    QCOMPARE(all.size(), size_t(4));
    QVERIFY(all[2].IsRemoved);
}

void TestAcsService::employeesByGroups()
{
    // An empty list is a valid call: the element goes without items.
    QVERIFY(m_data->GetAcsEmployeesGuidsByGroups({}, false).isEmpty());
    // The empty list still appears as a groupIds parameter holding an empty array, followed by the
    // flag.
    QCOMPARE(params(lastEntry(QStringLiteral("GetAcsEmployeesGuidsByGroups"))),
             (QJsonArray{pair(QStringLiteral("groupIds"), QJsonArray()), pair(QStringLiteral("isShowRemoved"), false)}));

    const QStringList groupIds{QStringLiteral("1455a85e-7ff4-5f03-93e6-1747391ec631"),
                               QStringLiteral("2c8ae332-7a38-5fee-99ba-f2d139929977")};
    // Ids are sent in the given order; the answer is checked only for two members, not for its
    // full content.
    const QStringList employees = m_data->GetAcsEmployeesGuidsByGroups(groupIds, true);
    QCOMPARE(params(lastEntry(QStringLiteral("GetAcsEmployeesGuidsByGroups"))),
             (QJsonArray{pair(QStringLiteral("groupIds"), QJsonArray::fromStringList(groupIds)),
                         pair(QStringLiteral("isShowRemoved"), true)}));
    QVERIFY(employees.contains(QStringLiteral("bb22040a-5b49-5ed0-9afd-0fe54fca4cd3")));
    QVERIFY(employees.contains(QStringLiteral("213c1616-b855-53a3-8a47-1456f5af4622")));
}

void TestAcsService::nilAndAbsentResults()
{
    // A fault with operation * applies to every operation. Under nil, absent and empty answers all
    // lists come back empty. GetVariable gives no value for nil or absent, but a value with empty
    // text for an empty answer.
    for (const QString& kind : {QStringLiteral("nil"), QStringLiteral("absent"), QStringLiteral("empty")}) {
        QVERIFY(m_sim.control(
            {{QStringLiteral("faults"),
              QJsonArray{QJsonObject{{QStringLiteral("operation"), QStringLiteral("*")}, {QStringLiteral("kind"), kind}}}}}));
        QVERIFY(m_data->GetReports(QStringLiteral("/Telvarix/Опоздания за месяц")).isEmpty());
        QVERIFY(m_data->GetAcsEmployeeGroupsFull(true).empty());
        QVERIFY(m_data->GetDriversOfReportParameters(QStringLiteral("766398a6-13af-58d6-93de-40d6d82364ff")).isEmpty());
        const std::optional<acs::VariableInfo> v = m_data->GetVariable(QStringLiteral("Version"));
        if (kind == u"empty") {
            QVERIFY(v);
            QCOMPARE(v->Value, QString());
        } else {
            QVERIFY2(!v, qPrintable(kind));
        }
    }
    // The reset clears the catch-all fault before checking a genuine nil answer.
    QVERIFY(m_sim.control({{QStringLiteral("reset"), true}}));
    QVERIFY(!m_data->GetVariable(QStringLiteral("NoSuchVariable"))); // the server answers nil
}

void TestAcsService::wcfSecurityHeaderInAnswers()
{
    // With this setting the answers carry a security header of their own, which reading must pass
    // over to reach the result.
    QVERIFY(m_sim.control({{QStringLiteral("set"), QJsonObject{{QStringLiteral("wcf_security_header"), true}}}}));
    const std::optional<acs::VariableInfo> v = m_data->GetVariable(QStringLiteral("Version"));
    QVERIFY(v);
    QCOMPARE(v->Value, fixture().value(u"version").toString());
}

void TestAcsService::faults()
{
    // A single fault rule for GetVariable; the next slot's init clears it.
    QVERIFY(m_sim.control({{QStringLiteral("fault"), QJsonObject{{QStringLiteral("operation"), QStringLiteral("GetVariable")},
                                                                 {QStringLiteral("kind"), QStringLiteral("fault")}}}}));
    try {
        m_data->GetVariable(QStringLiteral("Version"));
        QFAIL("no fault");
    } catch (const soap::Fault& f) {
        QCOMPARE(f.faultCodeLocalName(), QStringLiteral("InternalServiceFault"));
        // The server fault arrives as a soap::Fault carrying the fault code's local name and the
        // HTTP status 500.
        QCOMPARE(f.httpStatus(), 500);
    }

    // Replacing the slot's header with a wrong password affects the configuration service too,
    // since both share the slot.
    m_header = acs::Security::build(m_sim.acsLogin(), QStringLiteral("wrong"));
    try {
        m_config->GetReportingServicesUrl();
        QFAIL("no fault");
    } catch (const soap::Fault& f) {
        QCOMPARE(f.faultCodeLocalName(), QStringLiteral("FailedAuthentication"));
        // The authentication fault code lies in the security extension namespace.
        QCOMPARE(f.faultCodeNamespace(), acs::SecextNs.toString());
    }
}

void TestAcsService::otherNamespace()
{
    // An installation whose contracts live in another namespace: the setting must name it.
    const QString other = QStringLiteral("http://example.org/Other/LNetworkServer");
    // A second simulator just for this slot, stopped by its destructor when the slot ends; the
    // shared one is untouched.
    testsupport::Simulator sim;
    QVERIFY2(sim.start({QStringLiteral("--namespace"), other}), qPrintable(sim.errorText()));
    soap::HttpConnection rio;
    rio.setCaCertFile(sim.caCert());
    acs::SecurityHeaderSlot header = acs::Security::build(sim.acsLogin(), sim.acsPassword());
    auto withOther = acs::GetILNetworkService(acs::serviceAddress(sim.acsAddress()), rio, other, header);
    QVERIFY(withOther->GetVariable(QStringLiteral("Version")));
    QCOMPARE(sim.journal().last().value(u"soapaction").toString(),
             u'"' + other + QStringLiteral("/ILDataService/GetVariable") + u'"');

    // The same server called under the built-in namespace rejects the action as not supported, so
    // the namespace must match the installation.
    auto withBuiltIn = acs::GetILNetworkService(acs::serviceAddress(sim.acsAddress()), rio, m_ns, header);
    try {
        withBuiltIn->GetVariable(QStringLiteral("Version"));
        QFAIL("no fault");
    } catch (const soap::Fault& f) {
        QCOMPARE(f.faultCodeLocalName(), QStringLiteral("ActionNotSupported"));
    }
}

// Runs with a core application only; the simulator is reached over loopback sockets.
QTEST_GUILESS_MAIN(TestAcsService)
#include "tst_AcsService.moc"
