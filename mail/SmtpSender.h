#pragma once

#include <functional>
#include <optional>
#include <stdexcept>

#include <QByteArrayView>
#include <QList>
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
// With SSL on, port 465 is TLS from the first byte and the STARTTLS port (587) upgrades a plain
// connection; on any other port the server is asked which it speaks (detectedTlsMode).
TlsMode tlsModeFor(const SmtpSettings& settings);
constexpr int ImplicitTlsPort = 465;
// The mode the settings alone decide; nullopt for SSL on a port of no fixed meaning.
std::optional<TlsMode> fixedTlsMode(const SmtpSettings& settings);
// A server that greets in plain text gets STARTTLS, required, so a letter never goes in clear;
// any other gets TLS from the first byte. Connects once or twice, up to EHLO, without logging in.
TlsMode detectedTlsMode(const SmtpSettings& settings);

// An address whose RCPT the server answered with 4xx or 5xx.
struct RefusedAddress
{
    QString address;
    QString reply; // "550 5.1.1 Recipient address rejected"
    bool operator==(const RefusedAddress&) const = default;
};

class SendError : public std::runtime_error
{
public:
    enum class Reason { Settings, Attachment, Connect, Tls, Auth, Server, Timeout, Cancelled };
    SendError(Reason reason, const std::string& message, QString serverReply = QString(), bool dataAnswered = false)
        : std::runtime_error(message)
        , m_reason(reason)
        , m_serverReply(std::move(serverReply))
        , m_dataAnswered(dataAnswered)
    {
    }
    Reason reason() const { return m_reason; }
    // The server's last reply before the failure ("535 5.7.8 ..."); empty when it said nothing.
    QString serverReply() const { return m_serverReply; }
    // The server had answered the DATA command: the letter itself may have reached it, so sending
    // it again could deliver it twice. False for failures before that (connection, login, addresses).
    bool dataAnswered() const { return m_dataAnswered; }
    // The server took the letter's text and then said nothing (354 was its last word): it may have
    // delivered the letter, so this is no refusal, and a second letter could be a duplicate.
    bool unconfirmed() const { return m_dataAnswered && m_serverReply.startsWith(u"354"); }
    // The addresses the server refused before the letter failed: all of them, when it refused every one.
    const QList<RefusedAddress>& refused() const { return m_refused; }
    void setRefused(QList<RefusedAddress> refused) { m_refused = std::move(refused); }

private:
    Reason m_reason;
    QString m_serverReply;
    bool m_dataAnswered = false;
    QList<RefusedAddress> m_refused;
};

// How a letter treats its subject and its recipients.
struct LetterForm
{
    // The subject is the template's own: the shared manual subject does not replace it.
    bool ownSubject = false;
    // The recipients are only in the envelope; the header says "To: undisclosed-recipients:;".
    bool blindCopies = false;
};

// The subject a letter goes out with: the shared manual subject, when it is on and not empty, replaces
// every subject but a template's own.
QString subjectAsSent(const SmtpSettings& settings, const LetterForm& form, const QString& subject);

// Who got a letter that was handed to the server.
struct Delivery
{
    QString reply;        // the server's reply to the letter
    QStringList accepted; // envelope addresses the server took, in the order given
    QList<RefusedAddress> refused;
};

// Sends one letter with the given files attached (files that do not exist are left out) and the
// given plain-text body (empty for report letters). Gives the server's reply to the letter
// ("250 2.0.0 Ok: queued as ..."). Throws SendError on any failure. While it waits on the server
// it runs the transfer hooks, so the window stays responsive and a close cancels the send.
QString send(const SmtpSettings& settings, const QString& sendTo, const QString& subject, const QStringList& attachments,
             const QString& body = QString(), const LetterForm& form = {});

// send() that also tells which addresses were taken. A refused address no longer stops the letter:
// it goes to every address the server accepts; only when it refuses all does this throw.
Delivery deliver(const SmtpSettings& settings, const QString& sendTo, const QString& subject, const QStringList& attachments,
                 const QString& body = QString(), const LetterForm& form = {});

// The SIZE limit (RFC 1870) in an EHLO reply, all its lines; 0 when there is none or it is 0.
qint64 announcedSize(QByteArrayView ehloReply);

// Asks the server for its EHLO reply (after STARTTLS where that applies, without logging in) and
// gives announcedSize() of it. Throws SendError.
qint64 serverSizeLimit(const SmtpSettings& settings);

// Every server takes a letter this big (RFC 5321, 4.5.3.1.7), so a smaller one needs no asking.
constexpr qint64 SmallestSizeLimit = 64 * 1024;

// An upper bound, a little above the exact size, of the letter send() would make, as the
// server counts it for SIZE. Files that do not exist count as left out. It is the sum of the
// two bounds below, and the part of several files never exceeds the sum of their own parts, nor
// does a file's part shrink when the file grows.
qint64 letterSizeBound(const SmtpSettings& settings, const QString& sendTo, const QString& subject,
                       const QStringList& attachments, const QString& body = QString(), const LetterForm& form = {});
// The letter without its attachments.
qint64 letterOverheadBound(const SmtpSettings& settings, const QString& sendTo, const QString& subject,
                           const QString& body = QString(), const LetterForm& form = {});
// One attached file of that name and size.
qint64 attachmentSizeBound(const QString& fileName, qint64 bytes);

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
    bool unconfirmed = false;                             // when not sent: SendError::unconfirmed()
    QStringList accepted;                                 // when sent: the addresses the server took
    QList<RefusedAddress> refused;                        // those it refused, whether or not the letter went
};

// The server refused the letter for its size (RFC 1870's 552, or the enhanced code 5.3.4 "message too
// big for system"), at MAIL FROM or after the text.
bool refusedForSize(const SendOutcome& letter);

// deliver() for the window: never throws; a failure adds failureLine() through logLine.
SendOutcome sendEmail(const SmtpSettings& settings, const QString& sendTo, const QString& subject, const QStringList& attachments,
                      const std::function<void(const QString&)>& logLine, const QString& body = QString(),
                      const LetterForm& form = {});

} // namespace mail
