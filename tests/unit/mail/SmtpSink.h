#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// The loopback SMTP server of smtp_sink.py, one process with several listeners:
// "plain", "plain_auth", and with certificates "starttls" and "tls", with stalling "stall_greeting"
// and "stall_data", and "closed" (a port nobody listens on). Letters are read back as Python's email parser decoded them.
class SmtpSink
{
public:
    struct Options
    {
        bool certs = true;
        bool stall = false;
        bool parse = true;
        bool unlimited = false;
        bool discard = false; // a fast "discard" listener that keeps only the size
        qint64 sizeLimit = 0; // announced as SIZE and enforced; 0: the default 64 MiB
        QStringList refuse;   // addresses whose RCPT gets "550 5.1.1 Recipient address rejected"
    };
    explicit SmtpSink(Options options);
    SmtpSink()
        : SmtpSink(Options{})
    {
    }
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    bool started() const { return m_ready; }
    QString error() const { return m_error; }
    int port(const QString& listener) const { return m_ports.value(listener); }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }

    static QString user();
    static QString password();

    // Letters received so far, oldest first.
    QList<QJsonObject> letters() const;
    // Sessions the client ended with QUIT.
    int quits() const;
    // Lines of auth.log: "<listener> <mechanism> ok|denied".
    QStringList authLog() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QHash<QString, int> m_ports;
    bool m_ready = false;
    QString m_error;
};

} // namespace testsupport
