#include "reports/Causes.h"

#include "mail/SmtpSender.h"
#include "settings/WriteError.h"
#include "soap/Errors.h"

namespace reports {

QString causeOf(const std::exception& error)
{
    if (const auto* soapError = dynamic_cast<const soap::Error*>(&error))
        return soapError->message();
    if (const auto* mailError = dynamic_cast<const mail::SendError*>(&error))
        return mail::causeOf(*mailError);
    if (const auto* writeError = dynamic_cast<const settings::WriteError*>(&error))
        return writeError->reason().isEmpty()
                   ? QString::fromUtf8(error.what())
                   : QString::fromUtf8(error.what()) + QStringLiteral(" (") + writeError->reason() + u')';
    return QString::fromUtf8(error.what());
}

bool isWorthWaiting(const std::exception& error)
{
    const auto* transport = dynamic_cast<const soap::TransportError*>(&error);
    if (!transport)
        return false;
    if (transport->kind() == soap::TransportError::Kind::HttpStatus) {
        const int status = transport->httpStatus();
        return status == 502 || status == 503 || status == 504;
    }
    return transport->serverUnavailable();
}

bool isWorthWaiting(const mail::SendOutcome& letter)
{
    using Reason = mail::SendError::Reason;
    if (letter.sent || letter.dataAnswered || letter.reply.startsWith(u'5'))
        return false;
    return letter.reason == Reason::Connect || letter.reason == Reason::Timeout || letter.reason == Reason::Server;
}

QString withCause(const QString& line, const QString& cause)
{
    return cause.isEmpty() ? line : line + QStringLiteral(": ") + cause;
}

QString withoutSecrets(QString text, const QStringList& secrets)
{
    for (const QString& secret : secrets)
        if (secret.size() >= 3)
            text.replace(secret, QStringLiteral("***"));
    return text;
}

} // namespace reports
