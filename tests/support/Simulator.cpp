/*
 * Runs a Python simulator script as a child process in a temporary work folder and waits for it to
 * write ready.json. Each address, login, port and path is then read from that JSON object. start
 * first stops any earlier run. On failure it leaves the reason in m_error, together with the end
 * of the script's stderr. Under Windows, stop posts a stop command to the control URL, waits until
 * that port refuses, and drops the lifeline connection; elsewhere it terminates the process and
 * then kills it. journal parses a file of one JSON object per line, and control sends each command
 * as a hand-built HTTP/1.0 POST.
 */
#include "tests/support/Simulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include "tests/support/TestSupport.h"

namespace testsupport {
namespace {

// Longer than CTest lets any test run (the longest limit is 600 s).
[[maybe_unused]] constexpr int SimulatorLifetimeSeconds = 900;

} // namespace

// Whether this folder was created is only checked in start, which refuses to run without it.
Simulator::Simulator()
    : m_dir(sharedFolderTemplate(QStringLiteral("telvarix-sim")))
{
}

Simulator::~Simulator()
{
    // Stopping here keeps the simulator from outliving the object.
    stop();
}

bool Simulator::start(const QStringList& extraArgs)
{
    // A second start replaces the earlier process rather than leaving it running. Clearing m_ready
    // means no accessor reports the old run's addresses while this one starts.
    stop();
    m_ready = {};
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    const QString readyPath = m_dir.filePath(QStringLiteral("ready.json"));
    // The folder stays the same across starts, so a ready.json left by an earlier run would
    // otherwise be taken as this run's answer.
    QFile::remove(readyPath);
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    QStringList args{sourceDir() + QStringLiteral("/sim/simulator.py"), QStringLiteral("--workdir"), linuxPath(m_dir.path())};
    args += extraArgs;
#ifdef Q_OS_WIN
    // Wine can neither signal a Linux process it started nor see it end, starts it with init as its
    // parent and hands it no pipe of ours: it is told to stop, and it stops by itself once the lifeline
    // connection of this process closes (the system closes it however the test ends), or at the
    // latest after a bound longer than any test runs.
    args += {QStringLiteral("--stop-with-parent"), QStringLiteral("--lifeline"), QStringLiteral("--lifetime"),
             QString::number(SimulatorLifetimeSeconds)};
#endif
    m_process.setArguments(args);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // Output is discarded, but stderr stays in the work folder so a failed start can quote it
    // below.
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("stderr.txt")));
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start the simulator: ") + m_process.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // The file may be found half-written; it then fails to parse and is read again on the next
    // pass, up to 30 s in all.
    while (timer.elapsed() < 30000) {
        QFile f(readyPath);
        if (f.open(QIODevice::ReadOnly)) {
            QJsonParseError err;
            const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
            if (err.error == QJsonParseError::NoError && doc.isObject()) {
                m_ready = doc.object();
#ifdef Q_OS_WIN
                m_lifeline = std::make_unique<QTcpSocket>();
                // A ready.json without lifeline_port gives port 0, and the connection then fails
                // with an error.
                m_lifeline->connectToHost(QStringLiteral("127.0.0.1"), quint16(m_ready.value(u"lifeline_port").toInt()));
                if (!m_lifeline->waitForConnected(10000)) {
                    m_error = QStringLiteral("the simulator's lifeline: ") + m_lifeline->errorString();
                    stop();
                    return false;
                }
#endif
                return true;
            }
        }
        // Doubles as a sleep that notices an early exit.
        if (m_process.waitForFinished(50) || m_process.state() == QProcess::NotRunning)
            break;
    }
    // This is reached after 30 s without a valid ready.json, or when the process ends early. Only
    // the last 2000 bytes of stderr are quoted.
    QFile log(m_dir.filePath(QStringLiteral("stderr.txt")));
    const QString stderrText = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(2000)) : QString();
    m_error = QStringLiteral("the simulator did not become ready: ") + stderrText;
    stop();
    return false;
}

void Simulator::stop()
{
#ifdef Q_OS_WIN
    // Wine may take the Linux process for ended while it serves: what counts is that it said ready.
    if (!m_ready.isEmpty() && control({{QStringLiteral("stop"), true}})) {
        // Stopped once its control port refuses.
        const QUrl url(controlUrl());
        QElapsedTimer timer;
        timer.start();
        // The wait is bounded at 10 s: each probe waits up to 1 s to connect, with a 100 ms pause
        // between connected probes.
        while (timer.elapsed() < 10000) {
            QTcpSocket probe;
            probe.connectToHost(url.host(), quint16(url.port()));
            if (!probe.waitForConnected(1000))
                break;
            probe.abort();
            QThread::msleep(100);
        }
    }
    m_ready = {};
    m_lifeline.reset(); // closing it stops the simulator where the control port did not answer
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill(); // what wine keeps of it
        m_process.waitForFinished(1000);
    }
    // This return keeps Windows builds out of the terminate-and-kill path below.
    return;
#endif
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The process gets a terminate and 10 s to end by itself before it is killed, with 5 s more to
    // be reaped.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool Simulator::isRunning() const
{
#ifdef Q_OS_WIN
    // Wine may report the Linux process as ended while it serves, so having said ready stands for
    // running.
    return !m_ready.isEmpty();
#else
    return m_process.state() == QProcess::Running;
#endif
}

QString Simulator::text(const char* key) const
{
    // A key missing from ready.json gives an empty string, as before start or after stop.
    return m_ready.value(QLatin1String(key)).toString();
}

QString Simulator::acsAddress() const
{
    return text("acs_address");
}
QString Simulator::acsUrl() const
{
    return text("acs_url");
}
QString Simulator::rsUrl() const
{
    return text("rs_url");
}
QString Simulator::caCert() const
{
    return text("ca_cert");
}
QString Simulator::acsLogin() const
{
    return text("acs_login");
}
QString Simulator::acsPassword() const
{
    return text("acs_password");
}
QString Simulator::rsLogin() const
{
    return text("rs_login");
}
QString Simulator::rsPassword() const
{
    return text("rs_password");
}
int Simulator::smtpPlainPort() const
{
    // Port accessors give 0 for a missing key.
    return m_ready.value(QLatin1String("smtp_plain_port")).toInt();
}
int Simulator::smtpStartTlsPort() const
{
    return m_ready.value(QLatin1String("smtp_starttls_port")).toInt();
}
int Simulator::smtpTlsPort() const
{
    return m_ready.value(QLatin1String("smtp_tls_port")).toInt();
}
QString Simulator::smtpLogin() const
{
    return text("smtp_login");
}
QString Simulator::smtpPassword() const
{
    return text("smtp_password");
}
QString Simulator::mailDir() const
{
    return text("mail_dir");
}
QString Simulator::journalPath() const
{
    return text("journal");
}
QString Simulator::controlUrl() const
{
    return text("control_url");
}
QString Simulator::serviceNamespace() const
{
    return text("namespace");
}
QString Simulator::workDir() const
{
    return m_dir.path();
}

QList<QJsonObject> Simulator::journal() const
{
    QList<QJsonObject> entries;
    QFile f(journalPath());
    // A journal that does not exist yet gives an empty list, not an error.
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        // Blank lines and lines that are not a JSON object are skipped, so a half-written last
        // line is dropped.
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            entries.append(doc.object());
    }
    return entries;
}

QList<QJsonObject> Simulator::journal(const QString& service, const QString& operation) const
{
    QList<QJsonObject> out;
    const QList<QJsonObject> all = journal();
    for (const QJsonObject& e : all) {
        if (e.value(QLatin1String("service")).toString() != service)
            continue;
        // An empty operation matches every entry of the service.
        if (!operation.isEmpty() && e.value(QLatin1String("operation")).toString() != operation)
            continue;
        out.append(e);
    }
    return out;
}

QStringList Simulator::mailFiles() const
{
    QDir dir(mailDir());
    QStringList out;
    // Only regular *.eml files, sorted by name.
    const QStringList names = dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QString& n : names)
        out.append(dir.filePath(n));
    return out;
}

bool Simulator::control(const QJsonObject& command)
{
    const QUrl url(controlUrl());
    // Before a run is ready, controlUrl is empty, so this fails without trying to connect.
    if (!url.isValid() || url.port() <= 0) {
        m_error = QStringLiteral("the simulator is not running");
        return false;
    }
    const QByteArray body = QJsonDocument(command).toJson(QJsonDocument::Compact);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(5000)) {
        m_error = QStringLiteral("control: ") + socket.errorString();
        return false;
    }
    // HTTP/1.0 lets the server close the connection after answering, which ends the read loop
    // below.
    QByteArray request = "POST " + url.path().toUtf8() + " HTTP/1.0\r\nHost: " + url.host().toUtf8() +
                         "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                         body;
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    // Reads until the server closes or 10 s pass; the readAll after the loop picks up bytes that
    // arrived with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 10000) {
        if (socket.waitForReadyRead(200))
            answer += socket.readAll();
    }
    answer += socket.readAll();
    // The status code sits at offset 9: in "HTTP/1.0 200 OK", the 9 characters "HTTP/1.0 " come
    // first, so mid(9, 3) is "200".
    const bool ok = answer.startsWith("HTTP/1.") && answer.mid(9, 3) == "200";
    if (!ok)
        m_error = QStringLiteral("control refused: ") + QString::fromUtf8(answer);
    return ok;
}

QJsonObject Simulator::defaultFixture()
{
    QFile file(sourceDir() + QStringLiteral("/sim/fixtures/default.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An unreadable file or text that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace testsupport
