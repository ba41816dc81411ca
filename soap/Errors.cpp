/*
 * Builds the message of a SOAP fault and takes its fault code apart.
 */
#include "soap/Errors.h"

namespace soap {
namespace {

// Appends only the non-empty parts after the fixed lead-in: code "soap:Server", errorCode "E1" and
// text "x" give the lead-in followed by " soap:Server (E1): x".
QString faultMessage(const QString& code, const QString& text, const QString& errorCode)
{
    QString message = QStringLiteral("Сервер вернул ошибку SOAP");
    if (!code.isEmpty())
        message += u' ' + code;
    if (!errorCode.isEmpty())
        message += QStringLiteral(" (") + errorCode + u')';
    if (!text.isEmpty())
        message += QStringLiteral(": ") + text;
    return message;
}

} // namespace

Fault::Fault(QString faultCode, QString faultCodeNamespace, QString faultString, QString errorCode, int httpStatus)
    : Error(faultMessage(faultCode, faultString, errorCode))
    , m_faultCode(std::move(faultCode))
    , m_faultCodeNamespace(std::move(faultCodeNamespace))
    , m_faultString(std::move(faultString))
    , m_errorCode(std::move(errorCode))
    , m_httpStatus(httpStatus)
{
}

// "soap:Client" gives "Client"; a code without a colon comes back whole.
QString Fault::faultCodeLocalName() const
{
    const qsizetype colon = m_faultCode.indexOf(u':');
    return colon < 0 ? m_faultCode : m_faultCode.mid(colon + 1);
}

} // namespace soap
