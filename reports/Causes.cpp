#include "reports/Causes.h"

#include "mail/SmtpSender.h"
#include "settings/WriteError.h"
#include "soap/Errors.h"

namespace reports {
namespace {

// OpenSSL's words when the server's chain leads to no trusted authority, as libcurl passes them on.
bool isUntrustedChain(const QString& text)
{
    static const char* const phrases[] = {
        "self-signed certificate",
        "self signed certificate",
        "unable to get local issuer certificate",
        "unable to get issuer certificate",
        "unable to verify the first certificate",
    };
    for (const char* phrase : phrases)
        if (text.contains(QLatin1StringView(phrase), Qt::CaseInsensitive))
            return true;
    return false;
}

// A company's own authority is the usual reason: say where the program takes it.
QString withCaHint(const QString& cause)
{
    return cause + QStringLiteral("; сертификат своего УЦ укажите в поле «Сертификат УЦ (PEM)» группы «Дополнительные "
                                  "настройки» (CACertFile в файле настроек)");
}

} // namespace

QString causeOf(const std::exception& error)
{
    if (const auto* transport = dynamic_cast<const soap::TransportError*>(&error))
        if (transport->kind() == soap::TransportError::Kind::Tls && isUntrustedChain(transport->message()))
            return withCaHint(transport->message());
    if (const auto* soapError = dynamic_cast<const soap::Error*>(&error))
        return soapError->message();
    if (const auto* mailError = dynamic_cast<const mail::SendError*>(&error)) {
        const QString cause = mail::causeOf(*mailError);
        return mailError->reason() == mail::SendError::Reason::Tls && isUntrustedChain(cause) ? withCaHint(cause) : cause;
    }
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

QString unknownTemplateCause(const QString& requested, const QStringList& stored)
{
    for (const QString& name : stored)
        if (name != requested && name.compare(requested, Qt::CaseInsensitive) == 0)
            return QStringLiteral("есть шаблон «%1»: имена шаблонов различают регистр").arg(name);
    return {};
}

QString withCause(const QString& line, const QString& cause)
{
    return cause.isEmpty() ? line : line + QStringLiteral(": ") + cause;
}

namespace {

// Characters that join a token to its neighbours: a secret next to one of them is part of a word,
// an address or a host name. A dot only joins when more of the word follows it.
bool joins(const QString& text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isLetterOrNumber() || c == u'@' || c == u'_' || c == u'-' || c == u'+' || c == u'%')
        return true;
    return c == u'.' && i + 1 < text.size() && text.at(i + 1).isLetterOrNumber();
}

} // namespace

QString withoutSecrets(QString text, const QStringList& secrets)
{
    const QString mask = QStringLiteral("***");
    for (const QString& secret : secrets) {
        if (secret.isEmpty())
            continue;
        for (qsizetype at = text.indexOf(secret); at >= 0; at = text.indexOf(secret, at)) {
            const qsizetype end = at + secret.size();
            const bool alone = (at == 0 || !joins(text, at - 1)) && (end == text.size() || !joins(text, end));
            if (alone) {
                text.replace(at, secret.size(), mask);
                at += mask.size();
            } else {
                at += 1;
            }
        }
    }
    return text;
}

} // namespace reports
