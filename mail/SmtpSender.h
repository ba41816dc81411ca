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
    SendError(Reason reason, const std::string& message, QString serverReply = QString())
        : std::runtime_error(message)
        , m_reason(reason)
        , m_serverReply(std::move(serverReply))
    {
    }
    Reason reason() const { return m_reason; }
    // The server's last reply before the failure ("535 5.7.8 ..."); empty when it said nothing.
    QString serverReply() const { return m_serverReply; }
    // The server had answered DATA: it may have the letter, so sending it again could deliver it twice.
    bool dataAnswered() const { return m_dataAnswered; }
    void setDataAnswered(bool answered) { m_dataAnswered = answered; }

private:
    Reason m_reason;
    QString m_serverReply;
    bool m_dataAnswered = false;
};

// Sends one letter with the given files attached (files that do not exist are left out) and the
// given plain-text body (empty for report letters). Gives the server's reply to the letter
// ("250 2.0.0 Ok: queued as ..."). Throws SendError on any failure. While it waits on the server
// it runs the transfer hooks, so the window stays responsive and a close cancels the send.
QString send(const SmtpSettings& settings, const QString& sendTo, const QString& subject, const QStringList& attachments,
             const QString& body = QString());

// The log line of a failed letter.
QString failureLine(const QString& sendTo);

// Why a letter failed, in words for the user: the kind of failure, libcurl's reason and the
// server's reply. Never holds the password.
QString causeOf(const SendError& error);

// How one letter went.
struct SendOutcome
{
    bool sent = false;
    QString reply;                                        // the server's reply to the letter, or its last before a failure
    SendError::Reason reason = SendError::Reason::Server; // when not sent
    QString cause;                                        // when not sent: causeOf()
    bool dataAnswered = false;                            // when not sent: SendError::dataAnswered()
};

// send() for the window: never throws; a failure adds failureLine() through logLine.
SendOutcome sendEmail(const SmtpSettings& settings, const QString& sendTo, const QString& subject, const QStringList& attachments,
                      const std::function<void(const QString&)>& logLine);

} // namespace mail
