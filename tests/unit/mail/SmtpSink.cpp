#include "tests/unit/mail/SmtpSink.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "tests/support/TestSupport.h"

namespace testsupport {

SmtpSink::SmtpSink(Options options)
{
    QStringList args{sourceDir() + QStringLiteral("/tests/unit/mail/smtp_sink.py"), m_dir.path()};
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
    if (options.sizeLimit > 0)
        args << QStringLiteral("--size") << QString::number(options.sizeLimit);
    for (const QString& address : options.refuse)
        args << QStringLiteral("--refuse") << address;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return;
    }
    QByteArray pending;
    while (!m_ready) {
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(30000)) {
            m_error = QStringLiteral("the SMTP sink did not start");
            return;
        }
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QStringList words = line.split(u' ');
            if (words.size() == 3 && words[0] == u"LISTEN")
                m_ports.insert(words[1], words[2].toInt());
            else if (line == u"READY")
                m_ready = true;
        }
    }
}

SmtpSink::~SmtpSink()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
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
    return int(QDir(m_dir.path()).entryList({QStringLiteral("quit-*.json")}, QDir::Files).size());
}

QList<QJsonObject> SmtpSink::letters() const
{
    QStringList names = QDir(m_dir.path()).entryList({QStringLiteral("msg-*.json")}, QDir::Files);
    const auto number = [](const QString& n) { return n.mid(4, n.size() - 9).toInt(); };
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return number(a) < number(b); });
    QList<QJsonObject> result;
    for (const QString& name : std::as_const(names)) {
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            result.append(QJsonDocument::fromJson(f.readAll()).object());
    }
    return result;
}

QStringList SmtpSink::authLog() const
{
    QFile f(m_dir.filePath(QStringLiteral("auth.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace testsupport
