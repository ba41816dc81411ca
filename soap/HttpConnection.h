#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "soap/Envelope.h"
#include "soap/Xml.h"

namespace soap {

// A complete answer: the envelope, already checked to hold no fault.
struct Answer
{
    Node envelope;
    int httpStatus = 0;

    // The Body's element named after the operation.
    const Node& wrapper() const { return answerWrapper(envelope, httpStatus); }
    // The wrapper, checked to be operation + "Response" in ns; anything else is an InvalidResponse.
    const Node& responseWrapper(QStringView ns, const QString& operation) const;
    // The Header element, or nullptr.
    const Node* header() const { return answerHeader(envelope); }
};

// One client connection: where requests go, how long they may take, which HTTP logon and which
// extra CA they use. Every request is an HTTPS (or HTTP) POST of one SOAP 1.1 envelope; server
// certificates are always checked against the system's trust store plus the optional CA file.
class HttpConnection
{
public:
    HttpConnection();
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // A change of address, logon or CA file drops the kept transfer handle (and with it what the
    // server's authentication taught it): the next call starts afresh.
    void setUrl(const QString& url);
    QString url() const { return m_url; }

    // HTTP logon for Reporting Services; an empty user name sends none. NTLM or Basic, whichever the
    // server offers, but Basic only over https.
    void setCredentials(const QString& user, const QString& password);
    QString user() const { return m_user; }
    void setCaCertFile(const QString& path);
    QString caCertFile() const { return m_caCertFile; }

    // Milliseconds; 0 means no limit of our own (libcurl's connect default still applies).
    void setConnectTimeout(int ms) { m_connectMs = ms; }
    void setSendTimeout(int ms) { m_sendMs = ms; }
    void setReceiveTimeout(int ms) { m_receiveMs = ms; }
    int connectTimeout() const { return m_connectMs; }
    int sendTimeout() const { return m_sendMs; }
    int receiveTimeout() const { return m_receiveMs; }

    // A SOAP header that goes out with the next request only.
    void queueHeader(OutElement header) { m_queuedHeaders.push_back(std::move(header)); }
    bool hasQueuedHeaders() const { return !m_queuedHeaders.empty(); }

    // Sends one request and reads the answer. Throws Fault for a SOAP fault and TransportError for
    // everything else that is not an answer.
    Answer call(const QString& soapAction, const OutElement& body);
    // The same, with the text of one answer element handed to streamed.sink as it arrives.
    Answer call(const QString& soapAction, const OutElement& body, const StreamedElement& streamed);

    // Lets go of the kept transfer handle and the open connections; the settings stay.
    void release();

private:
    Answer perform(const QString& soapAction, const OutElement& body, const StreamedElement* streamed);

    struct Shared;
    std::unique_ptr<Shared> m_shared;
    QString m_url;
    QString m_user;
    QString m_password;
    QString m_caCertFile;
    int m_connectMs = 0;
    int m_sendMs = 0;
    int m_receiveMs = 0;
    std::vector<OutElement> m_queuedHeaders;
};

// Applies each time-out that is greater than 0 to the connection; 0 or less leaves it as it was.
// PostSize is accepted and not used. Always gives false, which no caller reads.
bool SetRioTimeOut(HttpConnection& Rio, int ConnectTimeout, int SendTimeout, int ReceiveTimeout, int PostSize);

} // namespace soap
