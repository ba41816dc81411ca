#pragma once

#include <functional>
#include <stdexcept>

#include <QString>
#include <QStringList>

namespace mail {

// What one letter is sent with; the window fills it from its fields at the moment of sending.
struct SmtpSettings
{
    QString host;
    int port = 25;
    QString login; // user name, and the sender and reply-to address
    QString password;
    bool noAuth = false;
    bool ssl = false;
    bool manualSubject = false;
    QString manualSubjectText; // replaces the caller's subject when manualSubject is set and it is not empty
    QString caCertFile;        // PEM file trusted besides the system's store; may be empty

    // With ssl on this port TLS starts by command after connecting (and is required); on any
    // other port it starts with the first byte.
    int startTlsPort = 587;
    int connectTimeoutMs = 10000;
    // A transfer that moves no data (or waits this long for a server reply) fails.
    int stallTimeoutSeconds = 60;
};

enum class TlsMode { None, StartTls, Implicit };
TlsMode tlsModeFor(const SmtpSettings& settings);

class SendError : public std::runtime_error
{
public:
    enum class Reason { Settings, Attachment, Connect, Tls, Auth, Server, Timeout, Cancelled };
    SendError(Reason reason, const std::string& message)
        : std::runtime_error(message)
        , m_reason(reason)
    {
    }
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

// Sends one letter with the given files attached (files that do not exist are left out) and the
// given plain-text body (empty for report letters). Throws SendError on any failure. While it
// waits on the server it runs the transfer hooks, so the window stays responsive and a close
// cancels the send.
void send(const SmtpSettings& settings, const QString& sendTo, const QString& subject, const QStringList& attachments,
          const QString& body = QString());

// The log line of a failed letter.
QString failureLine(const QString& sendTo);

// send() for the window: never throws; a failure adds failureLine() through logLine and gives
// false. failure, when given, receives the error for diagnostics.
bool sendEmail(const SmtpSettings& settings, const QString& sendTo, const QString& subject, const QStringList& attachments,
               const std::function<void(const QString&)>& logLine, SendError::Reason* failure = nullptr);

} // namespace mail
