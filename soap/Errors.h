#pragma once

#include <stdexcept>

#include <QString>

namespace soap {

// Base of everything a SOAP call can end with instead of an answer; what() is UTF-8.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The server answered with a SOAP fault.
class Fault : public Error
{
public:
    // faultcode as written (a QName), its resolved namespace and local name; errorCode is
    // Reporting Services' detail/ErrorCode (empty for other servers).
    Fault(QString faultCode, QString faultCodeNamespace, QString faultString, QString errorCode, int httpStatus);

    QString faultCode() const { return m_faultCode; }
    QString faultCodeNamespace() const { return m_faultCodeNamespace; }
    QString faultCodeLocalName() const;
    QString faultString() const { return m_faultString; }
    QString errorCode() const { return m_errorCode; }
    int httpStatus() const { return m_httpStatus; }

private:
    QString m_faultCode;
    QString m_faultCodeNamespace;
    QString m_faultString;
    QString m_errorCode;
    int m_httpStatus;
};

// No usable answer: the connection, TLS, HTTP or the answer's form failed.
class TransportError : public Error
{
public:
    enum class Kind {
        Connect,         // refused, unreachable or unknown host
        Tls,             // handshake failed or the certificate is not trusted
        Timeout,         // connect, send or receive time-out expired
        HttpStatus,      // an HTTP status other than a SOAP answer
        Authentication,  // the server wants a logon the program will not give
        Cancelled,       // the window asked the transfer to stop
        InvalidResponse, // the answer is not a SOAP message of the expected form
        Other,
    };

    TransportError(Kind kind, const QString& message, int httpStatus = 0, bool serverUnavailable = false)
        : Error(message)
        , m_kind(kind)
        , m_httpStatus(httpStatus)
        , m_serverUnavailable(serverUnavailable)
    {
    }
    Kind kind() const { return m_kind; }
    int httpStatus() const { return m_httpStatus; }
    // The server was not there for a while: refused, unreachable, silent, or the connection was
    // reset or dropped. A wrong address, logon or certificate is not.
    bool serverUnavailable() const { return m_serverUnavailable; }

private:
    Kind m_kind;
    int m_httpStatus;
    bool m_serverUnavailable;
};

} // namespace soap
