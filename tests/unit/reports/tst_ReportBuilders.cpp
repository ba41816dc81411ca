// The catalogue and the parameter builders against the simulator: presets come from its GetReports
// answers (omitted and nil fields included), and the lists are checked as they reach the reporting
// server, entry by entry, null apart from empty.
#include <QtTest>

#include "reports/Connection.h"
#include "reports/ParameterBuilders.h"
#include "reports/ReportCatalogue.h"
#include "reports/ReportPeriod.h"
#include "soap/TransferHooks.h"
#include "tests/support/Simulator.h"

namespace {

// A ConnectView that discards every status text and runs no events, so the Connect call in
// initTestCase shows nothing.
struct SilentConnectView : reports::ConnectView
{
    void setDbVersionText(const QString&) override {}
    void setReportsVersionText(const QString&) override {}
    void showInfo(const QString&) override {}
    void letEventsRun() override {}
};

// Records each group header with its preset names in the order addReportGroup is called, keeps
// every logged line, and counts clears. clearCatalogue empties groups but not lines, so a test
// that reuses one view resets it whole with `view = {}`.
struct RecordingCatalogue : reports::CatalogueView
{
    QList<std::pair<QString, QStringList>> groups;
    QStringList lines;
    // One per clearCatalogue call: two successful fills give 2, and a fill refused for lack of
    // connection gives 0.
    int clears = 0;
    void clearCatalogue() override
    {
        ++clears;
        groups.clear();
    }
    void addReportGroup(const QString& header, const QStringList& presets) override { groups.append({header, presets}); }
    void log(const QString& line) override { lines << line; }
    void letEventsRun() override {}
};

// Short names of the fixture's ids.
const QMap<QString, QString> Ids = {
    {QStringLiteral("A"), QStringLiteral("2c8ae332-7a38-5fee-99ba-f2d139929977")},
    {QStringLiteral("A1"), QStringLiteral("bb4dd19f-2305-591d-8aa5-df6359d1c87b")},
    {QStringLiteral("A1a"), QStringLiteral("3cfc51b2-e49d-5011-9095-c6748b3c3db5")},
    {QStringLiteral("A2"), QStringLiteral("57457a43-e42f-5c74-902d-e34fc6b3f0d1")},
    {QStringLiteral("B"), QStringLiteral("1455a85e-7ff4-5f03-93e6-1747391ec631")},
    {QStringLiteral("Guests"), QStringLiteral("fa5347ca-7dd0-5fe6-8018-442941ad3692")},
    {QStringLiteral("Ivanov"), QStringLiteral("bb22040a-5b49-5ed0-9afd-0fe54fca4cd3")},
    {QStringLiteral("Petrov"), QStringLiteral("d61b64b6-95e6-5d0d-a882-5cd67685c8c1")},
    {QStringLiteral("Sidorova"), QStringLiteral("213c1616-b855-53a3-8a47-1456f5af4622")},
    {QStringLiteral("Kuznetsov"), QStringLiteral("474d3673-876c-539d-a578-9eef50b7e679")},
    {QStringLiteral("Smirnov"), QStringLiteral("3edfd210-06d0-5bd4-afd4-5cb7d3aba9c3")},
    {QStringLiteral("Volkova"), QStringLiteral("bef1388a-1113-5ffc-84c3-1ea52cb893a0")},
    {QStringLiteral("Orlov"), QStringLiteral("0cfb69f9-eec2-5568-a62a-af9d27b8b41a")},
    {QStringLiteral("Guest"), QStringLiteral("6bb20129-ddaf-52fc-9e03-85a16f2a795b")},
    {QStringLiteral("Zone1"), QStringLiteral("9cff3353-4f08-52d2-86a6-c0601da7b968")},
    {QStringLiteral("Zone2"), QStringLiteral("7b49ee6f-e0e2-5f16-9f66-9458a072e8ce")},
    {QStringLiteral("Drv1"), QStringLiteral("cd8b6f97-3556-587b-a77f-c82a946a0e9d")},
    {QStringLiteral("Drv2"), QStringLiteral("66e2fe4e-69d2-52ef-a04d-9869aaf6bc31")},
    {QStringLiteral("nil"), QStringLiteral("00000000-0000-0000-0000-000000000000")},
};

// "Name=value" with value "@X" standing for the id X; "Name" alone is an entry without value.
QStringList expand(std::initializer_list<const char*> utf8Rows, bool withTail = false)
{
    // Collects the UTF-8 rows first, then optionally the four system-events tail names, so both
    // kinds pass through the same '=' and '@' handling below.
    QStringList rows;
    for (const char* row : utf8Rows)
        rows << QString::fromUtf8(row);
    // The four names come after IsAllVehicles in every system events row; having no '=' they
    // become entries without value.
    if (withTail)
        rows << QStringList{QStringLiteral("FaceFilter"), QStringLiteral("AlcoFilter"), QStringLiteral("AlcoThreshold"),
                            QStringLiteral("TemperatureFilter")};
    QStringList out;
    for (const QString& row : std::as_const(rows)) {
        // Only the first '=' splits a row, so a value may itself contain '='.
        const qsizetype eq = row.indexOf(u'=');
        if (eq < 0) {
            out << row;
            continue;
        }
        QString value = row.mid(eq + 1);
        // An unknown short name is kept as "?@X" so a mistyped row fails the comparison instead of
        // matching an empty id. Example: "Employees=@Ivanov" becomes "Employees=" plus Ivanov's
        // id, "Employees=@Nobody" becomes "Employees=?@Nobody".
        if (value.startsWith(u'@'))
            value = Ids.value(value.mid(1), QStringLiteral("?") + value);
        // left(eq + 1) keeps the '=', so "Company=" stays an entry with an empty value, apart from
        // "Company", which stands for a null one.
        out << row.left(eq + 1) + value;
    }
    return out;
}

// The SetExecutionParameters2 list as the server received it, in the same notation.
QStringList receivedList(const QJsonObject& entry)
{
    QStringList out;
    // Each journal entry holds params as [name, value] pairs; only the pair named Parameters
    // carries the list, itself an array of [Name, Value] pairs.
    for (const QJsonValue& param : entry.value(QStringLiteral("params")).toArray()) {
        const QJsonArray pair = param.toArray();
        if (pair.at(0).toString() != u"Parameters")
            continue;
        for (const QJsonValue& v : pair.at(1).toArray()) {
            const QJsonArray nv = v.toArray();
            // A JSON null value gives the bare name and any other value "Name=value", so an empty
            // string gives "Name=": null and empty compare as different rows.
            out << (nv.at(1).isNull() ? nv.at(0).toString() : nv.at(0).toString() + u'=' + nv.at(1).toString());
        }
    }
    return out;
}

// Returns the value of the first params pair with that name, or a default QJsonValue when none
// matches, on which toString and toArray give empty results.
QJsonValue param(const QJsonObject& entry, const QString& name)
{
    for (const QJsonValue& p : entry.value(QStringLiteral("params")).toArray())
        if (p.toArray().at(0).toString() == name)
            return p.toArray().at(1);
    return {};
}

// Report names as GetReports and the catalogue spell them. builders() dispatches on Events and
// Evacuation, and every other name goes to the attendance builder.
const QString Late = QStringLiteral("Опоздания за месяц");
const QString Extended = QStringLiteral("Отработанное время расширенный");
const QString Events = QStringLiteral("Системные события");
const QString Evacuation = QStringLiteral("Эвакуационный отчет");

} // namespace

class TestReportBuilders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void collectGroupIdsDepthFirst();
    void builders_data();
    void builders();
    void allEmployeesSendsEveryGroupInTreeOrder();
    void catalogueShowsSupportedReportsOnce();
    void catalogueFailures();
    void closeEndsTheFilling();

private:
    // The journal is written as the server answers: wait until it holds the call just made.
    qsizetype journalAfter(const QString& operation) const
    {
        QList<QJsonObject> all;
        // qWaitFor keeps processing events and re-evaluates the lambda until it holds or its
        // default timeout passes; all is refreshed on each poll, so the size returned belongs to
        // the last poll.
        const bool seen = QTest::qWaitFor([&] {
            all = m_sim.journal();
            // Only the last entry is checked, so a further call made after the awaited one would
            // hide it and the wait would time out.
            return !all.isEmpty() && all.last().value(QStringLiteral("operation")).toString() == operation;
        });
        // The size is the index just past the awaited call and is used as the start for
        // journalSince; -1 means the call did not appear before the timeout.
        return seen ? all.size() : -1;
    }
    QList<QJsonObject> journalSince(qsizetype start) const { return m_sim.journal().mid(start); }

    // One simulator and one connection serve every test function: the connection opens once in
    // initTestCase, and init resets the simulator before each function.
    testsupport::Simulator m_sim;
    reports::Connection m_link;
    // Fixed clock, Wednesday 13.03.2024 14:07:09. The expected CreationDate, FromDate, ToDate and
    // TimeStamp values all follow from it.
    QDateTime m_now = QDateTime(QDate(2024, 3, 13), QTime(14, 7, 9));
};

void TestReportBuilders::initTestCase()
{
    // A failure here ends the whole test case, since every function needs the running simulator.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
    SilentConnectView view;
    // Connect gets the simulator's address, login and password, an empty fourth field and its CA
    // certificate; on failure lastError gives the message.
    QVERIFY2(m_link.Connect({m_sim.acsAddress(), m_sim.acsLogin(), m_sim.acsPassword(), QString(), m_sim.caCert()}, view),
             qPrintable(m_link.lastError()));
}

void TestReportBuilders::init()
{
    // Restores the simulator before each function, so a fixture or an armed fault set by one test
    // does not reach the next.
    QVERIFY(m_sim.control({{QStringLiteral("reset"), true}}));
}

void TestReportBuilders::collectGroupIdsDepthFirst()
{
    // The group tree of the simulator's fixture, fetched with the argument false.
    const std::vector<acs::AcsEmployeeGroup> tree = m_link.networkService->GetAcsEmployeeGroupsFull(false);
    QStringList ids{QStringLiteral("before")};
    // CollectGroupIds appends to the list it is given, so "before" stays first; each group
    // precedes its sub-groups: A, A1, A1a, A2, then B and Guests.
    const int end = reports::CollectGroupIds(ids, tree, 1);
    QCOMPARE(ids, (QStringList{QStringLiteral("before"), Ids[u"A"_qs], Ids[u"A1"_qs], Ids[u"A1a"_qs], Ids[u"A2"_qs], Ids[u"B"_qs],
                               Ids[u"Guests"_qs]}));
    // Started at 1 with six ids appended, the returned counter is 7, equal to ids.size().
    QCOMPARE(end, 7);
}

void TestReportBuilders::builders_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("calls"); // access-control operations after GetReports, in order

    // Short names for the three access-control operations that several rows expect.
    const QString groupsOf = QStringLiteral("GetEmployeeGroupsOfReportParameters");
    const QString byGroups = QStringLiteral("GetAcsEmployeesGuidsByGroups");
    const QString employeesOf = QStringLiteral("GetEmployeesOfReportParameters");

    // Omitted Company and nil Department go out as empty values, not as null.
    QTest::newRow("six entries, no selection")
        << Late << QStringLiteral("Пустой")
        << expand({"Company=", "Department=", "Month=3", "Year=2024", "Employees=@nil", "CreationDate=13.03.2024"})
        << QStringList{groupsOf, employeesOf};
    // FromDate and ToDate are yesterday's range from period code 1 at m_now, and the preset's
    // Filter goes out as "Presence". Only two access-control calls are expected, with no
    // GetAcsEmployeesGuidsByGroups.
    QTest::newRow("nine entries, filter 4") << Extended << QStringLiteral("Трое")
                                            << expand({"Company=ООО \"Орвандхолдинг\"", "Department=Центральный офис",
                                                       "FromDate=12.03.2024 0:00:00", "ToDate=13.03.2024 0:00:00",
                                                       "Filter=Presence", "Employees=@Ivanov", "Employees=@Petrov",
                                                       "Employees=@Sidorova", "CreationDate=13.03.2024"})
                                            << QStringList{groupsOf, employeesOf};
    // Filter 9 has no value; an id already among the group's employees is not added again.
    QTest::newRow("unknown filter, removed employee once")
        << Extended << QStringLiteral("С уволенными")
        << expand({"Company=ООО \"Орвандхолдинг\"", "Department=Центральный офис", "FromDate=12.03.2024 0:00:00",
                   "ToDate=13.03.2024 0:00:00", "Filter", "Employees=@Orlov", "CreationDate=13.03.2024"})
        << QStringList{groupsOf, byGroups, employeesOf};
    // The chosen ids repeat a group's employee in capitals: compared ignoring case.
    QTest::newRow("duplicate id in other letters")
        << Late << QStringLiteral("Бухгалтерия")
        << expand({"Company=ООО \"Орвандхолдинг\"", "Department=Центральный офис", "Month=3", "Year=2024", "Employees=@Petrov",
                   "Employees=@Ivanov", "CreationDate=13.03.2024"})
        << QStringList{groupsOf, byGroups, employeesOf};
    // An evacuation report has no period: TimeStamp is m_now to the second, and the absence of
    // zones goes out as one WorkZones entry with the fixture's nil id.
    QTest::newRow("evacuation, no zones, filter 1")
        << Evacuation << QStringLiteral("Снаружи")
        << expand({"Employees=@Smirnov", "Employees=@Volkova", "WorkZones=@nil", "IsInside=NotInsided",
                   "TimeStamp=13.03.2024 14:07:09"})
        << QStringList{groupsOf, byGroups, employeesOf, QStringLiteral("GetWorkZonesOfReportParameters")};
    // With Filter 2, IsInside goes out as an entry without value, and both lists are single nil-id
    // entries.
    QTest::newRow("evacuation, filter 2") << Evacuation << QStringLiteral("Фильтр 2")
                                          << expand({"Employees=@nil", "WorkZones=@nil", "IsInside",
                                                     "TimeStamp=13.03.2024 14:07:09"})
                                          << QStringList{groupsOf, byGroups, employeesOf,
                                                         QStringLiteral("GetWorkZonesOfReportParameters")};
    // For all employees the whole tree is fetched with GetAcsEmployeeGroupsFull instead of the
    // preset's groups. Sidorova appears once for each group she is in, as
    // allEmployeesSendsEveryGroupInTreeOrder also checks.
    QTest::newRow("evacuation with zones, all employees")
        << Evacuation << QStringLiteral("Внутри")
        << expand({"Employees=@Ivanov", "Employees=@Petrov", "Employees=@Sidorova", "Employees=@Kuznetsov", "Employees=@Sidorova",
                   "Employees=@Smirnov", "Employees=@Volkova", "Employees=@Guest", "WorkZones=@Zone1", "WorkZones=@Zone2",
                   "IsInside=Insided", "TimeStamp=13.03.2024 14:07:09"})
        << QStringList{QStringLiteral("GetAcsEmployeeGroupsFull"), byGroups, QStringLiteral("GetWorkZonesOfReportParameters")};
    // No access-control call is expected at all, so rounds must stay 0; withTail adds the four
    // filter names after IsAllVehicles.
    QTest::newRow("system events, all") << Events << QStringLiteral("Все события")
                                        << expand({"StartDateTime=12.03.2024 0:00:00", "EndDateTime=13.03.2024 0:00:00",
                                                   "ShowSubTypes=", "Drivers=@nil", "Employees=@nil", "Groups=@nil",
                                                   "Vehicles=@nil", "IsAllEmployees=True", "IsAllEvents=True",
                                                   "IsAllDevices=True", "IsAllVehicles=True"},
                                                  true)
                                        << QStringList{};
    // An unnumbered subtype still gives an entry, with empty text.
    QTest::newRow("system events, chosen") << Events << QStringLiteral("Выборочно")
                                           << expand({"StartDateTime=12.03.2024 0:00:00", "EndDateTime=13.03.2024 0:00:00",
                                                      "ShowSubTypes=196", "ShowSubTypes=199", "ShowSubTypes=", "ShowSubTypes=26",
                                                      "Drivers=@Drv1", "Drivers=@Drv2", "Employees=@Kuznetsov", "Groups=@A1",
                                                      "Vehicles=@nil", "IsAllEmployees=False", "IsAllEvents=False",
                                                      "IsAllDevices=False", "IsAllVehicles=True"},
                                                     true)
                                           << QStringList{groupsOf, employeesOf, QStringLiteral("GetDriversOfReportParameters"),
                                                          QStringLiteral("GetLogMessageSubtypesOfReportParameters")};
    // The same four calls as the chosen row, but each list goes out as one nil-id entry and
    // ShowSubTypes as an empty value.
    QTest::newRow("system events, empty lists")
        << Events << QStringLiteral("Пустые списки")
        << expand({"StartDateTime=12.03.2024 0:00:00", "EndDateTime=13.03.2024 0:00:00", "ShowSubTypes=", "Drivers=@nil",
                   "Employees=@nil", "Groups=@nil", "Vehicles=@nil", "IsAllEmployees=False", "IsAllEvents=False",
                   "IsAllDevices=False", "IsAllVehicles=True"},
                  true)
        << QStringList{groupsOf, employeesOf, QStringLiteral("GetDriversOfReportParameters"),
                       QStringLiteral("GetLogMessageSubtypesOfReportParameters")};
}

void TestReportBuilders::builders()
{
    QFETCH(QString, report);
    QFETCH(QString, preset);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, calls);

    // GetReports takes the report path and returns its presets. Every match overwrites index, so
    // the last preset with that name is used.
    const QList<acs::ReportSlimInfo> infos = m_link.networkService->GetReports(QStringLiteral("/Telvarix/") + report);
    int index = -1;
    for (int i = 0; i < infos.size(); ++i)
        if (infos[i].Name == preset)
            index = i;
    // The row fails here if the fixture has no preset of that name.
    QVERIFY(index >= 0);

    reports::TRepDate period;
    // Month code "0" and period code "1" (yesterday); the evacuation builder receives no period.
    reports::ComputeReportPeriod(period, report, QStringLiteral("0"), QStringLiteral("1"), m_now);
    // Must come after GetReports and before the builder runs: the index past GetReports starts the
    // window in which the builder's calls are read.
    const qsizetype start = journalAfter(QStringLiteral("GetReports"));
    QVERIFY(start >= 0);
    int rounds = 0;
    // The callback runs once after each access-control answer and rounds counts those runs; the
    // Russian locale is what makes ParameterLanguage "ru-RU".
    reports::ParameterBuilder builder(
        *m_link.networkService, [&rounds] { ++rounds; }, m_now, QLocale(QLocale::Russian));
    if (report == Events)
        builder.BuildSystemEventsParameters(infos, index, period);
    else if (report == Evacuation)
        builder.BuildEvacuationParameters(infos, index, infos[index].Filter);
    else
        builder.BuildAttendanceParameters(infos, index, infos[index].Filter, period);
    QCOMPARE(rounds, calls.size()); // the window's events ran after every answer

    // LoadReport2 provides the execution id, so the built list reaches the server through the same
    // call a real run uses; the server's record of that call is what is compared.
    const reports::ExecutionInfo2 loaded = m_link.executionService->LoadReport2(QStringLiteral("/Telvarix/") + report);
    m_link.executionService->SetExecutionParameters2({loaded.ExecutionID}, builder.request.Parameters,
                                                     builder.request.ParameterLanguage);
    // The wait ensures the journal already holds SetExecutionParameters2 before it is scanned.
    QVERIFY(journalAfter(QStringLiteral("SetExecutionParameters2")) >= 0);

    QStringList made;
    QJsonObject sent;
    // Only entries of the acs service go into made, so reporting-server calls such as LoadReport2
    // stay out of the comparison with calls.
    for (const QJsonObject& entry : journalSince(start)) {
        const QString op = entry.value(QStringLiteral("operation")).toString();
        if (entry.value(QStringLiteral("service")).toString() == u"acs")
            made << op;
        // If the operation appears more than once, the last entry is compared.
        if (op == u"SetExecutionParameters2")
            sent = entry;
    }
    QCOMPARE(made, calls);
    QCOMPARE(receivedList(sent), expected);
    QCOMPARE(param(sent, QStringLiteral("ParameterLanguage")).toString(), QStringLiteral("ru-RU"));
    // A null fault means the server accepted the list as sent.
    QVERIFY(sent.value(QStringLiteral("fault")).isNull());
}

// Every group of the installation, each before its sub-groups, goes into one request.
void TestReportBuilders::allEmployeesSendsEveryGroupInTreeOrder()
{
    const QList<acs::ReportSlimInfo> infos = m_link.networkService->GetReports(QStringLiteral("/Telvarix/") + Late);
    // Index 0 is used below, so the first preset of this report must be the all-employees one.
    QCOMPARE(infos.at(0).Name, QStringLiteral("Все сотрудники"));
    const qsizetype start = journalAfter(QStringLiteral("GetReports"));
    QVERIFY(start >= 0);
    // An empty callback and the default locale: only the group request and the resulting list are
    // checked here.
    reports::ParameterBuilder builder(*m_link.networkService, {}, m_now);
    reports::TRepDate period;
    // Codes "0" and "0", the current month.
    reports::ComputeReportPeriod(period, Late, QStringLiteral("0"), QStringLiteral("0"), m_now);
    builder.BuildAttendanceParameters(infos, 0, infos.at(0).Filter, period);
    QVERIFY(journalAfter(QStringLiteral("GetAcsEmployeesGuidsByGroups")) >= 0);
    QJsonArray groups;
    // The groupIds of the last group request in the window are compared.
    for (const QJsonObject& entry : journalSince(start))
        if (entry.value(QStringLiteral("operation")).toString() == u"GetAcsEmployeesGuidsByGroups")
            groups = param(entry, QStringLiteral("groupIds")).toArray();
    QStringList sentIds;
    for (const QJsonValue& v : groups)
        sentIds << v.toString();
    QCOMPARE(sentIds, (QStringList{Ids[u"A"_qs], Ids[u"A1"_qs], Ids[u"A1a"_qs], Ids[u"A2"_qs], Ids[u"B"_qs], Ids[u"Guests"_qs]}));
    // Sidorova is in two groups and goes out twice.
    int sidorova = 0;
    // Counts entries whose Value is Sidorova's id. Repeats across groups are kept here, while a
    // chosen id repeated in a group's employees is dropped, as the duplicate-id row of builders
    // shows.
    for (const reports::ParameterValue& p : std::as_const(builder.request.Parameters))
        sidorova += p.Value == Ids[u"Sidorova"_qs];
    QCOMPARE(sidorova, 2);
}

void TestReportBuilders::catalogueShowsSupportedReportsOnce()
{
    // The server spells one report in small letters; it shows with the server's letters.
    QJsonObject fixture = testsupport::Simulator::defaultFixture();
    // A copy of the default fixture, changed and then installed through control.
    QJsonArray reportsList = fixture.value(QStringLiteral("reports")).toArray();
    for (qsizetype i = 0; i < reportsList.size(); ++i) {
        QJsonObject r = reportsList[i].toObject();
        if (r.value(QStringLiteral("name")).toString() == u"Табель Т-13") {
            r.insert(QStringLiteral("name"), QStringLiteral("табель т-13"));
            // toObject returns a copy, so the changed object must be written back into the array,
            // and the array back into the fixture.
            reportsList[i] = r;
        }
    }
    fixture.insert(QStringLiteral("reports"), reportsList);
    QVERIFY(m_sim.control({{QStringLiteral("fixture"), fixture}}));

    RecordingCatalogue view;
    QList<acs::ReportSlimInfo> current;
    // With true the fill proceeds; with false, as catalogueFailures shows, it fails at once with
    // one log line and no clear.
    QVERIFY(reports::LoadReportsTree(m_link, true, view, current));
    // The second fill must clear before adding, so the count is 2 and each header still appears
    // once.
    QVERIFY(reports::LoadReportsTree(m_link, true, view, current)); // connecting twice
    QCOMPARE(view.clears, 2);
    QStringList headers;
    for (const auto& [header, presets] : std::as_const(view.groups))
        headers << header;
    // Catalogue order; folders, the linked report, the unknown report and the one without presets stay out.
    QCOMPARE(headers,
             (QStringList{Late, QStringLiteral("Отработанное время за месяц"), Extended, QStringLiteral("Рабочий график"), Events,
                          QStringLiteral("табель т-13"), QStringLiteral("Уход раньше времени за месяц"), Evacuation}));
    QCOMPARE(view.groups.at(0).second,
             (QStringList{QStringLiteral("Все сотрудники"), QStringLiteral("Бухгалтерия"), QStringLiteral("Пустой")}));
    // current holds the presets of the last report asked, the evacuation report, whose first
    // preset is "Внутри".
    QCOMPARE(current.size(), 3); // the last report asked: the evacuation report's presets
    QCOMPARE(current.at(0).Name, QStringLiteral("Внутри"));
    // A successful fill logs nothing.
    QVERIFY(view.lines.isEmpty());
}

void TestReportBuilders::catalogueFailures()
{
    RecordingCatalogue view;
    QList<acs::ReportSlimInfo> current;
    // Without a connection the fill fails before touching the view: nothing is cleared and one
    // message is logged.
    QVERIFY(!reports::LoadReportsTree(m_link, false, view, current));
    QCOMPARE(view.lines, QStringList{QStringLiteral("Нет подключения к серверу TLX и RS")});
    QCOMPARE(view.clears, 0);

    // One report's presets cannot be read: it is left out silently and the filling succeeds.
    view = {};
    // Arms a fault for one GetReports call. The first report asked, Late, loses its presets and is
    // left out, so seven groups remain and the first header is the next report.
    QVERIFY(m_sim.control({{QStringLiteral("fault"), QJsonObject{{QStringLiteral("operation"), QStringLiteral("GetReports")},
                                                                 {QStringLiteral("kind"), QStringLiteral("fault")},
                                                                 {QStringLiteral("count"), 1}}}}));
    QVERIFY(reports::LoadReportsTree(m_link, true, view, current));
    QCOMPARE(view.groups.size(), 7);
    QCOMPARE(view.groups.at(0).first, QStringLiteral("Отработанное время за месяц"));
    QVERIFY(view.lines.isEmpty());

    // A fresh view, so lines and groups from the previous fill do not carry over.
    view = {};
    // With FindItems failing, the catalogue list itself is missing: the fill returns false, logs
    // one line and adds no group.
    QVERIFY(m_sim.control({{QStringLiteral("fault"), QJsonObject{{QStringLiteral("operation"), QStringLiteral("FindItems")},
                                                                 {QStringLiteral("kind"), QStringLiteral("fault")}}}}));
    QVERIFY(!reports::LoadReportsTree(m_link, true, view, current));
    QCOMPARE(view.lines, QStringList{QStringLiteral("Ошибка получения списка отчетов с RS")});
    QVERIFY(view.groups.isEmpty());
}

// A close while the catalogue fills cancels the transfer and ends the filling: it is no report's
// silent failure.
void TestReportBuilders::closeEndsTheFilling()
{
    // Read by the transfer hook below; set from the view's third letEventsRun call.
    bool cancel = false;
    int getReports = 0;
    // Counts letEventsRun calls through the shared pointer and sets cancel on the third, after
    // FindItems and two reports have answered.
    struct CancellingView : RecordingCatalogue
    {
        bool* cancel = nullptr;
        int* calls = nullptr;
        void letEventsRun() override
        {
            if (++*calls == 3)
                *cancel = true;
        }
    } view;
    view.cancel = &cancel;
    view.calls = &getReports;
    // The second hook answers the transfer layer's question whether to cancel and returns the
    // flag.
    soap::setTransferHooks({{}, [&cancel] { return cancel; }});
    QList<acs::ReportSlimInfo> current;
    const bool filled = reports::LoadReportsTree(m_link, true, view, current);
    // Hooks are reset before any check, since a failing QVERIFY returns early and would leave the
    // cancel hook on for later tests.
    soap::setTransferHooks({});
    // A cancelled fill returns false instead of counting as one report's silent failure.
    QVERIFY(!filled);
    QCOMPARE(view.groups.size(), 2); // FindItems and two reports answered before the close
    // The close logs nothing.
    QVERIFY(view.lines.isEmpty());
}

QTEST_GUILESS_MAIN(TestReportBuilders)
#include "tst_ReportBuilders.moc"
