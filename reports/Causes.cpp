#include "reports/Causes.h"

#include <QRegularExpression>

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

// A password this short is guessed at once, so a mask protects nothing; and as a word of the text
// ("to", "e", "1") it would garble every cause and point at the password besides.
constexpr qsizetype ShortestMaskedSecret = 4;

bool isHex(QChar c)
{
    return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether the character before a secret at at ties it to a longer word. URL delimiters
// (":", "@", "/", "?", "#", "%", "-") and a percent-encoded character never do; a dot does only
// inside a word (a host or a file name).
bool joinedBefore(const QString& text, qsizetype at)
{
    if (at == 0)
        return false;
    if (at >= 3 && text.at(at - 3) == u'%' && isHex(text.at(at - 2)) && isHex(text.at(at - 1)))
        return false;
    const QChar c = text.at(at - 1);
    if (c.isLetterOrNumber() || c == u'_' || c == u'+')
        return true;
    // "ivanov@…" after "@": a domain; after a dot: a host name's part.
    return c == u'@' || (c == u'.' && at >= 2 && text.at(at - 2).isLetterOrNumber());
}

bool joinedAfter(const QString& text, qsizetype at, qsizetype end)
{
    if (end == text.size())
        return false;
    const QChar c = text.at(end);
    if (c.isLetterOrNumber() || c == u'_' || c == u'+')
        return true;
    if (c == u'.')
        return end + 1 < text.size() && text.at(end + 1).isLetterOrNumber();
    // A recipient's address keeps its local part; "user:password@host" is no address.
    return c == u'@' && !(at > 0 && text.at(at - 1) == u':');
}

// "scheme://user:password@host/…" becomes "scheme://host/…": the user information of a URL never
// becomes text, whatever the password is.
QString withoutUserInfo(QString text)
{
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.\\-]*://)[^\\s/?#]*@"));
    return text.replace(userInfo, QStringLiteral("\\1"));
}

} // namespace

QString withoutSecrets(QString text, const QStringList& secrets)
{
    text = withoutUserInfo(std::move(text));
    const QString mask = QStringLiteral("***");
    for (const QString& secret : secrets) {
        if (secret.size() < ShortestMaskedSecret)
            continue;
        for (qsizetype at = text.indexOf(secret); at >= 0; at = text.indexOf(secret, at)) {
            const qsizetype end = at + secret.size();
            if (!joinedBefore(text, at) && !joinedAfter(text, at, end)) {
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
