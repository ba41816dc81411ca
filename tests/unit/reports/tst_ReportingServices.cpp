// The two Reporting Services contracts against the simulator: requests in the WSDL's order and
// names, answers read, and a render streamed into a file that exists only when it is complete.
#include <QtTest>

#include "reports/Connection.h"
#include "reports/ReportExecution2005.h"
#include "reports/ReportService2010.h"
#include "settings/WriteError.h"
#include "soap/Errors.h"
#include "soap/HttpConnection.h"
#include "soap/TransferHooks.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

namespace {

const QString Report = QStringLiteral("/Telvarix/Опоздания за месяц");
const QString DeviceInfo = QStringLiteral("<DeviceInfo><Toolbar>False</Toolbar></DeviceInfo>");

// Builds the two-element [name, value] array the simulator journal uses for each request
// parameter, so expected requests can be written in wire order.
QJsonArray pair(const QString& name, const QJsonValue& value)
{
    return QJsonArray{name, value};
}

QStringList filesIn(const QString& dir)
{
    // Hidden files are included, so a dot-named leftover temporary also makes a check fail.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The largest file below dir that this process holds open: the render's temporary file may have
// no name in the folder while it is written (O_TMPFILE), so it is found through /proc.
qint64 largestOpenFileIn(const QString& dir)
{
    qint64 largest = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Each entry of /proc/self/fd is a link to what that descriptor refers to; System is passed so
    // links that do not resolve to an existing file are listed as well.
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QFileInfo link(fds.filePath(fd));
        // The trailing slash keeps a sibling folder that shares the same prefix from counting.
        if (link.symLinkTarget().startsWith(dir + u'/'))
            largest = std::max(largest, link.size());
    }
    // Named files in the folder count too, which covers a temporary that does have a name.
    for (const QString& f : filesIn(dir))
        largest = std::max(largest, QFileInfo(QDir(dir).filePath(f)).size());
    return largest;
}

} // namespace

class TestReportingServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void findItems();
    void getProperties();
    void loadSetRender();
    void renderWithoutResult();
    void failedRenderLeavesNothing_data();
    void failedRenderLeavesNothing();
    void cancelledRenderLeavesNothing();
    void renderedFileGoesAwayUnlessMoved();
    void oneConnectionOneChallengePerService();

private:
    reports::ExecutionHeader load();

    // The simulator runs for the whole test case; m_rio3 carries only the catalogue service and
    // m_rio4 only the execution service, so each journal and queued-header check reads one of them
    // alone.
    testsupport::Simulator m_sim;
    soap::HttpConnection m_rio3;
    soap::HttpConnection m_rio4;
    std::unique_ptr<reports::ReportingService2010Soap> m_catalog;
    std::unique_ptr<reports::ReportExecutionServiceSoap> m_execution;
    // Render target reused by every test and emptied in init.
    QTemporaryDir m_dir;
};

// Both connections trust the simulator's CA and log on with its reporting login, and each service
// is bound to its own endpoint under rsUrl.
void TestReportingServices::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
    for (soap::HttpConnection* rio : {&m_rio3, &m_rio4}) {
        rio->setCaCertFile(m_sim.caCert());
        rio->setCredentials(m_sim.rsLogin(), m_sim.rsPassword());
    }
    m_catalog = reports::GetReportingService2010Soap(m_sim.rsUrl() + QStringLiteral("/ReportService2010.asmx"), m_rio3);
    m_execution = reports::GetReportExecutionServiceSoap(m_sim.rsUrl() + QStringLiteral("/ReportExecution2005.asmx"), m_rio4);
}

void TestReportingServices::init()
{
    // The reset drops faults and settings left by the previous test, and emptying the folder lets
    // each test look for leftovers starting from nothing.
    QVERIFY(m_sim.control({{QStringLiteral("reset"), true}}));
    for (const QString& f : filesIn(m_dir.path()))
        QFile::remove(m_dir.filePath(f));
}

reports::ExecutionHeader TestReportingServices::load()
{
    // The execution ID from LoadReport2 is what every later call on the same report sends in its
    // header.
    const reports::ExecutionInfo2 info = m_execution->LoadReport2(Report);
    return {info.ExecutionID};
}

void TestReportingServices::findItems()
{
    // The arguments are the folder, the boolean operator, an empty third argument, and one
    // condition of kind In on Type with two values.
    const QList<reports::CatalogItem> items = m_catalog->FindItems(
        QStringLiteral("/Telvarix"), QStringLiteral("Or"), {},
        {{QStringLiteral("In"), {QStringLiteral("Folder"), QStringLiteral("Report")}, QStringLiteral("Type")}});
    const QJsonObject entry = m_sim.journal(QStringLiteral("rs2010"), QStringLiteral("FindItems")).last();
    QCOMPARE(entry.value(u"http_status").toInt(), 200);
    // Expected wire order: the empty third argument sends no element, and the condition's fields
    // go out as Condition, Values, Name.
    QCOMPARE(entry.value(u"params").toArray(),
             (QJsonArray{pair(QStringLiteral("Folder"), QStringLiteral("/Telvarix")),
                         pair(QStringLiteral("BooleanOperator"), QStringLiteral("Or")),
                         pair(QStringLiteral("SearchConditions"),
                              QJsonArray{QJsonArray{
                                  pair(QStringLiteral("Condition"), QStringLiteral("In")),
                                  pair(QStringLiteral("Values"), QJsonArray{QStringLiteral("Folder"), QStringLiteral("Report")}),
                                  pair(QStringLiteral("Name"), QStringLiteral("Type"))}})}));
    QStringList names;
    for (const reports::CatalogItem& i : items) {
        names << i.Name;
        QVERIFY(i.TypeName == u"Report" || i.TypeName == u"Folder");
        // Each returned path is the searched folder plus the item's name.
        QCOMPARE(i.Path, QStringLiteral("/Telvarix/") + i.Name);
    }
    QVERIFY(names.contains(QStringLiteral("Опоздания за месяц")));
    QVERIFY(!names.contains(QStringLiteral("Только на TLX")));

    // A nil answer to FindItems gives an empty list rather than an exception.
    QVERIFY(m_sim.control({{QStringLiteral("fault"), QJsonObject{{QStringLiteral("operation"), QStringLiteral("FindItems")},
                                                                 {QStringLiteral("kind"), QStringLiteral("nil")}}}}));
    QVERIFY(m_catalog->FindItems(QStringLiteral("/Telvarix"), QStringLiteral("Or"), {}, {}).isEmpty());

    // An unknown folder comes back as soap::Fault, whose errorCode carries the server's code.
    try {
        m_catalog->FindItems(QStringLiteral("/Нет"), QStringLiteral("Or"), {}, {});
        QFAIL("no fault");
    } catch (const soap::Fault& f) {
        QCOMPARE(f.errorCode(), QStringLiteral("rsItemNotFound"));
    }
}

void TestReportingServices::getProperties()
{
    // One property is asked for by name with an empty value, and the simulator answers 14.5.
    const QList<reports::Property> values =
        m_catalog->GetProperties(QStringLiteral("/Telvarix"), {{QStringLiteral("Version"), QString()}});
    QCOMPARE(values.size(), 1);
    QCOMPARE(values[0].Name, QStringLiteral("Version"));
    QCOMPARE(values[0].Value, QStringLiteral("14.5"));
}

void TestReportingServices::loadSetRender()
{
    const reports::ExecutionInfo2 info = m_execution->LoadReport2(Report);
    QVERIFY(!info.ExecutionID.isEmpty());
    QCOMPARE(info.ReportPath, Report);
    QJsonObject entry = m_sim.journal(QStringLiteral("rs2005"), QStringLiteral("LoadReport2")).last();
    QCOMPARE(entry.value(u"params").toArray(), QJsonArray{pair(QStringLiteral("Report"), Report)});
    QCOMPARE(entry.value(u"execution_header").toString(), QString()); // LoadReport2 goes without one
    QCOMPARE(entry.value(u"execution_id").toString(), info.ExecutionID);

    const reports::ExecutionHeader header{info.ExecutionID};
    // Employees appears twice because a multi-value parameter sends one entry per value; an empty
    // QString value goes out as null, as the journal shows for Department.
    m_execution->SetExecutionParameters2(header,
                                         {{QStringLiteral("Company"), QStringLiteral("ООО \"Орвандхолдинг\""), QString()},
                                          {QStringLiteral("Employees"), QStringLiteral("a"), QString()},
                                          {QStringLiteral("Employees"), QStringLiteral("b"), QString()},
                                          {QStringLiteral("Department"), QString(), QString()}},
                                         QStringLiteral("ru-RU"));
    entry = m_sim.journal(QStringLiteral("rs2005"), QStringLiteral("SetExecutionParameters2")).last();
    QCOMPARE(entry.value(u"execution_header").toString(), info.ExecutionID);
    QCOMPARE(entry.value(u"params").toArray(),
             (QJsonArray{pair(QStringLiteral("Parameters"),
                              QJsonArray{pair(QStringLiteral("Company"), QStringLiteral("ООО \"Орвандхолдинг\"")),
                                         pair(QStringLiteral("Employees"), QStringLiteral("a")),
                                         pair(QStringLiteral("Employees"), QStringLiteral("b")),
                                         pair(QStringLiteral("Department"), QJsonValue())}),
                         pair(QStringLiteral("ParameterLanguage"), QStringLiteral("ru-RU"))}));

    // Render2 streams the body into a temporary file in the given folder and returns it wrapped in
    // a RenderedReport; no final name is given yet.
    reports::RenderedReport rendered = m_execution->Render2(header, QStringLiteral("PDF"), DeviceInfo, m_dir.path());
    entry = m_sim.journal(QStringLiteral("rs2005"), QStringLiteral("Render2")).last();
    QCOMPARE(entry.value(u"execution_header").toString(), info.ExecutionID);
    // PaginationMode Actual is sent even though the caller does not pass it.
    QCOMPARE(entry.value(u"params").toArray(),
             (QJsonArray{pair(QStringLiteral("Format"), QStringLiteral("PDF")), pair(QStringLiteral("DeviceInfo"), DeviceInfo),
                         pair(QStringLiteral("PaginationMode"), QStringLiteral("Actual"))}));
    const QJsonObject render = entry.value(u"render").toObject();
    QVERIFY(rendered.hasResult);
    // The size and hash of the temporary match what the simulator sent, so the whole body reached
    // the file.
    QCOMPARE(rendered.size(), render.value(u"size").toInteger());
    QCOMPARE(rendered.Extension, QStringLiteral("pdf"));
    QCOMPARE(rendered.MimeType, QStringLiteral("application/pdf"));
    QCOMPARE(testsupport::sha256(rendered.temporaryPath()), render.value(u"sha256").toString().toLatin1());
    // Nothing stays queued: the header went with its one call.
    QVERIFY(!m_rio4.hasQueuedHeaders());

    // Named by the caller, replacing an older file of that name.
    const QString final = m_dir.filePath(QStringLiteral("Опоздания.pdf"));
    QFile old(final);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    // moveTo replaces the 3-byte older file; afterwards only the final name remains, holding the
    // rendered bytes, and no temporary is left behind.
    rendered.moveTo(final);
    QCOMPARE(filesIn(m_dir.path()), QStringList{QStringLiteral("Опоздания.pdf")});
    QCOMPARE(testsupport::sha256(final), render.value(u"sha256").toString().toLatin1());
    QCOMPARE(QFileInfo(final).size(), render.value(u"size").toInteger());
}

void TestReportingServices::renderWithoutResult()
{
    const reports::ExecutionHeader header = load();
    m_execution->SetExecutionParameters2(header, {}, QStringLiteral("ru-RU"));
    QVERIFY(m_sim.control({{QStringLiteral("fault"), QJsonObject{{QStringLiteral("operation"), QStringLiteral("Render2")},
                                                                 {QStringLiteral("kind"), QStringLiteral("nil")}}}}));
    // With a nil Render2 answer no exception is thrown; instead hasResult is false and the size is
    // 0.
    reports::RenderedReport rendered = m_execution->Render2(header, QStringLiteral("PDF"), DeviceInfo, m_dir.path());
    QVERIFY(!rendered.hasResult);
    QCOMPARE(rendered.size(), 0);
}

void TestReportingServices::failedRenderLeavesNothing_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("errorCode");
    // An unknown format is rejected by the server itself with a fault code, while the other three
    // rows inject a fault into Render2; the two transport rows expect no code.
    QTest::newRow("unknown format") << QStringLiteral("NOPE") << QString() << QStringLiteral("rsRenderingExtensionNotFound");
    QTest::newRow("SOAP fault") << QStringLiteral("PDF") << QStringLiteral("fault") << QStringLiteral("rsInternalError");
    QTest::newRow("HTTP 500") << QStringLiteral("PDF") << QStringLiteral("http500") << QString();
    QTest::newRow("dropped") << QStringLiteral("PDF") << QStringLiteral("drop") << QString();
}

void TestReportingServices::failedRenderLeavesNothing()
{
    QFETCH(QString, format);
    QFETCH(QString, kind);
    QFETCH(QString, errorCode);
    const reports::ExecutionHeader header = load();
    m_execution->SetExecutionParameters2(header, {}, QStringLiteral("ru-RU"));
    // The unknown-format row injects nothing.
    if (!kind.isEmpty())
        QVERIFY(m_sim.control({{QStringLiteral("fault"), QJsonObject{{QStringLiteral("operation"), QStringLiteral("Render2")},
                                                                     {QStringLiteral("kind"), kind}}}}));
    try {
        m_execution->Render2(header, format, DeviceInfo, m_dir.path());
        QFAIL("no error");
    } catch (const soap::Fault& f) {
        QCOMPARE(f.errorCode(), errorCode);
    } catch (const soap::TransportError& e) {
        // A TransportError passes only in rows that expect no fault code.
        QVERIFY2(errorCode.isEmpty(), e.what());
    }
    // After any failure the folder holds neither the temporary nor any named file.
    QCOMPARE(filesIn(m_dir.path()), QStringList());
}

void TestReportingServices::cancelledRenderLeavesNothing()
{
    // A large render cut off once its bytes are flowing into the file.
    QVERIFY(m_sim.control({{QStringLiteral("set"), QJsonObject{{QStringLiteral("big_render_mb"), 200}}}}));
    const reports::ExecutionHeader header = load();
    m_execution->SetExecutionParameters2(header, {}, QStringLiteral("ru-RU"));
    bool sawPartialFile = false;
    // The first hook runs while bytes arrive and notes once a file over 1 MiB (1048576 bytes) is
    // open in the folder; the second hook, asked whether to stop, then answers true, so the cancel
    // lands mid-stream.
    soap::setTransferHooks({[&] {
                                if (largestOpenFileIn(m_dir.path()) > 1024 * 1024)
                                    sawPartialFile = true;
                            },
                            [&] { return sawPartialFile; }});
    try {
        m_execution->Render2(header, QStringLiteral("CSV"), DeviceInfo, m_dir.path());
        // The hooks are cleared on both paths so no later transfer in this process is cancelled.
        soap::setTransferHooks({});
        QFAIL("no error");
    } catch (const soap::TransportError& e) {
        soap::setTransferHooks({});
        QCOMPARE(e.kind(), soap::TransportError::Kind::Cancelled);
    }
    // Proves the cut came after data reached the file, not before the transfer began.
    QVERIFY(sawPartialFile);
    QCOMPARE(filesIn(m_dir.path()), QStringList());
    QVERIFY(!load().ExecutionID.isEmpty()); // the connection is still usable
}

void TestReportingServices::renderedFileGoesAwayUnlessMoved()
{
    const reports::ExecutionHeader header = load();
    m_execution->SetExecutionParameters2(header, {}, QStringLiteral("ru-RU"));
    QString temporary;
    {
        // Inside the block the temporary exists and holds data; leaving the block destroys the
        // RenderedReport, which removes the file because moveTo was never called.
        reports::RenderedReport rendered = m_execution->Render2(header, QStringLiteral("CSV"), DeviceInfo, m_dir.path());
        temporary = rendered.temporaryPath();
        QVERIFY(QFileInfo::exists(temporary));
        QVERIFY(rendered.size() > 0);
    }
    QVERIFY(!QFileInfo::exists(temporary));
    QCOMPARE(filesIn(m_dir.path()), QStringList());

    // A folder that cannot take the file fails before anything is asked of the server.
    const qsizetype before = m_sim.journal().size();
    QVERIFY_THROWS_EXCEPTION(settings::WriteError, m_execution->Render2(header, QStringLiteral("CSV"), DeviceInfo,
                                                                        m_dir.filePath(QStringLiteral("missing"))));
    QCOMPARE(m_sim.journal().size(), before);
}

void TestReportingServices::oneConnectionOneChallengePerService()
{
    // A view with no window behind it: any info box fails the test, since a good connect shows
    // none.
    struct QuietView : reports::ConnectView
    {
        void setDbVersionText(const QString&) override {}
        void setReportsVersionText(const QString&) override {}
        void showInfo(const QString& text) override { QFAIL(qPrintable(text)); }
        void letEventsRun() override {}
    } view;
    // Journal entries from this index on belong to this test.
    const qsizetype start = m_sim.journal().size();
    reports::Connection link;
    QVERIFY2(link.Connect({m_sim.acsAddress(), m_sim.acsLogin(), m_sim.acsPassword(), QString(), m_sim.caCert()}, view),
             qPrintable(link.lastError()));
    // Ten calls after the connect: four on the catalogue, six on the execution service.
    for (int i = 0; i < 4; ++i)
        QVERIFY(!link.reportingService->FindItems(QStringLiteral("/Telvarix"), QStringLiteral("Or"), {}, {}).isEmpty());
    for (int i = 0; i < 2; ++i) {
        const reports::ExecutionHeader header{link.executionService->LoadReport2(Report).ExecutionID};
        link.executionService->SetExecutionParameters2(header, {}, QStringLiteral("ru-RU"));
        reports::RenderedReport rendered =
            link.executionService->Render2(header, QStringLiteral("CSV"), DeviceInfo, m_dir.path());
        QVERIFY(rendered.size() > 0);
    }

    const QList<QJsonObject> entries = m_sim.journal().mid(start);
    // Worked count: the catalogue sees the four FindItems calls plus the GetProperties made by
    // Connect, 5 in all, and the execution service sees two rounds of three calls, 6 in all; each
    // also gets one extra request, the one sent without credentials.
    for (const auto& [service, calls] : {std::pair{QStringLiteral("rs2010"), 5}, std::pair{QStringLiteral("rs2005"), 6}}) {
        QList<QJsonObject> requests;
        QSet<int> ports;
        int unauthenticated = 0;
        for (const QJsonObject& e : entries) {
            if (e.value(u"service").toString() != service)
                continue;
            requests << e;
            ports << e.value(u"client_port").toInt();
            // A null auth_scheme marks a request sent without credentials; exactly one per service
            // means the challenge was met once and the logon was then reused.
            if (e.value(u"auth_scheme").isNull())
                ++unauthenticated;
        }
        // Every body crossed once, apart from the one request that drew the challenge.
        QCOMPARE(unauthenticated, 1);
        QCOMPARE(requests.size(), calls + 1);
        // A single client port per service means one TCP connection carried all of that service's
        // requests.
        QCOMPARE(ports.size(), 1);
    }
}

QTEST_GUILESS_MAIN(TestReportingServices)
#include "tst_ReportingServices.moc"
