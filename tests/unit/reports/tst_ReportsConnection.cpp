// Connect and Disconect against the simulator: the success path and the failure table row by row.
#include <QtTest>

#include "reports/Connection.h"
#include "soap/Errors.h"
#include "soap/TransferHooks.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

namespace {

// The window as Connect sees it.
struct RecordingView : reports::ConnectView
{
    // edit4 and edit5 start non-empty, so a test can see whether Connect cleared them or left
    // them.
    QString edit4 = QStringLiteral("old 4");
    QString edit5 = QStringLiteral("old 5");
    // boxes gathers the texts from both showInfo and showFailure, causes only the causes passed to
    // showFailure, and eventRounds counts calls of letEventsRun.
    QStringList boxes;
    int eventRounds = 0;

    void setDbVersionText(const QString& text) override { edit4 = text; }
    void setReportsVersionText(const QString& text) override { edit5 = text; }
    QStringList causes;
    void showInfo(const QString& text) override { boxes << text; }
    void showFailure(const QString& text, const QString& cause) override
    {
        boxes << text;
        causes << cause;
    }
    void letEventsRun() override { ++eventRounds; }
};

// The box texts expected for a failure on the TLX side and on the RS side.
const QString TlxError = QStringLiteral("Ошибка подключения к серверу TLX");
const QString RsError = QStringLiteral("Ошибка подключения к серверу RS");

// Simulator control object that makes operation answer with a fault of the given kind.
QJsonObject fault(const QString& operation, const QString& kind)
{
    return {{QStringLiteral("fault"), QJsonObject{{QStringLiteral("operation"), operation}, {QStringLiteral("kind"), kind}}}};
}

// Simulator control object that overrides one setting with the given value.
QJsonObject set(const QString& key, const QJsonValue& value)
{
    return {{QStringLiteral("set"), QJsonObject{{key, value}}}};
}

// True when both access-control service handles are bound.
bool accessControlBound(const reports::Connection& c)
{
    return c.networkService && c.configurationService;
}

// True when both reporting service handles are bound.
bool reportingBound(const reports::Connection& c)
{
    return c.reportingService && c.executionService;
}

} // namespace

class TestReportsConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void dbVersion_data();
    void dbVersion();
    void connects();
    void emptyFieldsOnlyReplaceTheHeader_data();
    void emptyFieldsOnlyReplaceTheHeader();
    void accessControlFailures_data();
    void accessControlFailures();
    void reportingFailures_data();
    void reportingFailures();
    void noReportsVersionIsNoFailure();
    void secondConnectRebinds();
    void disconectReleasesAll();
    void cancelShowsNoBox();

private:
    reports::ConnectInput input() const;
    void connectOnce(reports::Connection& c);

    testsupport::Simulator m_sim;
};

void TestReportsConnection::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
}

void TestReportsConnection::init()
{
    // The reset drops faults and settings left by a previous test.
    QVERIFY(m_sim.control({{QStringLiteral("reset"), true}}));
}

reports::ConnectInput TestReportsConnection::input() const
{
    // Address, login and password of the simulator's access-control server, an empty fourth field,
    // and the CA file that lets TLS trust the simulator.
    return {m_sim.acsAddress(), m_sim.acsLogin(), m_sim.acsPassword(), QString(), m_sim.caCert()};
}

void TestReportsConnection::connectOnce(reports::Connection& c)
{
    // A first successful connect, so a test can then check what a failing second connect keeps or
    // drops.
    RecordingView view;
    QVERIFY2(c.Connect(input(), view), qPrintable(c.lastError()));
}

void TestReportsConnection::dbVersion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("build");
    // Two or three dot-separated numbers are accepted, and a missing build reads as 0, so 3.5
    // gives 3, 5, 0.
    QTest::newRow("3.5") << QStringLiteral("3.5") << true << 3 << 5 << 0;
    QTest::newRow("3.5.12") << QStringLiteral("3.5.12") << true << 3 << 5 << 12;
    QTest::newRow("10.0.2024") << QStringLiteral("10.0.2024") << true << 10 << 0 << 2024;
    // Every row from here on throws VersionError: one part, four parts, an empty part, a trailing
    // letter, or 99999999999, which exceeds the int maximum of 2147483647.
    QTest::newRow("3") << QStringLiteral("3") << false << 0 << 0 << 0;
    QTest::newRow("3.5.12.1") << QStringLiteral("3.5.12.1") << false << 0 << 0 << 0;
    QTest::newRow("empty") << QString() << false << 0 << 0 << 0;
    QTest::newRow("3.") << QStringLiteral("3.") << false << 0 << 0 << 0;
    QTest::newRow(".5") << QStringLiteral(".5") << false << 0 << 0 << 0;
    QTest::newRow("3.5a") << QStringLiteral("3.5a") << false << 0 << 0 << 0;
    QTest::newRow("3.5.") << QStringLiteral("3.5.") << false << 0 << 0 << 0;
    QTest::newRow("too large") << QStringLiteral("3.99999999999") << false << 0 << 0 << 0;
}

void TestReportsConnection::dbVersion()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // Invalid rows stop before fetching the numbers, which they hold only as zeros.
    if (!valid) {
        QVERIFY_THROWS_EXCEPTION(reports::VersionError, reports::parseDbVersion(text));
        return;
    }
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, build);
    QCOMPARE(reports::parseDbVersion(text), (reports::DbVersion{major, minor, build}));
}

void TestReportsConnection::connects()
{
    reports::Connection c;
    RecordingView view;
    QVERIFY2(c.Connect(input(), view), qPrintable(c.lastError()));
    QCOMPARE(c.lastResult(), reports::ConnectResult::Connected);
    QCOMPARE(view.edit4, QStringLiteral("Версия БД 3.5.12"));
    QCOMPARE(view.edit5, QStringLiteral("Версия отчетов 14.5"));
    QVERIFY(view.boxes.isEmpty());
    // A successful connect lets events run exactly three times.
    QCOMPARE(view.eventRounds, 3);
    QCOMPARE(c.dbVersion, (reports::DbVersion{3, 5, 12}));
    // The reporting-server address, login and password are the ones the access-control server
    // handed out.
    QCOMPARE(c.ReportingServerUrl, m_sim.rsUrl());
    QCOMPARE(c.ReportingServerLogin, m_sim.rsLogin());
    QCOMPARE(c.ReportingServerPassword, m_sim.rsPassword());
    QVERIFY(accessControlBound(c) && reportingBound(c));
    // The first two connections both go to the access-control URL, and the third and fourth go to
    // the two reporting endpoints under the handed-out address.
    QCOMPARE(c.HTTPRIO1.url(), m_sim.acsUrl());
    QCOMPARE(c.HTTPRIO2.url(), m_sim.acsUrl());
    QCOMPARE(c.HTTPRIO3.url(), m_sim.rsUrl() + QStringLiteral("/ReportService2010.asmx"));
    QCOMPARE(c.HTTPRIO4.url(), m_sim.rsUrl() + QStringLiteral("/ReportExecution2005.asmx"));
    QCOMPARE(c.HTTPRIO4.user(), m_sim.rsLogin());
    QVERIFY(c.HTTPRIO1.user().isEmpty()); // the access-control side carries no HTTP logon
    for (const soap::HttpConnection* rio : {&c.HTTPRIO1, &c.HTTPRIO2, &c.HTTPRIO3, &c.HTTPRIO4}) {
        // 60000 ms, that is 60 seconds, for each of the three timeouts on every connection.
        QCOMPARE(rio->connectTimeout(), 60000);
        QCOMPARE(rio->sendTimeout(), 60000);
        QCOMPARE(rio->receiveTimeout(), 60000);
    }

    const QList<QJsonObject> properties = m_sim.journal(QStringLiteral("rs2010"), QStringLiteral("GetProperties"));
    QVERIFY(!properties.isEmpty());
    // The reports version is read with GetProperties on the searched folder, asking for one
    // property named Version.
    QCOMPARE(properties.last().value(u"params").toArray(),
             QJsonArray({QJsonArray{QStringLiteral("ItemPath"), QStringLiteral("/Telvarix")},
                         QJsonArray{QStringLiteral("Properties"),
                                    QJsonArray{QJsonArray{QJsonArray{QStringLiteral("Name"), QStringLiteral("Version")}}}}}));
    // The reporting call logged on with the login handed out by the access-control server.
    QCOMPARE(properties.last().value(u"auth_user").toString(), m_sim.rsLogin());
}

void TestReportsConnection::emptyFieldsOnlyReplaceTheHeader_data()
{
    QTest::addColumn<bool>("emptyAddress");
    QTest::addColumn<QString>("box");
    QTest::newRow("address") << true << QStringLiteral("Адрес сервера TLX не может быть пустым");
    QTest::newRow("login") << false << QStringLiteral("Логин пользователя TLX не может быть пустым");
}

void TestReportsConnection::emptyFieldsOnlyReplaceTheHeader()
{
    QFETCH(bool, emptyAddress);
    QFETCH(QString, box);
    reports::Connection c;
    connectOnce(c);
    // The request count after the first connect; the failing connect must add none.
    const qsizetype requests = m_sim.journal().size();

    reports::ConnectInput in = input();
    (emptyAddress ? in.address : in.login).clear();
    // The leading and trailing blanks check that the password is trimmed before it goes into the
    // header.
    in.password = QStringLiteral("  другой ");
    RecordingView view;
    QVERIFY(!c.Connect(in, view));
    QCOMPARE(view.boxes, QStringList{box});
    QCOMPARE(view.edit4, QString());
    QCOMPARE(view.edit5, QString());
    // The security header is rebuilt with the new password even though the connect stops on the
    // empty field; the checks below show nothing else is touched.
    QVERIFY(c.SecurityHeader);
    QCOMPARE(c.SecurityHeader->usernameToken.Password, QStringLiteral("другой"));
    // Nothing else changed: the handles of the earlier connection stay, no request went out.
    QVERIFY(accessControlBound(c) && reportingBound(c));
    QCOMPARE(m_sim.journal().size(), requests);
}

void TestReportsConnection::accessControlFailures_data()
{
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("trustCa");
    // What the cause must say, so a typo in the password is told from a firewall.
    QTest::addColumn<QString>("causeHas");
    // A fault on GetVariable fails the version read itself.
    QTest::newRow("SOAP fault") << fault(QStringLiteral("GetVariable"), QStringLiteral("fault")) << QString() << true
                                << QStringLiteral("Сервер вернул ошибку SOAP");
    // GetReportingServicesUrl is still an access-control call, so a failure after the version was
    // read counts as an access-control failure.
    QTest::newRow("HTTP 500 after the version") << fault(QStringLiteral("GetReportingServicesUrl"), QStringLiteral("http500"))
                                                << QString() << true << QStringLiteral("HTTP 500");
    QTest::newRow("no version record") << fault(QStringLiteral("GetVariable"), QStringLiteral("nil")) << QString() << true
                                       << QStringLiteral("Сервер TLX не вернул версию БД");
    // The simulator now expects a different password, so the one sent is refused.
    QTest::newRow("refused logon") << set(QStringLiteral("acs_password"), QStringLiteral("другой")) << QString() << true
                                   << QStringLiteral("FailedAuthentication");
    // Blanks trim to an empty host, which the expected URL shows with nothing between the scheme
    // and the path.
    QTest::newRow("blanks as address") << QJsonObject() << QStringLiteral("   ") << true
                                       << QStringLiteral("https:///LNetworkServer/LNetworkService.svc");
    // Port 1 on loopback, where the connection is expected to be refused.
    QTest::newRow("refused connection") << QJsonObject() << QStringLiteral("127.0.0.1:1") << true
                                        << QStringLiteral("Не удалось соединиться с сервером");
    // Without the CA file the simulator's certificate is not trusted.
    QTest::newRow("untrusted certificate") << QJsonObject() << QString() << false
                                           << QStringLiteral("Ошибка защищённого соединения (TLS)");
}

void TestReportsConnection::accessControlFailures()
{
    QFETCH(QJsonObject, control);
    QFETCH(QString, address);
    QFETCH(bool, trustCa);
    QFETCH(QString, causeHas);
    if (!trustCa && testsupport::underWine())
        QSKIP("wine's Schannel checks no chain of its own: without authorities given it accepts any certificate");
    reports::Connection c;
    connectOnce(c);
    // A reporting address set by hand; it must survive the failure below.
    c.ReportingServerUrl = QStringLiteral("https://earlier/ReportServer");

    if (!control.isEmpty())
        QVERIFY(m_sim.control(control));
    reports::ConnectInput in = input();
    if (!address.isEmpty())
        in.address = address;
    if (!trustCa)
        in.caCertFile.clear();
    RecordingView view;
    QVERIFY(!c.Connect(in, view));
    QCOMPARE(c.lastResult(), reports::ConnectResult::AccessControlFailed);
    QCOMPARE(view.boxes, QStringList{TlxError});
    QCOMPARE(view.edit4, QString());
    QCOMPARE(view.edit5, QString());
    // On an access-control failure all four handles are released, including the reporting ones.
    QVERIFY(!c.networkService && !c.configurationService && !c.reportingService && !c.executionService);
    // The reporting-server data of the earlier connection are still held.
    QCOMPARE(c.ReportingServerUrl, QStringLiteral("https://earlier/ReportServer"));
    QCOMPARE(c.ReportingServerLogin, m_sim.rsLogin());
    QVERIFY2(c.lastError().contains(causeHas), qPrintable(c.lastError()));
    QCOMPARE(view.causes, QStringList{c.lastError()});
    // The password that was sent never appears in the cause.
    QVERIFY2(!c.lastError().contains(m_sim.acsPassword()), qPrintable(c.lastError()));
    // Only the blanks row reaches this check: an address that is not empty but trims to empty.
    if (address.trimmed().isEmpty() && !address.isEmpty())
        QCOMPARE(c.HTTPRIO1.url(), QStringLiteral("https:///LNetworkServer/LNetworkService.svc"));
}

void TestReportsConnection::reportingFailures_data()
{
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<bool>("reportsAnswered");
    QTest::addColumn<QString>("causeHas");
    QTest::newRow("SOAP fault") << fault(QStringLiteral("GetProperties"), QStringLiteral("fault")) << false
                                << QStringLiteral("Сервер вернул ошибку SOAP");
    QTest::newRow("HTTP 500") << fault(QStringLiteral("GetProperties"), QStringLiteral("http500")) << false
                              << QStringLiteral("HTTP 500");
    // The access-control server hands out a wrong reporting password, so the reporting server
    // answers 401.
    QTest::newRow("wrong logon handed out") << fault(QStringLiteral("GetReportingServicesUrl"), QStringLiteral("wrong_password"))
                                            << false << QStringLiteral("HTTP 401");
    QTest::newRow("no reporting URL") << set(QStringLiteral("rs_url_handed"), QJsonValue()) << false
                                      << QStringLiteral("Неверный адрес сервера");
    // These version texts fail parseDbVersion; the test expects the reporting call to have
    // answered already and the failure to count as a reporting one.
    QTest::newRow("version 3") << set(QStringLiteral("version"), QStringLiteral("3")) << true
                               << QStringLiteral("Неверная версия БД: «3»");
    QTest::newRow("version 3.5.12.1") << set(QStringLiteral("version"), QStringLiteral("3.5.12.1")) << true
                                      << QStringLiteral("Неверная версия БД: «3.5.12.1»");
}

void TestReportsConnection::reportingFailures()
{
    QFETCH(QJsonObject, control);
    QFETCH(bool, reportsAnswered);
    QFETCH(QString, causeHas);
    QVERIFY(m_sim.control(control));
    reports::Connection c;
    RecordingView view;
    QVERIFY(!c.Connect(input(), view));
    QCOMPARE(c.lastResult(), reports::ConnectResult::ReportingFailed);
    QCOMPARE(view.boxes, QStringList{RsError});
    // In every row edit4 shows the prefix plus some version text, because the access-control side
    // succeeded.
    QVERIFY(view.edit4.startsWith(QStringLiteral("Версия БД ")));
    QVERIFY(view.edit4.size() > QStringLiteral("Версия БД ").size());
    QCOMPARE(view.edit5, QString());
    QVERIFY(accessControlBound(c));
    QVERIFY(!c.reportingService && !c.executionService);
    QVERIFY2(c.lastError().contains(causeHas), qPrintable(c.lastError()));
    QCOMPARE(view.causes, QStringList{c.lastError()});
    // Neither password appears in the cause, nor does the one the reporting server was given.
    for (const QString& password : {m_sim.acsPassword(), m_sim.rsPassword(), c.ReportingServerPassword})
        QVERIFY2(!c.lastError().contains(password), qPrintable(c.lastError()));
    if (reportsAnswered) {
        // The reporting server did answer; the version text failed afterwards.
        const QList<QJsonObject> entries = m_sim.journal(QStringLiteral("rs2010"), QStringLiteral("GetProperties"));
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.last().value(u"http_status").toInt(), 200);
        // The cause quotes the bad version text.
        QVERIFY(c.lastError().contains(QStringLiteral("3")));
    }
}

void TestReportsConnection::noReportsVersionIsNoFailure()
{
    // With no reports version handed out, the connect still succeeds and only the reports version
    // field stays empty.
    QVERIFY(m_sim.control(set(QStringLiteral("rs_version"), QJsonValue())));
    reports::Connection c;
    RecordingView view;
    QVERIFY(c.Connect(input(), view));
    QCOMPARE(view.edit5, QString());
    QCOMPARE(view.edit4, QStringLiteral("Версия БД 3.5.12"));
    QVERIFY(view.boxes.isEmpty());
}

void TestReportsConnection::secondConnectRebinds()
{
    reports::Connection c;
    connectOnce(c);
    const QString firstCreated = c.SecurityHeader->timestamp.Created;
    // The simulator now hands out 3.6, which parses to 3, 6, 0.
    QVERIFY(m_sim.control(set(QStringLiteral("version"), QStringLiteral("3.6"))));
    // A short wait so the new security header gets a later creation time than the first one.
    QTest::qWait(5);
    RecordingView view;
    QVERIFY(c.Connect(input(), view));
    QCOMPARE(view.edit4, QStringLiteral("Версия БД 3.6"));
    QCOMPARE(view.edit5, QStringLiteral("Версия отчетов 14.5"));
    QCOMPARE(c.dbVersion, (reports::DbVersion{3, 6, 0}));
    // The new version came through the new bindings; their addresses prove nothing, as a freed one is reused.
    QVERIFY(c.networkService && c.executionService);
    // A new security header was built for the second connect.
    QVERIFY(c.SecurityHeader->timestamp.Created != firstCreated);
}

void TestReportsConnection::disconectReleasesAll()
{
    reports::Connection c;
    connectOnce(c);
    c.Disconect();
    QVERIFY(!c.networkService && !c.configurationService && !c.reportingService && !c.executionService);
    QCOMPARE(c.ReportingServerUrl, m_sim.rsUrl()); // never cleared by Disconect
}

void TestReportsConnection::cancelShowsNoBox()
{
    // The window closing while the server holds the answer: the transfer stops and no box appears.
    QVERIFY(m_sim.control({{QStringLiteral("fault"), QJsonObject{{QStringLiteral("operation"), QStringLiteral("GetVariable")},
                                                                 {QStringLiteral("kind"), QStringLiteral("hang")},
                                                                 {QStringLiteral("seconds"), 20}}}}));
    QElapsedTimer timer;
    timer.start();
    // No progress hook is set, and the cancel hook answers true once 300 ms have passed.
    soap::setTransferHooks({{}, [&] { return timer.elapsed() > 300; }});
    reports::Connection c;
    RecordingView view;
    const bool connected = c.Connect(input(), view);
    soap::setTransferHooks({});
    QVERIFY(!connected);
    QCOMPARE(c.lastResult(), reports::ConnectResult::Cancelled);
    QVERIFY(view.boxes.isEmpty());
    // Under 5 seconds against a 20-second hang shows the wait was cut off rather than sat out.
    QVERIFY(timer.elapsed() < 5000);
    // No access-control handle is left bound after the cancel.
    QVERIFY(!c.networkService);
}

QTEST_GUILESS_MAIN(TestReportsConnection)
#include "tst_ReportsConnection.moc"
