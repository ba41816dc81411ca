/*
 * Runs the Python SMTP sink script as a child process for the life of one object, and reads back
 * what the script records. The constructor turns Options into command-line flags and starts
 * python3 on the temporary folder m_dir. It then blocks until the script reports its listener
 * ports and READY, either on standard output or, on Windows under wine, in an announce file;
 * started() and error() tell the caller whether that wait succeeded. letters(), quits() and
 * authLog() only read files the script writes into m_dir, so they can be called at any point after
 * construction. The destructor stops the script before m_dir is destroyed, since members are
 * destroyed after the destructor body runs.
 */
#include "tests/unit/mail/SmtpSink.h"

#include <algorithm>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include "tests/support/TestSupport.h"

namespace testsupport {

SmtpSink::SmtpSink(Options options)
    : m_dir(sharedFolderTemplate(QStringLiteral("telvarix-sink")))
{
    // The script's first argument is the sink folder as linuxPath renders it, so the files the
    // Python side writes land where m_dir reads them back.
    QStringList args{sourceDir() + QStringLiteral("/tests/unit/mail/smtp_sink.py"), linuxPath(m_dir.path())};
    if (options.certs)
        args << QStringLiteral("--certs");
    if (options.stall)
        args << QStringLiteral("--stall");
    if (!options.parse)
        args << QStringLiteral("--no-parse");
    if (options.discard)
        args << QStringLiteral("--discard");
    if (options.unlimited)
        args << QStringLiteral("--unlimited");
    // Only a positive limit is passed on, so a negative value is treated like 0 and the script
    // keeps its own default.
    if (options.sizeLimit > 0)
        args << QStringLiteral("--size") << QString::number(options.sizeLimit);
    // Each refused address becomes its own --refuse pair; an empty list adds nothing.
    for (const QString& address : options.refuse)
        args << QStringLiteral("--refuse") << address;
#ifdef Q_OS_WIN
    // Under wine a Linux program's standard streams do not reach us: its ports come in a file.
    const QString announce = m_dir.filePath(QStringLiteral("listening.txt"));
    args << QStringLiteral("--announce") << linuxPath(announce);
#endif
#ifdef Q_OS_WIN
    // Nothing of ours to hold: a sink outliving a test that crashed must not keep its runner waiting.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
#else
    // Standard output stays readable for the LISTEN/READY handshake below, while the script's
    // error output goes straight to the test's own.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#endif
    m_process.start(QStringLiteral("/usr/bin/python3"), args);
    // On a failed start, m_error is set and m_ready stays false, so started() reports false and
    // the destructor later finds the process not running.
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return;
    }
#ifdef Q_OS_WIN
    // Polls every 50 ms for up to 30 s until the announce file can be opened.
    QElapsedTimer waited;
    waited.start();
    QFile listening(announce);
    while (!listening.open(QIODevice::ReadOnly)) {
        if (waited.elapsed() > 30000) {
            m_error = QStringLiteral("the SMTP sink did not start");
            return;
        }
        QThread::msleep(50);
    }
    // The file is read once, as soon as it opens. A line "LISTEN tls 40123" maps "tls" to port
    // 40123, and a line whose first word is READY sets m_ready.
    const QByteArray announced = listening.readAll();
    for (const QByteArray& raw : announced.split('\n')) {
        const QStringList words = QString::fromUtf8(raw).trimmed().split(u' ');
        if (words.size() == 3 && words[0] == u"LISTEN")
            m_ports.insert(words[1], words[2].toInt());
        else if (words.value(0) == u"READY")
            m_ready = true;
    }
    // The early return keeps the standard-output loop below from running on Windows, where that
    // output goes to the null device.
    return;
#endif
    while (!m_ready) {
        // Lines already buffered are taken first; the wait only blocks when no whole line is
        // available, and 30 s of silence ends it with m_error set.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(30000)) {
            m_error = QStringLiteral("the SMTP sink did not start");
            return;
        }
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QStringList words = line.split(u' ');
            // Unlike the Windows branch, READY must be the whole trimmed line. A port that is not
            // a number becomes 0 through toInt.
            if (words.size() == 3 && words[0] == u"LISTEN")
                m_ports.insert(words[1], words[2].toInt());
            else if (line == u"READY")
                m_ready = true;
        }
    }
}

SmtpSink::~SmtpSink()
{
#ifdef Q_OS_WIN
    // An empty "stop" file is the signal the script looks for under wine; the process is still
    // killed afterwards.
    QFile stop(m_dir.filePath(QStringLiteral("stop")));
    stop.open(QIODevice::WriteOnly);
    stop.close();
    QThread::msleep(300); // it looks every 0.2 s
    m_process.kill();     // what wine keeps of it
    m_process.waitForFinished(1000);
    return;
#endif
    // Nothing to stop when the start failed or the script has already exited.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing the script's standard input is the first way of asking it to end; it is killed only
    // after 5 s without exiting.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString SmtpSink::user()
{
    return QStringLiteral("robot@example.test");
}

QString SmtpSink::password()
{
    return QStringLiteral("Пароль 1");
}

int SmtpSink::quits() const
{
    // Counts the quit-*.json files in the sink folder, so the result only grows over the sink's
    // life.
    return int(QDir(m_dir.path()).entryList({QStringLiteral("quit-*.json")}, QDir::Files).size());
}

QList<QJsonObject> SmtpSink::letters() const
{
    QStringList names = QDir(m_dir.path()).entryList({QStringLiteral("msg-*.json")}, QDir::Files);
    // Takes the digits between "msg-" (4 characters) and ".json" (5): "msg-12.json" has 11
    // characters, and mid(4, 2) gives "12". Sorting by this number puts msg-10 after msg-9, which
    // name order would not.
    const auto number = [](const QString& n) { return n.mid(4, n.size() - 9).toInt(); };
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return number(a) < number(b); });
    QList<QJsonObject> result;
    for (const QString& name : std::as_const(names)) {
        QFile f(m_dir.filePath(name));
        // An unreadable file is skipped, and invalid JSON yields an empty object.
        if (f.open(QIODevice::ReadOnly))
            result.append(QJsonDocument::fromJson(f.readAll()).object());
    }
    return result;
}

QStringList SmtpSink::authLog() const
{
    QFile f(m_dir.filePath(QStringLiteral("auth.log")));
    // A missing log gives an empty list, and SkipEmptyParts drops the empty entry after the final
    // newline.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace testsupport
