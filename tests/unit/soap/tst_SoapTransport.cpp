// The transport against the simulator over HTTPS: answers, and each way a call can fail.
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "soap/Errors.h"
#include "soap/HttpConnection.h"
#include "soap/ServerCertificate.h"
#include "soap/SystemTrust.h"
#include "soap/TransferHooks.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

using soap::TransportError;
using Kind = soap::TransportError::Kind;

namespace {

// Every element of the request and of the answer is qualified with this namespace, and the SOAP
// action below is built from it.
const QString CatalogNs = QStringLiteral("http://schemas.microsoft.com/sqlserver/reporting/2010/03/01/ReportServer");

// Builds a fresh request tree on each call: an ItemPath element, then a Properties list that names
// a single Property, Version.
soap::OutElement getProperties()
{
    soap::OutElement request{CatalogNs, QStringLiteral("GetProperties")};
    request.addText(CatalogNs, QStringLiteral("ItemPath"), QStringLiteral("/Telvarix"));
    // add returns a reference to the child it appended, so the Property added next nests inside
    // Properties rather than directly under the request.
    soap::OutElement& props = request.add({CatalogNs, QStringLiteral("Properties")});
    props.add({CatalogNs, QStringLiteral("Property")}).addText(CatalogNs, QStringLiteral("Name"), QStringLiteral("Version"));
    return request;
}

// The answers test expects the simulator to log this value wrapped in double quotes as the
// SOAPAction header.
const QString Action = CatalogNs + QStringLiteral("/GetProperties");

// Restores the process-wide hooks whatever a test set.
struct HooksGuard
{
    // Empty hooks are set on destruction. A QVERIFY or QFAIL returns from the test function, so
    // the reset also runs after a failure.
    ~HooksGuard() { soap::setTransferHooks({}); }
};

// libcurl's own trust store again after a test that stood a scratch one in.
struct TrustGuard
{
    // Passing nullopt drops the override. The guard is a local, so it runs on every exit path,
    // including QSKIP and failed checks.
    ~TrustGuard() { soap::overrideSystemTrust(std::nullopt); }
};

// One certificate authority of the machine's store that has nothing to do with the simulator.
QByteArray unrelatedAuthority()
{
    // Reads a fixed bundle path. A missing or unreadable file gives an empty result, and the
    // caller then skips its test.
    QFile bundle(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    if (!bundle.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = bundle.readAll();
    const QByteArray end = "-----END CERTIFICATE-----\n";
    // Cuts the bundle after the first END marker together with its newline, so exactly one
    // certificate is kept. If that marker is not followed directly by a newline, the search fails
    // and the result is empty.
    const qsizetype at = all.indexOf(end);
    return at < 0 ? QByteArray() : all.left(at + end.size());
}

// Plain HTTP that asks every request for Basic authentication only, on a thread of its own (a call
// blocks the test's). Keeps the Authorization header of each request, "-" for none.
class BasicOnlyServer
{
public:
    // Blocks until the worker thread has either bound a port or given up. The promise lives on
    // this frame; capturing it by reference works because get() waits here until run has set it,
    // and run never touches it again.
    BasicOnlyServer()
    {
        std::promise<quint16> listening;
        m_thread = std::thread([this, &listening] { run(listening); });
        // Holds 0 when listening failed, which the test catches with port > 0.
        m_port = listening.get_future().get();
    }
    ~BasicOnlyServer() { stop(); }
    quint16 port() const { return m_port; }
    // Stops the server; what it saw.
    QList<QByteArray> stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_seen;
    }

private:
    // The listener and its sockets are created on the worker thread and driven by blocking waits,
    // since that thread runs no event loop. Connections are served one at a time: the next one is
    // accepted only after serve returns.
    void run(std::promise<quint16>& listening)
    {
        QTcpServer listener;
        if (!listener.listen(QHostAddress::LocalHost)) {
            listening.set_value(0);
            return;
        }
        listening.set_value(listener.serverPort());
        while (!m_done) {
            // Short waits keep m_done checked at least every 100 ms.
            if (!listener.waitForNewConnection(100))
                continue;
            const std::unique_ptr<QTcpSocket> client(listener.nextPendingConnection());
            serve(*client);
        }
    }

    // Buffers bytes until a whole request (headers plus Content-Length body) has arrived. It
    // answers each request with a Basic challenge and keeps the connection open, so the client can
    // retry on it.
    void serve(QTcpSocket& client)
    {
        QByteArray pending;
        while (!m_done && client.state() == QAbstractSocket::ConnectedState) {
            // A timed-out wait still falls through to the header search on whatever is already
            // buffered.
            if (client.waitForReadyRead(100))
                pending += client.readAll();
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            QByteArray authorization = "-";
            qsizetype length = 0;
            // Header lines are split on LF; trimmed removes the CR left at each end. The request
            // line matches neither header name.
            for (const QByteArray& line : pending.left(end).split('\n')) {
                const qsizetype colon = line.indexOf(':');
                const QByteArray name = line.left(colon).trimmed().toLower();
                if (name == "authorization")
                    authorization = line.mid(colon + 1).trimmed();
                else if (name == "content-length")
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            // For example, with the header ending at offset 200 and Content-Length 300, answering
            // waits until 504 bytes are buffered.
            if (pending.size() < end + 4 + length)
                continue;
            // Removes exactly one request, so any bytes of a following request stay buffered for
            // the next pass.
            pending.remove(0, end + 4 + length);
            m_seen.append(authorization);
            const QByteArray body = "<html><body>401</body></html>";
            client.write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"reports\"\r\n"
                         "Content-Type: text/html\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Without an event loop the reply has to be flushed by waiting for it here.
            client.waitForBytesWritten(1000);
        }
    }

    std::thread m_thread;
    // Atomic because the test thread writes it while the worker reads it.
    std::atomic<bool> m_done{false};
    quint16 m_port = 0;
    // Written only by the worker; stop reads it only after join.
    QList<QByteArray> m_seen;
};

} // namespace

class TestSoapTransport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void answers();
    void keptHandle_data();
    void keptHandle();
    void errors_data();
    void errors();
    void receiveTimeout();
    void cancelRemovesTheTransfer();
    void refusedConnection();
    void untrustedCertificate();
    void wrongPassword();
    void basicOnlyOverHttpIsRefused();
    void negotiateOnlyIsNamed();
    void systemStoreStaysBesideCaCertFile_data();
    void systemStoreStaysBesideCaCertFile();
    void setRioTimeOutKeepsNonPositive();
    void addressBytes_data();
    void addressBytes();
    void addressCheck_data();
    void addressCheck();

private:
    void bind(soap::HttpConnection& rio) const;

    // Started once for the class in initTestCase and reset before each test; keptHandle and errors
    // change its settings and faults without undoing them.
    testsupport::Simulator m_sim;
};

void TestSoapTransport::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
}

void TestSoapTransport::init()
{
    QVERIFY(m_sim.control({{QStringLiteral("reset"), true}}));
}

// Points the connection at the simulator's service with its CA file and logon. keptHandle calls
// this a second time to show that repeating the same settings keeps the handle.
void TestSoapTransport::bind(soap::HttpConnection& rio) const
{
    rio.setUrl(m_sim.rsUrl() + QStringLiteral("/ReportService2010.asmx"));
    rio.setCaCertFile(m_sim.caCert());
    rio.setCredentials(m_sim.rsLogin(), m_sim.rsPassword());
}

void TestSoapTransport::answers()
{
    soap::HttpConnection rio;
    bind(rio);
    const soap::Answer answer = rio.call(Action, getProperties());
    QCOMPARE(answer.httpStatus, 200);
    const soap::Node& wrapper = answer.wrapper();
    QVERIFY(wrapper.is(CatalogNs, u"GetPropertiesResponse"));
    const soap::Node* values = wrapper.child(CatalogNs, u"Values");
    QVERIFY(values);
    QCOMPARE(soap::textOf(values->child(CatalogNs, u"Property"), CatalogNs, u"Value"), QStringLiteral("14.5"));

    // A second call on the same connection object works too (kept connection, fresh request).
    QCOMPARE(rio.call(Action, getProperties()).httpStatus, 200);

    // Only 200 entries are counted, because the journal also logs the unauthenticated 401 request
    // (see keptHandle). Two entries therefore means both calls authenticated and succeeded.
    QList<QJsonObject> journal;
    for (const QJsonObject& e : m_sim.journal(QStringLiteral("rs2010"), QStringLiteral("GetProperties")))
        if (e.value(u"http_status").toInt() == 200)
            journal << e;
    QCOMPARE(journal.size(), 2);
    const QJsonObject entry = journal.last();
    QCOMPARE(entry.value(u"soapaction").toString(), u'"' + Action + u'"');
    QCOMPARE(entry.value(u"content_type").toString(), QStringLiteral("text/xml; charset=utf-8"));
    QCOMPARE(entry.value(u"auth_scheme").toString(), QStringLiteral("Basic"));
    QCOMPARE(entry.value(u"http_status").toInt(), 200);
}

void TestSoapTransport::keptHandle_data()
{
    // Selects what changes between the two rounds: 0 release, 1 URL, 2 password, 3 CA file path.
    QTest::addColumn<int>("change");
    QTest::newRow("release") << 0;
    QTest::newRow("address") << 1;
    QTest::newRow("logon") << 2;
    QTest::newRow("CA file") << 3;
}

void TestSoapTransport::keptHandle()
{
    QFETCH(int, change);
    // Slices off entries logged before a given count, so each round is checked on its own requests
    // only.
    const auto requestsSince = [this](qsizetype from) { return m_sim.journal(QStringLiteral("rs2010")).mid(from); };
    // One challenge, then every request authenticated, all on one TCP connection.
    const auto checkRound = [](const QList<QJsonObject>& entries, int calls) {
        QCOMPARE(entries.size(), calls + 1);
        QCOMPARE(entries[0].value(u"http_status").toInt(), 401);
        QVERIFY(entries[0].value(u"auth_scheme").isNull());
        for (const QJsonObject& e : entries.mid(1)) {
            QCOMPARE(e.value(u"auth_scheme").toString(), QStringLiteral("Basic"));
            QCOMPARE(e.value(u"http_status").toInt(), 200);
        }
        for (const QJsonObject& e : entries)
            QCOMPARE(e.value(u"client_port").toInt(), entries[0].value(u"client_port").toInt());
        // A missing port reads as 0 for every entry, so the equality checks alone would pass; this
        // rules that out.
        QVERIFY(entries[0].value(u"client_port").toInt() > 0);
    };

    soap::HttpConnection rio;
    bind(rio);
    const qsizetype start = m_sim.journal(QStringLiteral("rs2010")).size();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rio.call(Action, getProperties()).httpStatus, 200);
    // The fourth call must still reuse the connection with no new challenge, which is why
    // checkRound expects 4 calls plus one entry.
    bind(rio); // the same settings again keep the handle
    QCOMPARE(rio.call(Action, getProperties()).httpStatus, 200);
    const QList<QJsonObject> first = requestsSince(start);
    checkRound(first, 4);
    // A failed QCOMPARE inside the lambda returns only from the lambda, so the failure is checked
    // here to stop the test.
    if (QTest::currentTestFailed())
        return;

    // Declared outside the switch so the copied CA file still exists during the second round.
    QTemporaryDir dir;
    switch (change) {
    case 0:
        rio.release();
        break;
    case 1:
        rio.setUrl(rio.url() + QStringLiteral("?again"));
        break;
    case 2:
        // The simulator must accept the new password first; otherwise the second round would end
        // with 401 instead of 200.
        QVERIFY(m_sim.control(
            {{QStringLiteral("set"), QJsonObject{{QStringLiteral("rs_password_accepted"), QStringLiteral("новый")}}}}));
        rio.setCredentials(m_sim.rsLogin(), QStringLiteral("новый"));
        break;
    default:
        // The copy has the same content under a new path, so only the path setting differs.
        QVERIFY(QFile::copy(m_sim.caCert(), dir.filePath(QStringLiteral("ca.pem"))));
        rio.setCaCertFile(dir.filePath(QStringLiteral("ca.pem")));
        break;
    }
    const qsizetype afterFirst = m_sim.journal(QStringLiteral("rs2010")).size();
    for (int i = 0; i < 2; ++i)
        QCOMPARE(rio.call(Action, getProperties()).httpStatus, 200);
    const QList<QJsonObject> second = requestsSince(afterFirst);
    checkRound(second, 2);
    // Each change must open a new TCP connection and authenticate again: a different port, and
    // checkRound's leading 401.
    QVERIFY(second[0].value(u"client_port").toInt() != first[0].value(u"client_port").toInt());
}

void TestSoapTransport::errors_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("isFault");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    // The kind column is ignored for a SOAP fault. A dropped connection carries no HTTP status,
    // hence 0.
    QTest::newRow("SOAP fault") << QStringLiteral("fault") << true << 0 << 500;
    QTest::newRow("HTTP 500") << QStringLiteral("http500") << false << int(Kind::HttpStatus) << 500;
    QTest::newRow("dropped") << QStringLiteral("drop") << false << int(Kind::Other) << 0;
}

void TestSoapTransport::errors()
{
    QFETCH(QString, fault);
    QFETCH(bool, isFault);
    QFETCH(int, kind);
    QFETCH(int, status);
    QVERIFY(m_sim.control({{QStringLiteral("fault"), QJsonObject{{QStringLiteral("operation"), QStringLiteral("GetProperties")},
                                                                 {QStringLiteral("kind"), fault}}}}));
    soap::HttpConnection rio;
    bind(rio);
    try {
        rio.call(Action, getProperties());
        // QFAIL returns from the function rather than throwing, so the catch clauses below cannot
        // swallow it.
        QFAIL("no error");
    } catch (const soap::Fault& f) {
        QVERIFY(isFault);
        QCOMPARE(f.errorCode(), QStringLiteral("rsInternalError"));
        QCOMPARE(f.faultCodeLocalName(), QStringLiteral("Server"));
        QCOMPARE(f.httpStatus(), status);
    } catch (const TransportError& e) {
        QVERIFY2(!isFault, e.what());
        QCOMPARE(int(e.kind()), kind);
        QCOMPARE(e.httpStatus(), status);
        // The error text must name the URL that was called.
        QVERIFY(QString::fromUtf8(e.what()).contains(m_sim.rsUrl()));
    }
}

void TestSoapTransport::receiveTimeout()
{
    QVERIFY(m_sim.control({{QStringLiteral("fault"), QJsonObject{{QStringLiteral("operation"), QStringLiteral("GetProperties")},
                                                                 {QStringLiteral("kind"), QStringLiteral("hang")},
                                                                 {QStringLiteral("seconds"), 20}}}}));
    soap::HttpConnection rio;
    bind(rio);
    // The third value is the receive timeout (setRioTimeOutKeepsNonPositive reads it back): 700 ms
    // here, with 5 s for the first two.
    soap::SetRioTimeOut(rio, 5000, 5000, 700, 100000);
    QElapsedTimer timer;
    timer.start();
    try {
        rio.call(Action, getProperties());
        QFAIL("no error");
    } catch (const TransportError& e) {
        QCOMPARE(e.kind(), Kind::Timeout);
        // The text the user reads as the failure's cause.
        QCOMPARE(e.message(), QStringLiteral("Истекло время ожидания ответа сервера (") + rio.url() + u')');
    }
    // The lower bound leaves 100 ms of slack below the 700 ms receive timeout. The upper bound is
    // below the 5 s timeouts and the 20 s hang, so only the receive timeout can have ended the
    // call.
    QVERIFY2(timer.elapsed() >= 600 && timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

void TestSoapTransport::cancelRemovesTheTransfer()
{
    HooksGuard guard;
    QVERIFY(m_sim.control({{QStringLiteral("fault"), QJsonObject{{QStringLiteral("operation"), QStringLiteral("GetProperties")},
                                                                 {QStringLiteral("kind"), QStringLiteral("hang")},
                                                                 {QStringLiteral("seconds"), 20}}}}));
    QElapsedTimer timer;
    timer.start();
    int eventRounds = 0;
    // The first hook counts poll rounds. The second is asked whether to cancel and says yes once
    // 400 ms have passed.
    soap::setTransferHooks({[&] { ++eventRounds; }, [&] { return timer.elapsed() > 400; }});
    soap::HttpConnection rio;
    bind(rio);
    try {
        rio.call(Action, getProperties());
        QFAIL("no error");
    } catch (const TransportError& e) {
        QCOMPARE(e.kind(), Kind::Cancelled);
    }
    // Cancellation must end the call long before the server's 20 s hang would.
    QVERIFY(timer.elapsed() < 3000);
    // The window's events ran between polls while the server held the answer (100 ms polls).
    QVERIFY2(eventRounds >= 3, qPrintable(QString::number(eventRounds)));
}

void TestSoapTransport::refusedConnection()
{
    soap::HttpConnection rio;
    // Nothing listens on port 1 of the loopback address. The call fails before TLS, so no CA file
    // or logon is set.
    rio.setUrl(QStringLiteral("https://127.0.0.1:1/ReportServer/ReportService2010.asmx"));
    try {
        rio.call(Action, getProperties());
        QFAIL("no error");
    } catch (const TransportError& e) {
        QCOMPARE(e.kind(), Kind::Connect);
    }
}

void TestSoapTransport::untrustedCertificate()
{
    // The simulator's CA is not in the system's store: without CACertFile the server is not trusted.
    if (testsupport::underWine())
        QSKIP("wine's Schannel checks no chain of its own: without authorities given it accepts any certificate");
    // The journal size is compared afterwards, showing that TLS failed before any HTTP request
    // reached the server.
    const qsizetype before = m_sim.journal().size();
    soap::HttpConnection rio;
    bind(rio);
    // An empty path clears the CA file that bind set.
    rio.setCaCertFile(QString());
    try {
        rio.call(Action, getProperties());
        QFAIL("no error");
    } catch (const TransportError& e) {
        QCOMPARE(e.kind(), Kind::Tls);
    }
    QCOMPARE(m_sim.journal().size(), before);
}

void TestSoapTransport::wrongPassword()
{
    soap::HttpConnection rio;
    bind(rio);
    rio.setCredentials(m_sim.rsLogin(), QStringLiteral("wrong"));
    try {
        rio.call(Action, getProperties());
        QFAIL("no error");
    } catch (const TransportError& e) {
        QCOMPARE(e.kind(), Kind::HttpStatus);
        QCOMPARE(e.httpStatus(), 401);
    }
}

void TestSoapTransport::basicOnlyOverHttpIsRefused()
{
    // The server runs on its own thread, so it can answer while call blocks this one.
    BasicOnlyServer server;
    const int port = server.port();
    QVERIFY(port > 0);

    soap::HttpConnection rio;
    // Plain http, where Basic would put the password on the wire.
    rio.setUrl(QStringLiteral("http://127.0.0.1:%1/ReportServer/ReportService2010.asmx").arg(port));
    rio.setCredentials(QStringLiteral("user"), QStringLiteral("secret"));
    try {
        rio.call(Action, getProperties());
        QFAIL("no error");
    } catch (const TransportError& e) {
        QCOMPARE(e.kind(), Kind::Authentication);
        QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("https://")));
    }
    // The password never went out: only NTLM's opening message, which carries none, was offered.
    const QList<QByteArray> seen = server.stop();
    // At least one request must have arrived, so the loop below cannot pass with nothing to check.
    QVERIFY(!seen.isEmpty());
    for (const QByteArray& line : seen)
        QVERIFY2(!line.startsWith("Basic"), line.constData());
}

void TestSoapTransport::negotiateOnlyIsNamed()
{
    // A second simulator that offers only Negotiate; it lives until the end of this test.
    testsupport::Simulator kerberosOnly;
    QVERIFY2(kerberosOnly.start({QStringLiteral("--rs-auth-schemes"), QStringLiteral("Negotiate")}),
             qPrintable(kerberosOnly.errorText()));
    soap::HttpConnection rio;
    rio.setUrl(kerberosOnly.rsUrl() + QStringLiteral("/ReportService2010.asmx"));
    rio.setCaCertFile(kerberosOnly.caCert());
    rio.setCredentials(kerberosOnly.rsLogin(), kerberosOnly.rsPassword());
    try {
        rio.call(Action, getProperties());
        QFAIL("no error");
    } catch (const TransportError& e) {
        // Nothing was sent, so the password cannot be what is wrong.
        QCOMPARE(e.kind(), Kind::Authentication);
        const QString text = QString::fromUtf8(e.what());
        // The text must name both the scheme the server offered and the ones the program supports.
        QVERIFY2(text.contains(QStringLiteral("Negotiate (Kerberos)")) && text.contains(QStringLiteral("NTLM или Basic")),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("неверное имя пользователя или пароль")));
    }
}

void TestSoapTransport::systemStoreStaysBesideCaCertFile_data()
{
    // Which store knows the simulator's CA; CACertFile names the other authority unless it is the one.
    QTest::addColumn<QString>("where");
    QTest::newRow("system bundle only, CACertFile another") << QStringLiteral("bundle");
    QTest::newRow("system folder only, CACertFile another") << QStringLiteral("folder");
    QTest::newRow("CACertFile, system store without it") << QStringLiteral("CACertFile");
}

void TestSoapTransport::systemStoreStaysBesideCaCertFile()
{
    QFETCH(QString, where);
    // An authority from the machine's bundle that did not sign the simulator's certificate.
    const QByteArray other = unrelatedAuthority();
    if (other.isEmpty())
        QSKIP("no system CA bundle to take an unrelated authority from");
    QTemporaryDir scratch;
    const QString otherFile = scratch.filePath(QStringLiteral("other.pem"));
    QFile f(otherFile);
    // Both the file and the folder live in scratch until the test ends.
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(other) == other.size());
    f.close();
    // An empty folder serves as a folder store that knows no authority.
    const QString emptyFolder = scratch.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(emptyFolder));

    // Declared before the first override, so the system trust is restored on every exit, QSKIP
    // included.
    TrustGuard restore;
    soap::HttpConnection rio;
    bind(rio);
    // CACertFile names the unrelated authority, so in the first two rows only the overridden
    // system store can vouch for the simulator.
    rio.setCaCertFile(otherFile);
    if (where == u"bundle") {
        soap::overrideSystemTrust(soap::SystemTrust{m_sim.caCert(), QString()});
    } else if (where == u"folder") {
#ifdef Q_OS_WIN
        QSKIP("Schannel has no folder store");
#endif
        // A folder store as OpenSSL reads it: each certificate under its subject hash.
        QProcess hash;
        // openssl x509 -hash prints the subject hash. OpenSSL looks certificates up in a folder
        // under that hash with a .0 suffix.
        hash.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-hash"), QStringLiteral("-noout"),
                                               QStringLiteral("-in"), m_sim.caCert()});
        if (!hash.waitForFinished(10000) || hash.exitCode() != 0)
            QSKIP("no openssl to name the folder store's certificate");
        const QString folder = scratch.filePath(QStringLiteral("certs"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(m_sim.caCert(),
                            folder + u'/' + QString::fromLatin1(hash.readAllStandardOutput().trimmed()) + QStringLiteral(".0")));
        soap::overrideSystemTrust(soap::SystemTrust{QString(), folder});
    } else {
        // The reverse case: the system store knows nothing, and only CACertFile names the
        // simulator's CA.
        soap::overrideSystemTrust(soap::SystemTrust{otherFile, emptyFolder});
        rio.setCaCertFile(m_sim.caCert());
    }
    // Success in all three rows shows that CACertFile adds to the system store rather than
    // replacing it.
    QCOMPARE(rio.call(Action, getProperties()).httpStatus, 200);

    // Neither store knows the simulator: refused, so the stand-in store is really what was used.
    soap::overrideSystemTrust(soap::SystemTrust{otherFile, emptyFolder});
    soap::HttpConnection fresh;
    bind(fresh);
    // A new connection, so nothing kept by rio can carry over; the empty path leaves only the
    // system store.
    fresh.setCaCertFile(QString());
    try {
        fresh.call(Action, getProperties());
        QFAIL("no error");
    } catch (const TransportError& e) {
        QCOMPARE(e.kind(), Kind::Tls);
    }
}

void TestSoapTransport::setRioTimeOutKeepsNonPositive()
{
    soap::HttpConnection rio;
    QCOMPARE(soap::SetRioTimeOut(rio, 1000, 2000, 3000, 100000), false);
    // Zero and negative values leave connect and send as the first call set them, while the
    // positive 4000 replaces the receive timeout.
    QCOMPARE(soap::SetRioTimeOut(rio, 0, -1, 4000, 0), false);
    QCOMPARE(rio.connectTimeout(), 1000);
    QCOMPARE(rio.sendTimeout(), 2000);
    QCOMPARE(rio.receiveTimeout(), 4000);
}

void TestSoapTransport::addressBytes_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("bytes"); // empty: not an address
    QTest::newRow("IPv4") << QStringLiteral("127.0.0.1") << QByteArray("\x7f\x00\x00\x01", 4);
    // ::1 expands to fifteen zero bytes followed by 1.
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << QByteArray(15, '\0') + '\x01';
    // The brackets, as written in a URL, are dropped. fe80 fills the first group, the gap zeros
    // six groups, then a and b fill the last two.
    QTest::newRow("IPv6 in brackets") << QStringLiteral("[fe80::a:b]")
                                      << QByteArray("\xfe\x80", 2) + QByteArray(10, '\0') + QByteArray("\x00\x0a\x00\x0b", 4);
    QTest::newRow("IPv6 full") << QStringLiteral("1:2:3:4:5:6:7:8") << QByteArray::fromHex("00010002000300040005000600070008");
    QTest::newRow("IPv4 inside IPv6") << QStringLiteral("::ffff:10.0.0.1")
                                      << QByteArray::fromHex("00000000000000000000ffff0a000001");
    // Each of these is rejected: a name, too few parts, a part above 255, two gaps, nine groups,
    // and a group longer than 16 bits.
    QTest::newRow("host name") << QStringLiteral("localhost") << QByteArray();
    QTest::newRow("three parts") << QStringLiteral("10.0.1") << QByteArray();
    QTest::newRow("part over 255") << QStringLiteral("10.0.0.256") << QByteArray();
    QTest::newRow("two gaps") << QStringLiteral("1::2::3") << QByteArray();
    QTest::newRow("nine groups") << QStringLiteral("1:2:3:4:5:6:7:8:9") << QByteArray();
    QTest::newRow("group too long") << QStringLiteral("12345::1") << QByteArray();
}

void TestSoapTransport::addressBytes()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, bytes);
    // A nullopt result compares as an empty array, matching the empty rows.
    QCOMPARE(soap::addressBytes(host).value_or(QByteArray()), bytes);
}

void TestSoapTransport::addressCheck_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("accepted");
    // Each row starts a simulator whose certificate has the given key type and is issued for the
    // given names. The dns: prefix puts the address in as a DNS name, which must not match an
    // address host.
    QTest::newRow("RSA, address and name") << QStringLiteral("rsa") << QStringLiteral("localhost,127.0.0.1") << true;
    QTest::newRow("EC, the address alone") << QStringLiteral("ec") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("another address") << QStringLiteral("rsa") << QStringLiteral("localhost,127.0.0.2") << false;
    QTest::newRow("the address as a DNS name only") << QStringLiteral("ec") << QStringLiteral("localhost,dns:127.0.0.1") << false;
}

void TestSoapTransport::addressCheck()
{
    QFETCH(QString, key);
    QFETCH(QString, names);
    QFETCH(bool, accepted);
    testsupport::Simulator sim;
    QVERIFY2(sim.start({QStringLiteral("--cert-key"), key, QStringLiteral("--cert-names"), names}), qPrintable(sim.errorText()));
    // Resets the address-check choice whichever way the test leaves.
    const auto platformChoice = qScopeGuard([] { soap::overrideAddressCheck({}); });
    // The program's own match and libcurl's (OpenSSL's) must give the same verdict; under wine only the
    // program's runs, libcurl's Schannel check being the one that matches no address at all.
    for (const bool itself : {true, false}) {
        if (!itself && testsupport::underWine())
            continue;
        // true selects the program's own address match; false leaves the check to libcurl.
        soap::overrideAddressCheck(itself);
        // Taken per pass, so a refused call can be shown to have logged nothing.
        const qsizetype before = sim.journal().size();
        soap::HttpConnection rio;
        rio.setUrl(sim.rsUrl() + QStringLiteral("/ReportService2010.asmx"));
        rio.setCaCertFile(sim.caCert());
        rio.setCredentials(sim.rsLogin(), sim.rsPassword());
        try {
            QCOMPARE(rio.call(Action, getProperties()).httpStatus, 200);
            // The text names which check let a wrong certificate through.
            QVERIFY2(accepted, itself ? "by the program's check" : "by libcurl's check");
        } catch (const TransportError& e) {
            QVERIFY2(!accepted, qPrintable(e.message()));
            QCOMPARE(e.kind(), Kind::Tls);
            if (itself)
                QVERIFY2(e.message().contains(QStringLiteral("не для адреса 127.0.0.1")), qPrintable(e.message()));
            // Refused before the request: no logon went to the server.
            QCOMPARE(sim.journal().size(), before);
        }
    }
}

QTEST_GUILESS_MAIN(TestSoapTransport)
#include "tst_SoapTransport.moc"
